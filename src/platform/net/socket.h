// IPv4 TCP and UDP sockets over the operating system's socket interface. Every
// socket is non-blocking and close-on-exec; waiting is done with poll(), and
// sending never raises SIGPIPE. Addresses and ports are in host byte order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;

enum class SockKind { Tcp, Udp };

// The operating system's error of a failed call, in portable terms.
enum class SockError {
  None, Interrupted, BadFile, Access, Fault, Invalid, TooManyFiles, WouldBlock, InProgress, Already, NotSocket,
  DestAddrRequired, MessageSize, ProtoType, ProtoOption, ProtoNoSupport, OpNotSupported, TimedOut, Refused,
  Unreachable, Reset, Other
};

struct SockAddress {
  uint32_t ip = 0;  // 127.0.0.1 is 0x7F000001
  uint16_t port = 0;
};

// A new non-blocking socket; kNoSocket on failure (error set).
SocketHandle Sock_Open(SockKind kind, SockError* error = nullptr);
void Sock_Close(SocketHandle& h);  // sets h to kNoSocket

bool Sock_SetNoDelay(SocketHandle h);
bool Sock_SetBroadcast(SocketHandle h);
bool Sock_SetReuseAddress(SocketHandle h);
bool Sock_SetLingerOff(SocketHandle h);

// Connects, waiting at most timeoutMs; SockError::None on success.
SockError Sock_Connect(SocketHandle h, SockAddress to, int timeoutMs);
// Binds to the port on every local address (0: any free port).
SockError Sock_Bind(SocketHandle h, uint16_t port);
SockError Sock_Listen(SocketHandle h, int backlog);
// The next waiting connection (non-blocking); kNoSocket with the error when none.
SocketHandle Sock_Accept(SocketHandle h, SockAddress* peer, SockError* error);
uint16_t Sock_LocalPort(SocketHandle h);

// Results of reads and writes.
constexpr long kSockWouldBlock = -1;  // nothing to read / no room to write now
constexpr long kSockFailed = -2;      // the connection failed
// Bytes read (> 0), 0 when the peer closed the stream, or kSock*.
long Sock_Recv(SocketHandle h, void* data, size_t size);
// One datagram: its size (which may be 0), or kSock*.
long Sock_RecvFrom(SocketHandle h, void* data, size_t size, SockAddress* from);
// Bytes taken (possibly fewer than size), or kSock*.
long Sock_Send(SocketHandle h, const void* data, size_t size);
long Sock_SendTo(SocketHandle h, const void* data, size_t size, SockAddress to);

struct SockPoll {
  SocketHandle h = kNoSocket;
  bool wantWrite = false;
  bool readable = false, writable = false, hangup = false;
};
// Waits at most timeoutMs (0: only looks) for any entry; the number ready, -1 on error.
int Sock_Poll(std::span<SockPoll> entries, int timeoutMs);
bool Sock_WaitReadable(SocketHandle h, int timeoutMs);
bool Sock_WaitWritable(SocketHandle h, int timeoutMs);

// Dotted text of an address, and the address of dotted text (false when not one).
std::string Sock_FormatIp(uint32_t ip);
bool Sock_ParseIp(const char* text, uint32_t* ip);
// The first IPv4 address of a name lookup; 0 on success, else the lookup's error code.
int Sock_Resolve(const char* name, uint32_t* ip);
