/*
 * Wraps the POSIX socket calls for IPv4 and converts host-order SockAddress values to and from
 * sockaddr_in on each call. Sockets are non-blocking from creation. Because of that, Sock_Connect
 * waits with poll for the attempt to end, and the read and write calls return kSockWouldBlock
 * instead of blocking. The read, write and wait calls retry on EINTR. No state is kept between
 * calls.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// Several errno values map to one kind: EMFILE and ENFILE, ENETUNREACH and EHOSTUNREACH,
// ECONNRESET and EPIPE. Any unlisted value becomes Other, and 0 becomes None, so a clean SO_ERROR
// reads as success.
SockError FromErrno(int e) {
  switch (e) {
    case 0: return SockError::None;
    case EINTR: return SockError::Interrupted;
    case EBADF: return SockError::BadFile;
    case EACCES: return SockError::Access;
    case EFAULT: return SockError::Fault;
    case EINVAL: return SockError::Invalid;
    case EMFILE: case ENFILE: return SockError::TooManyFiles;
    case EAGAIN: return SockError::WouldBlock;
    case EINPROGRESS: return SockError::InProgress;
    case EALREADY: return SockError::Already;
    case ENOTSOCK: return SockError::NotSocket;
    case EDESTADDRREQ: return SockError::DestAddrRequired;
    case EMSGSIZE: return SockError::MessageSize;
    case EPROTOTYPE: return SockError::ProtoType;
    case ENOPROTOOPT: return SockError::ProtoOption;
    case EPROTONOSUPPORT: return SockError::ProtoNoSupport;
    case EOPNOTSUPP: return SockError::OpNotSupported;
    case ETIMEDOUT: return SockError::TimedOut;
    case ECONNREFUSED: return SockError::Refused;
    case ENETUNREACH: case EHOSTUNREACH: return SockError::Unreachable;
    case ECONNRESET: case EPIPE: return SockError::Reset;
    default: return SockError::Other;
  }
}

// Converts from host to network order. For example, ip 0x7F000001 and port 80 go into the
// structure as bytes 7F 00 00 01 and 00 50.
sockaddr_in ToSockaddr(SockAddress a) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_addr.s_addr = htonl(a.ip);
  s.sin_port = htons(a.port);
  return s;
}
SockAddress FromSockaddr(const sockaddr_in& s) { return {ntohl(s.sin_addr.s_addr), ntohs(s.sin_port)}; }

bool SetInt(SocketHandle h, int level, int name, int value) {
  return setsockopt(h, level, name, &value, sizeof value) == 0;
}

// Returns true when poll counts the descriptor, which it also does for an error or hang-up on the
// socket. A timeout or any poll failure other than EINTR gives false, and EINTR starts the wait
// again.
bool WaitFor(SocketHandle h, short events, int timeoutMs) {
  pollfd p{h, events, 0};
  for (;;) {
    int n = poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

}  // namespace

SocketHandle Sock_Open(SockKind kind, SockError* error) {
  int type = (kind == SockKind::Tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
  SocketHandle h = socket(AF_INET, type, 0);
  if (error) *error = h < 0 ? FromErrno(errno) : SockError::None;
  return h < 0 ? kNoSocket : h;
}

void Sock_Close(SocketHandle& h) {
  if (h != kNoSocket) close(h);
  h = kNoSocket;
}

bool Sock_SetNoDelay(SocketHandle h) { return SetInt(h, IPPROTO_TCP, TCP_NODELAY, 1); }
bool Sock_SetBroadcast(SocketHandle h) { return SetInt(h, SOL_SOCKET, SO_BROADCAST, 1); }
bool Sock_SetReuseAddress(SocketHandle h) { return SetInt(h, SOL_SOCKET, SO_REUSEADDR, 1); }
bool Sock_SetLingerOff(SocketHandle h) {
  // l_onoff 0 turns lingering off, so close returns at once and any unsent data is left to the
  // system.
  linger l{0, 0};
  return setsockopt(h, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

// A non-blocking connect normally answers EINPROGRESS. The socket becomes writable once the
// attempt ends either way, and SO_ERROR then holds the outcome; for example, ECONNREFUSED comes
// back as Refused. An immediate success, or any other errno, returns without waiting.
SockError Sock_Connect(SocketHandle h, SockAddress to, int timeoutMs) {
  sockaddr_in s = ToSockaddr(to);
  if (connect(h, reinterpret_cast<sockaddr*>(&s), sizeof s) == 0) return SockError::None;
  if (errno != EINPROGRESS) return FromErrno(errno);
  // A timeout does not cancel the attempt; the socket stays mid-connect until the caller closes
  // it.
  if (!WaitFor(h, POLLOUT, timeoutMs)) return SockError::TimedOut;
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(h, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return FromErrno(errno);
  return FromErrno(err);
}

SockError Sock_Bind(SocketHandle h, uint16_t port) {
  sockaddr_in s = ToSockaddr({INADDR_ANY, port});
  return bind(h, reinterpret_cast<sockaddr*>(&s), sizeof s) == 0 ? SockError::None : FromErrno(errno);
}

SockError Sock_Listen(SocketHandle h, int backlog) {
  return listen(h, backlog) == 0 ? SockError::None : FromErrno(errno);
}

SocketHandle Sock_Accept(SocketHandle h, SockAddress* peer, SockError* error) {
  sockaddr_in s{};
  socklen_t len = sizeof s;
  // accept4 gives the new socket the same non-blocking and close-on-exec flags that Sock_Open
  // sets. When no connection is waiting, the error is WouldBlock and peer is left unchanged.
  SocketHandle c = accept4(h, reinterpret_cast<sockaddr*>(&s), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (c < 0) {
    if (error) *error = FromErrno(errno);
    return kNoSocket;
  }
  if (error) *error = SockError::None;
  if (peer) *peer = FromSockaddr(s);
  return c;
}

// After Sock_Bind with port 0, this reports the port the system picked. It returns 0 when
// getsockname fails.
uint16_t Sock_LocalPort(SocketHandle h) {
  sockaddr_in s{};
  socklen_t len = sizeof s;
  if (getsockname(h, reinterpret_cast<sockaddr*>(&s), &len) != 0) return 0;
  return ntohs(s.sin_port);
}

// A return of 0 passes through as the peer's orderly close. Every error except would-block becomes
// kSockFailed, so the specific errno is not returned.
long Sock_Recv(SocketHandle h, void* data, size_t size) {
  for (;;) {
    ssize_t n = recv(h, data, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kSockWouldBlock : kSockFailed;
  }
}

long Sock_RecvFrom(SocketHandle h, void* data, size_t size, SockAddress* from) {
  sockaddr_in s{};
  socklen_t len = sizeof s;
  for (;;) {
    ssize_t n = recvfrom(h, data, size, 0, reinterpret_cast<sockaddr*>(&s), &len);
    if (n >= 0) {
      if (from) *from = FromSockaddr(s);
      return static_cast<long>(n);
    }
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kSockWouldBlock : kSockFailed;
  }
}

long Sock_Send(SocketHandle h, const void* data, size_t size) {
  for (;;) {
    // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE, returned as kSockFailed,
    // instead of raising SIGPIPE.
    ssize_t n = send(h, data, size, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kSockWouldBlock : kSockFailed;
  }
}

long Sock_SendTo(SocketHandle h, const void* data, size_t size, SockAddress to) {
  sockaddr_in s = ToSockaddr(to);
  for (;;) {
    ssize_t n = sendto(h, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&s), sizeof s);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kSockWouldBlock : kSockFailed;
  }
}

// Every entry is watched for reading; writing is added only where wantWrite is set. Hang-up and
// error count as readable, so a reader learns of them through Sock_Recv, and hangup also covers
// POLLNVAL for a handle that is not open. On a timeout (n 0) or a failure (n -1), every entry's
// flags are cleared.
int Sock_Poll(std::span<SockPoll> entries, int timeoutMs) {
  std::vector<pollfd> fds(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    fds[i] = {entries[i].h, static_cast<short>(POLLIN | (entries[i].wantWrite ? POLLOUT : 0)), 0};
  int n;
  do n = poll(fds.data(), fds.size(), timeoutMs);
  while (n < 0 && errno == EINTR);
  for (size_t i = 0; i < entries.size(); ++i) {
    short r = n > 0 ? fds[i].revents : 0;
    entries[i].readable = (r & (POLLIN | POLLHUP | POLLERR)) != 0;
    entries[i].writable = (r & POLLOUT) != 0;
    entries[i].hangup = (r & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
  return n;
}

bool Sock_WaitReadable(SocketHandle h, int timeoutMs) { return WaitFor(h, POLLIN, timeoutMs); }
bool Sock_WaitWritable(SocketHandle h, int timeoutMs) { return WaitFor(h, POLLOUT, timeoutMs); }

std::string Sock_FormatIp(uint32_t ip) {
  in_addr a{htonl(ip)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

bool Sock_ParseIp(const char* text, uint32_t* ip) {
  in_addr a{};
  if (!text || inet_pton(AF_INET, text, &a) != 1) return false;
  *ip = ntohl(a.s_addr);
  return true;
}

// On failure it returns getaddrinfo's own code, or EAI_NONAME for an empty answer, and leaves *ip
// unchanged in both cases. The list is freed after the first address is copied.
int Sock_Resolve(const char* name, uint32_t* ip) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(name, nullptr, &hints, &list);
  if (rc != 0) return rc;
  if (!list) return EAI_NONAME;
  *ip = ntohl(reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(list);
  return 0;
}
