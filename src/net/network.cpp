/*
 * Keeps the game's sockets and servers in a fixed table where the id is the slot index, and turns
 * socket activity into networking events. Collect polls every open handle once without blocking,
 * accepts clients, reads streams and datagrams, flushes queued outgoing bytes and appends
 * NetEvents to g_events. Net_Poll then drains that queue, and Deliver fills one shared map per
 * event and runs the networking event. Accepted clients go through a handshake (greeting, 16-byte
 * reply, 12-byte ack) before their data counts, and Net_Connect performs the client side of it,
 * polling the local servers while it waits.
 */
#include "net/network.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "buffer/buffer.h"
#include "core/console.h"
#include "ds/ds.h"
#include "net/async.h"
#include "net/frame.h"
#include "platform/net/socket.h"

namespace {

struct NetSocket {
  SocketHandle fd = kNoSocket;
  SockKind kind = SockKind::Tcp;
  int32_t handshake = 0;  // 1 waiting for the client's reply, 2 connected, 3 closed
  int32_t serverId = -1;  // the server that accepted it
  std::string ip;
  uint16_t port = 0;
  int32_t readTimeout = kNetDefaultTimeoutMs, writeTimeout = kNetDefaultTimeoutMs;
  SocketHandle broadcastFd = kNoSocket;
  FrameReassembler frames;
  std::vector<uint8_t> handshakeBytes;  // a reply that is still arriving
  std::vector<uint8_t> outgoing;        // bytes a slow peer has not taken yet
  bool peerClosed = false;
};

struct NetServer {
  SocketHandle fd = kNoSocket;
  SockKind kind = SockKind::Tcp;
  int32_t maxClients = kNetMaxClients;
  std::vector<int32_t> clients;  // network ids
  int32_t readTimeout = kNetDefaultTimeoutMs, writeTimeout = kNetDefaultTimeoutMs;
  SocketHandle broadcastFd = kNoSocket;
  std::string senderIp;  // the last UDP datagram's sender
  uint16_t senderPort = 0;
};

// A slot is free when inUse is false; the code shown fills either socket or server, never both.
struct NetEntry {
  bool inUse = false;
  std::unique_ptr<NetSocket> socket;
  std::unique_ptr<NetServer> server;
};

// For data events socket is -1; for connect and disconnect it is the client's id and id is the
// server's.
struct NetEvent {
  int32_t type;
  int32_t id;
  int32_t socket;
  std::string ip;
  std::vector<uint8_t> data;
};

std::array<NetEntry, kNetMaxIds> g_table;
std::deque<NetEvent> g_events;
uint32_t g_broadcastIp = 0xFFFFFFFFu;
// The id and the object it named are both kept, so a map freed by game code, or an id reused for
// another map, is detected before the id is used again.
int32_t g_sharedMap = -1;
const CDS_Map* g_sharedMapObject = nullptr;
// Set while events are being delivered, so a Net_Poll called from inside an event handler only
// collects and leaves delivery to the outer loop.
bool g_delivering = false;
uint64_t g_delivered = 0;

void Log(const char* text) { OutputConsole.Output("%s", text); }

NetEntry* Entry(int32_t id) {
  if (id < 0 || id >= kNetMaxIds || !g_table[id].inUse) return nullptr;
  return &g_table[id];
}

// The lowest free slot, so freed ids are reused first.
int32_t FreeId() {
  for (int32_t i = 0; i < kNetMaxIds; ++i)
    if (!g_table[i].inUse) return i;
  return -1;
}

// The accept errors by name, as the console reports them.
const char* AcceptErrorText(SockError e) {
  switch (e) {
    case SockError::Interrupted: return "Error (WSAEINTR): interrupted system call\r\n";
    case SockError::BadFile: return "Error (WSAEBADF): bad file number\r\n";
    case SockError::Access: return "Error (WSAEACCES): permission denied\r\n";
    case SockError::Fault: return "Error (WSAEFAULT): bad address\r\n";
    case SockError::Invalid: return "Error (WSAEINVAL): invalid argument\r\n";
    case SockError::TooManyFiles: return "Error (WSAEMFILE): too many open files\r\n";
    case SockError::WouldBlock: return "Error (WSAEWOULDBLOCK): operation would block\r\n";
    case SockError::InProgress: return "Error (WSAEINPROGRESS): operation now in progress\r\n";
    case SockError::Already: return "Error (WSAEALREADY): operation already in progress\r\n";
    case SockError::NotSocket: return "Error (WSAENOTSOCK): socket operation on non-socket\r\n";
    case SockError::DestAddrRequired: return "Error (WSAEDESTADDRREQ): destination address required\r\n";
    case SockError::MessageSize: return "Error (WSAEDESTADDRREQ): message too long\r\n";
    case SockError::ProtoType: return "Error (WSAEPROTOTYPE): protocol wrong type for socket\r\n";
    case SockError::ProtoOption: return "Error (WSAEPROTOTYPE): bad protocol option / protocol not available\r\n";
    case SockError::ProtoNoSupport: return "Error (WSAEPROTONOSUPPORT): protocol not suppported\r\n";
    case SockError::OpNotSupported: return "Error (WSAEOPNOTSUPP): operation not supported on socket\r\n";
    case SockError::TimedOut: return "Error (WSAETIMEDOUT): Connection timed out.\r\n";
    case SockError::Refused: return "Error (WSAECONNREFUSED): Connection refused.\r\n";
    default: return nullptr;
  }
}

void CloseSocket(NetSocket& s) {
  Sock_Close(s.fd);
  Sock_Close(s.broadcastFd);
}

void FreeEntry(int32_t id) {
  NetEntry& e = g_table[id];
  if (e.socket) CloseSocket(*e.socket);
  if (e.server) {
    Sock_Close(e.server->fd);
    Sock_Close(e.server->broadcastFd);
  }
  // Resetting the entry destroys its socket or server object and marks the slot free in one step.
  e = NetEntry{};
}

// Resolves like network_resolve, into an address; false when it cannot, with
// the lookup's error code in *code when given.
bool ResolveAddress(const char* host, uint32_t* ip, int* code = nullptr) {
  // "localhost" and dotted addresses are settled without a lookup; *code is written only when a
  // real lookup ran, so callers must preset it.
  if (!host || !*host) return false;
  if (std::strcmp(host, "localhost") == 0) return Sock_ParseIp("127.0.0.1", ip);
  if (Sock_ParseIp(host, ip)) return true;
  int rc = Sock_Resolve(host, ip);
  if (code) *code = rc;
  return rc == 0;
}

void Queue(int32_t type, int32_t id, int32_t socket, std::string ip, std::span<const uint8_t> data = {}) {
  // The bytes are copied because the spans passed in point into read buffers that are reused on
  // the next read.
  g_events.push_back({type, id, socket, std::move(ip), std::vector<uint8_t>(data.begin(), data.end())});
}

// Sends what the peer takes now and keeps the rest for later polls.
bool SendStream(NetSocket& s, std::span<const uint8_t> bytes) {
  if (s.fd == kNoSocket) return false;
  // The cap covers queued and new bytes together, so a peer that stops reading makes sends fail
  // instead of growing memory.
  if (s.outgoing.size() + bytes.size() > kNetMaxSendQueue) return false;
  size_t sent = 0;
  // When older bytes are still queued, the new ones are only appended, never sent first, which
  // keeps the stream in order. Example: 100 bytes with the kernel taking 60 leaves 40 in outgoing.
  if (s.outgoing.empty()) {
    while (sent < bytes.size()) {
      long n = Sock_Send(s.fd, bytes.data() + sent, bytes.size() - sent);
      if (n == kSockFailed) return false;
      if (n == kSockWouldBlock) break;
      sent += static_cast<size_t>(n);
    }
  }
  s.outgoing.insert(s.outgoing.end(), bytes.begin() + static_cast<ptrdiff_t>(sent), bytes.end());
  return true;
}

void Flush(NetSocket& s) {
  size_t sent = 0;
  while (sent < s.outgoing.size() && s.fd != kNoSocket) {
    long n = Sock_Send(s.fd, s.outgoing.data() + sent, s.outgoing.size() - sent);
    // A failed send discards everything queued, since the connection cannot take it any more.
    if (n == kSockFailed) {
      s.outgoing.clear();
      return;
    }
    if (n == kSockWouldBlock) break;
    sent += static_cast<size_t>(n);
  }
  // Only the sent prefix is removed; the rest waits for the next writable poll.
  s.outgoing.erase(s.outgoing.begin(), s.outgoing.begin() + static_cast<ptrdiff_t>(sent));
}

// Sends all of bytes, waiting at most timeoutMs for room (handshake messages).
bool SendAll(SocketHandle fd, std::span<const uint8_t> bytes, int timeoutMs) {
  size_t sent = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (sent < bytes.size()) {
    long n = Sock_Send(fd, bytes.data() + sent, bytes.size() - sent);
    if (n == kSockFailed) return false;
    if (n == kSockWouldBlock) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Gives up once the deadline passes even if some bytes went out, so the peer may have a
      // partial message.
      if (left.count() <= 0 || !Sock_WaitWritable(fd, static_cast<int>(left.count()))) return false;
      continue;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

// With a reassembler the bytes are part of a stream and incomplete frames wait for more; without
// one they are a whole datagram, split as final so a partial frame becomes raw data. Every piece
// becomes its own data event with socket -1.
void DataPieces(int32_t id, const std::string& ip, std::span<const uint8_t> bytes, bool final, FrameReassembler* r) {
  FrameSink sink = [&](const FramePiece& p) { Queue(kNetEventData, id, -1, ip, p.bytes); };
  if (r)
    r->Feed(bytes, sink);
  else
    Frame_Split(bytes, final, sink);
}

void RemoveClient(int32_t serverId, int32_t clientId) {
  // The server may already be gone; the client slot is freed either way.
  if (NetEntry* s = Entry(serverId); s && s->server) {
    auto& c = s->server->clients;
    c.erase(std::remove(c.begin(), c.end(), clientId), c.end());
  }
  FreeEntry(clientId);
}

// Bytes from a client a server accepted.
void ServerClientBytes(int32_t id, std::span<const uint8_t> bytes) {
  NetSocket& s = *g_table[id].socket;
  if (s.handshake == 1) {
    s.handshakeBytes.insert(s.handshakeBytes.end(), bytes.begin(), bytes.end());
    if (Handshake_ReplyPrefix(s.handshakeBytes)) return;  // more of the reply to come
    // Bytes that can no longer become the reply end the connection; no connect event was queued,
    // so none of disconnect is either.
    if (!Handshake_IsReply(s.handshakeBytes)) {
      s.handshake = 3;
      RemoveClient(s.serverId, id);
      return;
    }
    // Bytes past the 16-byte reply are the first data; they are queued after the connect event, so
    // game code sees the connection before its data.
    std::vector<uint8_t> rest(s.handshakeBytes.begin() + kHandshakeReplySize, s.handshakeBytes.end());
    s.handshakeBytes.clear();
    SendStream(s, Handshake_Ack());
    s.handshake = 2;
    Queue(kNetEventConnect, s.serverId, id, s.ip);
    if (!rest.empty()) DataPieces(id, s.ip, rest, false, &s.frames);
    return;
  }
  if (s.handshake == 3) return;
  DataPieces(id, s.ip, bytes, false, &s.frames);
}

void ClientGone(int32_t id) {
  NetSocket& s = *g_table[id].socket;
  // The server id is read first because RemoveClient destroys s; the disconnect event therefore
  // carries an empty ip.
  int32_t server = s.serverId;
  OutputConsole.Output("Client(%d) Disconnected: %s\n", id, s.ip.c_str());
  RemoveClient(server, id);
  Queue(kNetEventDisconnect, server, id, "");
}

// Reads what is waiting on a stream socket (at most one poll's share); false
// when the peer has closed or the connection failed.
bool ReadStream(SocketHandle fd, std::vector<uint8_t>& out) {
  out.clear();
  uint8_t block[kNetReceiveBlock];
  // The limit is checked before each block, so one poll may read up to one block beyond
  // kNetMaxReadPerPoll. Bytes read before a close or error are still returned in out along with
  // false.
  while (out.size() < kNetMaxReadPerPoll) {
    long n = Sock_Recv(fd, block, sizeof block);
    if (n == kSockWouldBlock) return true;
    if (n <= 0) return false;
    out.insert(out.end(), block, block + n);
  }
  return true;
}

void Accept(int32_t serverId) {
  NetServer& srv = *g_table[serverId].server;
  // At most 64 accepts per poll, so a flood of connections cannot hold up the rest of the walk.
  for (int guard = 0; guard < 64; ++guard) {
    SockAddress peer;
    SockError err;
    SocketHandle c = Sock_Accept(srv.fd, &peer, &err);
    if (c == kNoSocket) {
      if (err != SockError::WouldBlock)
        if (const char* text = AcceptErrorText(err)) Log(text);
      return;
    }
    const std::string ip = Sock_FormatIp(peer.ip);
    // A full server sends the refusal before closing; the client count is checked before a slot is
    // taken.
    if (static_cast<int32_t>(srv.clients.size()) >= srv.maxClients) {
      OutputConsole.Output("Client Refused: %s\n", ip.c_str());
      SendAll(c, std::span(reinterpret_cast<const uint8_t*>(kHandshakeRefusal), sizeof kHandshakeRefusal), 100);
      Sock_Close(c);
      continue;
    }
    int32_t id = FreeId();
    // With no free id the connection is closed without any message.
    if (id < 0) {
      Sock_Close(c);
      continue;
    }
    Sock_SetNoDelay(c);
    NetEntry& e = g_table[id];
    e.inUse = true;
    e.socket = std::make_unique<NetSocket>();
    NetSocket& s = *e.socket;
    s.fd = c;
    s.serverId = serverId;
    s.ip = ip;
    s.port = peer.port;
    s.readTimeout = srv.readTimeout;
    s.writeTimeout = srv.writeTimeout;
    srv.clients.push_back(id);
    OutputConsole.Output("Client(%d) Conected: %s\n", id, ip.c_str());
    if (!SendAll(c, std::span(reinterpret_cast<const uint8_t*>(kHandshakeGreeting), sizeof kHandshakeGreeting), 100))
      Log("send error\n");
    // The waiting state is set even when the greeting could not be sent; the client is then
    // dropped only when its reply fails to match.
    s.handshake = 1;
  }
}

void ReadDatagrams(int32_t id, SocketHandle fd, NetServer* server) {
  // 65536 bytes holds any UDP datagram, so none is cut short.
  std::vector<uint8_t> block(65536);
  size_t total = 0;
  while (total < kNetMaxReadPerPoll) {
    SockAddress from;
    long n = Sock_RecvFrom(fd, block.data(), block.size(), &from);
    if (n < 0) return;
    // Each datagram counts one extra byte, so a stream of empty datagrams still reaches the limit
    // and ends the loop.
    total += static_cast<size_t>(n) + 1;
    std::string ip = Sock_FormatIp(from.ip);
    if (server) {
      // The sender is recorded even for an empty datagram, which queues no event.
      server->senderIp = ip;
      server->senderPort = from.port;
    }
    if (n == 0) continue;
    DataPieces(id, ip, std::span(block.data(), static_cast<size_t>(n)), true, nullptr);
  }
}

// Reads every socket once and queues what happened.
void Collect(bool serversOnly) {
  std::vector<SockPoll> polls;
  std::vector<int32_t> owners;
  for (int32_t id = 0; id < kNetMaxIds; ++id) {
    NetEntry& e = g_table[id];
    if (!e.inUse) continue;
    if (e.server && e.server->fd != kNoSocket) {
      polls.push_back({e.server->fd});
      owners.push_back(id);
    } else if (e.socket && e.socket->fd != kNoSocket && !e.socket->peerClosed) {
      // With serversOnly, client sockets made by Net_Create are skipped, so the socket Net_Connect
      // is waiting on is never read here.
      if (serversOnly && e.socket->serverId < 0) continue;
      // Writability is asked for only when bytes are queued, otherwise every idle socket would
      // report writable on each poll.
      polls.push_back({e.socket->fd, !e.socket->outgoing.empty()});
      owners.push_back(id);
    }
  }
  // A zero timeout keeps the poll from blocking the game step.
  if (polls.empty() || Sock_Poll(polls, 0) <= 0) return;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < polls.size(); ++i) {
    const int32_t id = owners[i];
    NetEntry& e = g_table[id];
    if (!e.inUse) continue;  // a client dropped earlier in this walk
    if (e.server) {
      // The handle is compared because an entry freed during this walk may have been replaced by a
      // new one in the same slot.
      if (!polls[i].readable || e.server->fd != polls[i].h) continue;
      if (e.server->kind == SockKind::Tcp)
        Accept(id);
      else
        ReadDatagrams(id, e.server->fd, e.server.get());
      continue;
    }
    if (!e.socket || e.socket->fd != polls[i].h) continue;
    NetSocket& s = *e.socket;
    if (polls[i].writable) Flush(s);
    if (!polls[i].readable) continue;
    if (s.kind == SockKind::Udp) {
      ReadDatagrams(id, s.fd, nullptr);
      continue;
    }
    const bool open = ReadStream(s.fd, bytes);
    if (!bytes.empty()) {
      if (s.serverId >= 0)
        ServerClientBytes(id, bytes);
      else
        DataPieces(id, s.ip, bytes, false, &s.frames);
    }
    // The slot is checked again because handshake handling may already have removed this client.
    if (!open && g_table[id].inUse && g_table[id].socket.get() == &s) {
      if (s.serverId >= 0) {
        ClientGone(id);
      } else {
        // The server closed a client connection: it stays in the table, silent.
        s.peerClosed = true;
        Sock_Close(s.fd);
      }
    }
  }
}

// The shared map of networking events, emptied for each event.
int32_t SharedMap() {
  if (g_sharedMap >= 0 && g_sharedMapObject && Ds_GetMap(g_sharedMap) == g_sharedMapObject) {
    Ds_GetMap(g_sharedMap)->Clear();
    return g_sharedMap;
  }
  // A new map is made when there is none or game code destroyed it; if the table refuses it, it is
  // deleted here and -1 returned, and Deliver then skips the event.
  auto* m = new CDS_Map(8);
  g_sharedMap = Ds_AddMap(m);
  if (g_sharedMap < 0) delete m;
  g_sharedMapObject = g_sharedMap >= 0 ? m : nullptr;
  return g_sharedMap;
}

void Deliver(const NetEvent& ev) {
  int32_t map = SharedMap();
  if (map < 0) return;
  DsMap_SetReal(map, "type", ev.type);
  DsMap_SetReal(map, "id", ev.id);
  int32_t bufferId = -1;
  IBuffer* buffer = nullptr;
  // Data events carry a new buffer of exactly the event's size; other events carry the client id
  // as "socket".
  if (ev.type == kNetEventData) {
    buffer = Buffer_Create(static_cast<int32_t>(ev.data.size()), 0, 1);
    if (buffer) {
      if (!ev.data.empty()) std::memcpy(buffer->data(), ev.data.data(), ev.data.size());
      bufferId = BufferTable_Add(buffer);
    }
    DsMap_SetReal(map, "buffer", bufferId);
    DsMap_SetReal(map, "size", static_cast<double>(ev.data.size()));
  } else {
    DsMap_SetReal(map, "socket", ev.socket);
  }
  DsMap_SetText(map, "ip", ev.ip);
  // The map is offered to the event only while it runs, then withdrawn with -1.
  Async_SetLoad(map);
  ++g_delivered;
  Async_PerformEvent(kAsyncNetworking, false);
  Async_SetLoad(-1);
  // The buffer lives only while the event runs (unless game code already freed it).
  if (bufferId >= 0 && BufferTable_Get(bufferId) == buffer) BufferTable_Delete(bufferId);
}

NetSocket* ClientSocket(int32_t id) {
  // Null for unknown ids and for server entries.
  NetEntry* e = Entry(id);
  return e && e->socket ? e->socket.get() : nullptr;
}

}  // namespace

bool Net_IdInUse(int32_t id) { return Entry(id) != nullptr; }
void Net_SetBroadcastAddress(uint32_t ip) { g_broadcastIp = ip; }

int32_t Net_CreateSocket(int32_t kind) {
  int32_t id = FreeId();
  if (id < 0) return -1;
  auto s = std::make_unique<NetSocket>();
  // Kind 1 is UDP and any other value TCP; a TCP socket gets no handle until Net_Connect opens
  // one.
  s->kind = kind == 1 ? SockKind::Udp : SockKind::Tcp;
  if (s->kind == SockKind::Udp) {
    s->fd = Sock_Open(SockKind::Udp);
    if (s->fd == kNoSocket) {
      Log("Error: Can't create socket\n");
      return -1;
    }
  }
  g_table[id].inUse = true;
  g_table[id].socket = std::move(s);
  return id;
}

int32_t Net_CreateServer(int32_t kind, int32_t port, int32_t maxClients) {
  int32_t id = FreeId();
  if (id < 0) return -1;
  const SockKind k = kind == 1 ? SockKind::Udp : SockKind::Tcp;
  SocketHandle fd = Sock_Open(k);
  if (fd == kNoSocket) {
    Log("Error: Can't open main server socket\n");
    return -1;
  }
  if (k == SockKind::Tcp) {
    Sock_SetNoDelay(fd);
    Sock_SetReuseAddress(fd);
  }
  Sock_SetLingerOff(fd);
  // An out-of-range port fails before binding, with the same messages as a failed bind.
  if (port < 0 || port > 65535 || Sock_Bind(fd, static_cast<uint16_t>(port)) != SockError::None) {
    Log("cannot bind port \n");
    Log("Error: Can't bind port\n");
    Sock_Close(fd);
    return -1;
  }
  if (k == SockKind::Tcp && Sock_Listen(fd, kNetListenBacklog) != SockError::None) {
    Log("cannot listen on selected port\n");
    Log("Error: Can't listen to socket\n");
    Sock_Close(fd);
    return -1;
  }
  auto srv = std::make_unique<NetServer>();
  srv->fd = fd;
  srv->kind = k;
  // maxClients is stored unchecked; Accept refuses new clients once this many are connected.
  srv->maxClients = maxClients;
  g_table[id].inUse = true;
  g_table[id].server = std::move(srv);
  return id;
}

int32_t Net_Connect(int32_t id, const char* host, int32_t port, bool handshake) {
  NetSocket* s = ClientSocket(id);
  // Only TCP sockets made by Net_CreateSocket can connect, never clients accepted by a server.
  if (!s || s->kind != SockKind::Tcp || s->serverId >= 0) return -1;
  // Any earlier connection and its leftover frames, queued bytes and state are discarded, so a
  // reconnect starts fresh.
  CloseSocket(*s);
  s->frames.Clear();
  s->outgoing.clear();
  s->peerClosed = false;
  s->handshake = 0;
  uint32_t ip = 0;
  if (!ResolveAddress(host, &ip) || port < 0 || port > 65535) return -1;
  s->fd = Sock_Open(SockKind::Tcp);
  if (s->fd == kNoSocket) {
    Log("Error: Can't create socket\n");
    return -1;
  }
  Sock_SetNoDelay(s->fd);
  if (Sock_Connect(s->fd, {ip, static_cast<uint16_t>(port)}, kNetConnectTimeoutMs) != SockError::None) {
    Sock_Close(s->fd);
    return -1;
  }
  s->ip = Sock_FormatIp(ip);
  s->port = static_cast<uint16_t>(port);
  if (!handshake) return 0;

  // Waits for bytes while the servers of this game keep answering.
  auto waitFor = [&](std::vector<uint8_t>& got, size_t want, int timeoutMs, auto&& stillPossible) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t block[256];
    while (got.size() < want) {
      Collect(true);
      // Reads never ask for more than the message still needs, so data sent right after the
      // greeting or ack stays in the socket for the frame reassembler.
      long n = Sock_Recv(s->fd, block, std::min(sizeof block, want - got.size()));
      if (n == 0 || n == kSockFailed) return false;
      if (n > 0) {
        got.insert(got.end(), block, block + n);
        if (!stillPossible(got)) return false;
        continue;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      // Waits at most 1 ms so the local servers are polled again soon.
      Sock_WaitReadable(s->fd, 1);
    }
    return true;
  };
  std::vector<uint8_t> greeting;
  const auto* want = reinterpret_cast<const uint8_t*>(kHandshakeGreeting);
  bool ok = waitFor(greeting, sizeof kHandshakeGreeting, kNetGreetingWaitMs, [&](const std::vector<uint8_t>& g) {
    // Each chunk is checked against the greeting as it arrives, so a different server fails at
    // once instead of at the timeout.
    return std::memcmp(g.data(), want, g.size()) == 0;
  });
  if (ok) ok = SendAll(s->fd, Handshake_Reply(), kNetAckWaitMs);
  std::vector<uint8_t> ack;
  if (ok) ok = waitFor(ack, kHandshakeAckSize, kNetAckWaitMs, [](const std::vector<uint8_t>&) { return true; });
  // A failed handshake closes the new connection and leaves the socket in state 0.
  if (!ok || !Handshake_IsAck(ack)) {
    Sock_Close(s->fd);
    return -1;
  }
  s->handshake = 2;
  return 0;
}

int32_t Net_SendPacket(int32_t id, std::span<const uint8_t> payload) {
  NetSocket* s = ClientSocket(id);
  // The payload is checked alone before framing; SendStream checks again with the 12-byte header
  // and anything already queued.
  if (!s || s->fd == kNoSocket || s->kind != SockKind::Tcp || payload.size() > kNetMaxSendQueue) return -1;
  std::vector<uint8_t> frame = Frame_Build(payload);
  if (!SendStream(*s, frame)) return -1;
  // The count includes the 12-byte header: a 100-byte payload reports 112.
  return static_cast<int32_t>(frame.size());
}

int32_t Net_SendRaw(int32_t id, std::span<const uint8_t> bytes) {
  NetSocket* s = ClientSocket(id);
  if (!s || s->fd == kNoSocket) return -1;
  if (s->kind == SockKind::Udp) return -1;  // a datagram needs an address: network_send_udp
  if (!SendStream(*s, bytes)) return -1;
  return static_cast<int32_t>(bytes.size());
}

int32_t Net_SendUdp(int32_t id, const char* host, int32_t port, std::span<const uint8_t> payload) {
  NetEntry* e = Entry(id);
  if (!e) return -1;
  // A server entry sends through its own bound socket, so replies leave from the server's port.
  SocketHandle fd = e->socket ? e->socket->fd : e->server ? e->server->fd : kNoSocket;
  if (fd == kNoSocket || (e->socket ? e->socket->kind : e->server->kind) != SockKind::Udp) return -2;
  uint32_t ip = 0;
  int code = 0;
  // A failed lookup returns its error code (positive, apart from the other results).
  if (!ResolveAddress(host, &ip, &code)) return code != 0 ? (code < 0 ? -code : code) : -1;
  if (port < 0 || port > 65535) return -2;
  std::vector<uint8_t> frame = Frame_Build(payload);
  long n = Sock_SendTo(fd, frame.data(), frame.size(), {ip, static_cast<uint16_t>(port)});
  if (n < 0) return -2;
  return static_cast<size_t>(n) < frame.size() ? -3 : 0;
}

int32_t Net_SendBroadcast(int32_t id, int32_t port, std::span<const uint8_t> bytes) {
  NetEntry* e = Entry(id);
  if (!e) return -1;
  // Each entry opens its own broadcast socket on first use and keeps it until the entry is freed;
  // the bytes go out unframed, unlike Net_SendUdp.
  SocketHandle& fd = e->socket ? e->socket->broadcastFd : e->server->broadcastFd;
  if (fd == kNoSocket) {
    fd = Sock_Open(SockKind::Udp);
    if (fd == kNoSocket) return -1;
    Sock_SetBroadcast(fd);
  }
  if (port < 0 || port > 65535) return -2;
  long n = Sock_SendTo(fd, bytes.data(), bytes.size(), {g_broadcastIp, static_cast<uint16_t>(port)});
  if (n < 0) return -2;
  return static_cast<size_t>(n) < bytes.size() ? -3 : 0;
}

std::string Net_Resolve(const char* name) {
  if (!name) return {};
  uint32_t ip = 0;
  if (!ResolveAddress(name, &ip)) return {};
  return Sock_FormatIp(ip);
}

void Net_Destroy(int32_t id) {
  NetEntry* e = Entry(id);
  if (!e) return;
  if (e->server) {
    // Its clients go with it.
    std::vector<int32_t> clients = e->server->clients;
    for (int32_t c : clients)
      if (Entry(c)) FreeEntry(c);
  } else if (e->socket && e->socket->serverId >= 0) {
    // An accepted client must also leave its server's client list, which RemoveClient does before
    // freeing the slot.
    RemoveClient(e->socket->serverId, id);
    return;
  }
  FreeEntry(id);
}

void Net_SetTimeout(int32_t id, int32_t readMs, int32_t writeMs) {
  NetEntry* e = Entry(id);
  if (!e) return;
  if (e->socket) {
    // Only stored; accepted clients copy the server's values when they connect.
    e->socket->readTimeout = readMs;
    e->socket->writeTimeout = writeMs;
  } else if (e->server) {
    e->server->readTimeout = readMs;
    e->server->writeTimeout = writeMs;
  }
}

void Net_Poll() {
  // Collecting runs even inside a delivery, so events queued by a nested call are delivered by the
  // outer loop below.
  Collect(false);
  if (g_delivering) return;  // the outer delivery loop runs what was added
  g_delivering = true;
  while (!g_events.empty()) {
    NetEvent ev = std::move(g_events.front());
    g_events.pop_front();
    Deliver(ev);
  }
  g_delivering = false;
}

uint64_t Net_EventsDelivered() { return g_delivered; }

void Net_Shutdown() {
  for (int32_t id = 0; id < kNetMaxIds; ++id)
    if (g_table[id].inUse) FreeEntry(id);
  g_events.clear();
  // The shared map is destroyed only if its id still names the map made here.
  if (g_sharedMap >= 0 && g_sharedMapObject && Ds_GetMap(g_sharedMap) == g_sharedMapObject)
    Ds_Destroy(DsKind::Map, g_sharedMap);
  g_sharedMap = -1;
  g_sharedMapObject = nullptr;
  g_delivering = false;
}
