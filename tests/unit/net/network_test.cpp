/*
 * Tests the async request queue, the maps that carry async results, and the network id table. The
 * table tests go from bad ids and a full table to raw framed sends against a plain socket peer and
 * a listening server's handshake. Requests are built with completion and release callbacks,
 * queued, dispatched, and the callback log is checked. The socket table is global state, so the
 * table tests release their ids with Net_Shutdown. The server only makes progress inside Net_Poll,
 * so the helpers in the second anonymous namespace keep polling while they read from the peer
 * socket.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ds/ds.h"
#include "net/async.h"
#include "net/frame.h"
#include "net/network.h"
#include "platform/net/socket.h"

namespace {

TEST(AsyncQueue, CompletesNewestFirstAndFreesMapsAndRequests) {
  // Empties the queue first so requests left by other tests cannot run in this dispatch.
  Async_Clear();
  std::vector<std::string> log;
  auto add = [&](const char* name, int32_t subtype, bool complete) {
    auto r = std::make_unique<AsyncRequest>();
    r->id = Async_NextRequestId();
    r->state = complete ? kRequestComplete : kRequestPending;
    // The completion callback stores a new map index through `map` and returns the event subtype.
    // It logs whether Async_Load() is non-negative, and the expected log shows it reads below zero
    // inside the callback.
    r->complete = [&log, name, subtype](AsyncRequest&, int32_t* map) {
      *map = MakeAsyncMap({{"name", std::string(name)}, {"n", 1.0}});
      log.push_back(std::string("complete ") + name + " load=" + std::to_string(Async_Load() >= 0));
      return subtype;
    };
    r->release = [&log, name](AsyncRequest&) { log.push_back(std::string("release ") + name); };
    return AsyncQueue_Add(std::move(r));
  };
  add("old", kAsyncHttp, true);
  AsyncRequest* waiting = add("waiting", kAsyncHttp, false);
  add("new", 65, true);  // completes without an event
  // Counted before dispatch: after dispatch the count must be equal again, so every map a callback
  // made has been destroyed by then.
  const int32_t mapsBefore = Ds_LiveCount(DsKind::Map);
  Async_Dispatch();
  // Dispatch goes newest first, and each request is released right after its completion; the
  // pending request is neither completed nor released.
  EXPECT_EQ(log, (std::vector<std::string>{"complete new load=0", "release new", "complete old load=0", "release old"}));
  EXPECT_EQ(Async_Load(), -1);
  EXPECT_EQ(Ds_LiveCount(DsKind::Map), mapsBefore);
  // Only the pending request stays queued; removing it by pointer leaves the queue empty.
  ASSERT_EQ(AsyncQueue_Size(), 1u);
  EXPECT_EQ(AsyncQueue_Requests()[0], waiting);
  AsyncQueue_Remove(waiting);
  EXPECT_EQ(AsyncQueue_Size(), 0u);
}

TEST(AsyncMap, HoldsTextsAndReals) {
  // A negative index means no map was made, hence the ASSERT_GE before any lookup; doubles are
  // stored as reals and strings as texts, and the test destroys the map itself.
  int32_t m = MakeAsyncMap({{"a", 1.5}, {"b", std::string("text")}});
  ASSERT_GE(m, 0);
  EXPECT_EQ(DsMap_FindValue(m, "a")->AsReal(), 1.5);
  EXPECT_STREQ(DsMap_FindValue(m, "b")->AsText(), "text");
  DsMap_Destroy(m);
}

TEST(Network, ResolveAndBadIds) {
  // A host name resolves to the loopback address, a dotted address comes back unchanged, and an
  // empty name gives an empty result.
  EXPECT_EQ(Net_Resolve("localhost"), "127.0.0.1");
  EXPECT_EQ(Net_Resolve("192.168.7.9"), "192.168.7.9");
  EXPECT_EQ(Net_Resolve(""), "");
  // Id 64 holds no socket here, so the connect is refused with -1.
  EXPECT_EQ(Net_Connect(64, "127.0.0.1", 1, false), -1);
  EXPECT_EQ(Net_SendRaw(-1, {}), -1);
  Net_Destroy(99);  // nothing happens
}

TEST(Network, TableIsFull) {
  std::vector<int32_t> ids;
  // Fills every slot: ids are handed out from 0 upward, so the first is 0 and the last kNetMaxIds
  // - 1.
  for (int i = 0; i < kNetMaxIds; ++i) ids.push_back(Net_CreateSocket(0));
  EXPECT_EQ(ids.front(), 0);
  EXPECT_EQ(ids.back(), kNetMaxIds - 1);
  EXPECT_EQ(Net_CreateSocket(0), -1);
  Net_Destroy(5);
  // Freeing id 5 makes it the next id handed out, whatever the argument to Net_CreateSocket.
  EXPECT_EQ(Net_CreateSocket(1), 5);  // the lowest free id
  // Shutdown frees every id, so later tests start from an empty table.
  Net_Shutdown();
  EXPECT_FALSE(Net_IdInUse(0));
}

// A raw client against a peer of the test: packets go out framed; a peer that
// stops reading leaves the rest queued, never blocking the caller.
TEST(Network, PacketsOnTheWireAndASlowPeer) {
  SocketHandle listener = Sock_Open(SockKind::Tcp);
  ASSERT_NE(listener, kNoSocket);
  // Port 0 lets the system choose a free port, which Sock_LocalPort reads back for the connect.
  ASSERT_EQ(Sock_Bind(listener, 0), SockError::None);
  ASSERT_EQ(Sock_Listen(listener, 1), SockError::None);
  const int32_t id = Net_CreateSocket(0);
  ASSERT_EQ(Net_Connect(id, "127.0.0.1", Sock_LocalPort(listener), false), 0);
  ASSERT_TRUE(Sock_WaitReadable(listener, 2000));
  SocketHandle peer = Sock_Accept(listener, nullptr, nullptr);
  ASSERT_NE(peer, kNoSocket);
  const uint8_t payload[] = {'a', 'b'};
  // The 14 bytes are a 12-byte header plus the 2-byte payload.
  EXPECT_EQ(Net_SendPacket(id, payload), 14);
  uint8_t got[14] = {};
  size_t have = 0;
  // Reads until all 14 bytes have come, a 2 s wait times out, or the peer sees the stream end or
  // fail.
  while (have < sizeof got && Sock_WaitReadable(peer, 2000)) {
    long n = Sock_Recv(peer, got + have, sizeof got - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  const uint8_t want[] = {0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'};
  EXPECT_EQ(std::vector<uint8_t>(got, got + have), std::vector<uint8_t>(want, want + sizeof want));
  // The peer reads nothing more: 8 MiB still goes into the send queue at once.
  std::vector<uint8_t> big(size_t{8} << 20, 7);
  // 8 << 20 is 8388608 bytes; the full size is reported at once although the peer is not reading,
  // because what the socket cannot take is queued.
  EXPECT_EQ(Net_SendRaw(id, big), static_cast<int32_t>(big.size()));
  // With the 8 MiB still pending, a further kNetMaxSendQueue bytes would go past the queue limit,
  // so the whole send is refused.
  EXPECT_EQ(Net_SendRaw(id, std::vector<uint8_t>(kNetMaxSendQueue, 1)), -1);  // past the cap
  Net_Shutdown();
  Sock_Close(peer);
  Sock_Close(listener);
}

}  // namespace

namespace {

// Binds port 0 to get a port from the system, then closes the socket and returns that port for the
// server to bind.
uint16_t FreePort() {
  SocketHandle s = Sock_Open(SockKind::Tcp);
  Sock_Bind(s, 0);
  uint16_t port = Sock_LocalPort(s);
  Sock_Close(s);
  return port;
}

// Polls the table until the peer has something to read (or 2 s pass).
std::vector<uint8_t> PollAndRead(SocketHandle peer, size_t want) {
  std::vector<uint8_t> got;
  // Up to 2000 rounds: each round polls so the server can send, and then reads at most what is
  // still wanted, so no byte past `want` is taken; a negative result means nothing is there yet,
  // and the loop waits 1 ms.
  for (int i = 0; i < 2000 && got.size() < want; ++i) {
    Net_Poll();
    uint8_t block[64];
    long n = Sock_Recv(peer, block, std::min(sizeof block, want - got.size()));
    if (n == 0) break;  // closed
    if (n > 0) got.insert(got.end(), block, block + n);
    else Sock_WaitReadable(peer, 1);
  }
  return got;
}

// A read of 0 (end of stream) or kSockFailed means the server closed the connection; it gives up
// after about 2000 poll-and-wait rounds.
bool ClosedByPeer(SocketHandle peer) {
  for (int i = 0; i < 2000; ++i) {
    Net_Poll();
    uint8_t b;
    long n = Sock_Recv(peer, &b, 1);
    if (n == 0 || n == kSockFailed) return true;
    Sock_WaitReadable(peer, 1);
  }
  return false;
}

SocketHandle ConnectPeer(uint16_t port) {
  SocketHandle s = Sock_Open(SockKind::Tcp);
  uint32_t ip = 0;
  Sock_ParseIp("127.0.0.1", &ip);
  // Uses a 2 s connect timeout and returns kNoSocket if the connect fails.
  return Sock_Connect(s, {ip, port}, 2000) == SockError::None ? s : kNoSocket;
}

}  // namespace

TEST(NetworkServer, GreetingWrongReplyAndRefusal) {
  const uint16_t port = FreePort();
  // The last argument allows one client, which the refusal case further down relies on.
  const int32_t server = Net_CreateServer(0, port, 1);
  ASSERT_GE(server, 0);
  const uint64_t events = Net_EventsDelivered();

  // A peer that answers the greeting with something else is closed, unannounced.
  SocketHandle wrong = ConnectPeer(port);
  ASSERT_NE(wrong, kNoSocket);
  std::vector<uint8_t> greeting = PollAndRead(wrong, 18);
  ASSERT_EQ(greeting.size(), 18u);
  // The first 17 bytes must equal the greeting text; the 18th byte is not compared.
  EXPECT_EQ(std::string(greeting.begin(), greeting.end() - 1), std::string(kHandshakeGreeting));
  // Sixteen zero bytes are not the expected reply.
  std::vector<uint8_t> bad(16, 0);
  Sock_Send(wrong, bad.data(), bad.size());
  EXPECT_TRUE(ClosedByPeer(wrong));
  // The rejected peer produces no event.
  EXPECT_EQ(Net_EventsDelivered(), events);
  Sock_Close(wrong);

  // The right reply, even in pieces, is acknowledged and announced.
  SocketHandle good = ConnectPeer(port);
  ASSERT_EQ(PollAndRead(good, 18).size(), 18u);
  std::vector<uint8_t> reply = Handshake_Reply();
  // Sends the reply in two pieces with a poll in between, so the server must keep the first 7
  // bytes until the rest arrives.
  Sock_Send(good, reply.data(), 7);
  Net_Poll();
  Sock_Send(good, reply.data() + 7, reply.size() - 7);
  std::vector<uint8_t> ack = PollAndRead(good, 12);
  EXPECT_TRUE(Handshake_IsAck(ack));
  EXPECT_EQ(Net_EventsDelivered(), events + 1);  // the connect event

  // The server is full (one client): the next one gets the refusal text.
  SocketHandle third = ConnectPeer(port);
  // Only the first 6 characters of kHandshakeRefusal are compared.
  std::vector<uint8_t> refusal = PollAndRead(third, 6);
  EXPECT_EQ(std::string(refusal.begin(), refusal.end()), std::string(kHandshakeRefusal, 6));
  EXPECT_TRUE(ClosedByPeer(third));
  // The refused peer adds no event either.
  EXPECT_EQ(Net_EventsDelivered(), events + 1);

  // Its leaving is announced.
  Sock_Close(good);
  // Polls until the disconnect event is counted or about 2000 rounds pass; the wait on `third`
  // only spaces out the polls.
  for (int i = 0; i < 2000 && Net_EventsDelivered() == events + 1; ++i) {
    Net_Poll();
    Sock_WaitReadable(third, 1);
  }
  EXPECT_EQ(Net_EventsDelivered(), events + 2);
  Sock_Close(third);
  Net_Shutdown();
}
