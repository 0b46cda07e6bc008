// Round trips of 64-byte framed messages over loopback TCP to an echo thread:
// through the network table (framing, send queue, poll, reassembly and the
// event map and buffer of each delivery) beside a plain C socket loop sending
// the same 76 bytes and waiting for them back, in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "net/frame.h"
#include "net/network.h"

namespace {

constexpr size_t kPayload = 64;

// A blocking echo peer on 127.0.0.1; serves one connection, then ends.
struct EchoPeer {
  int listener = -1;
  uint16_t port = 0;
  std::thread thread;

  EchoPeer() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread = std::thread([this] {
      int c = accept(listener, nullptr, nullptr);
      int one = 1;
      setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char buf[4096];
      for (;;) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        if (send(c, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
      }
      close(c);
    });
  }
  ~EchoPeer() {
    thread.join();
    close(listener);
  }
};

void BM_NetTableFramedRoundTrip64(benchmark::State& state) {
  EchoPeer peer;
  const int32_t id = Net_CreateSocket(0);
  if (Net_Connect(id, "127.0.0.1", peer.port, false) != 0) {
    state.SkipWithError("connect failed");
    Net_Shutdown();
    return;
  }
  std::vector<uint8_t> payload(kPayload, 'p');
  for (auto _ : state) {
    const uint64_t before = Net_EventsDelivered();
    Net_SendPacket(id, payload);
    while (Net_EventsDelivered() == before) Net_Poll();
  }
  state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  Net_Shutdown();
}
BENCHMARK(BM_NetTableFramedRoundTrip64)->UseRealTime();

void BM_PlainSocketRoundTrip64(benchmark::State& state) {
  EchoPeer peer;
  int s = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(peer.port);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    state.SkipWithError("connect failed");
    close(s);
    return;
  }
  std::vector<uint8_t> frame = Frame_Build(std::vector<uint8_t>(kPayload, 'p'));
  std::vector<uint8_t> back(frame.size());
  for (auto _ : state) {
    send(s, frame.data(), frame.size(), MSG_NOSIGNAL);
    size_t got = 0;
    while (got < back.size()) {
      ssize_t n = recv(s, back.data() + got, back.size() - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  close(s);
}
BENCHMARK(BM_PlainSocketRoundTrip64)->UseRealTime();

}  // namespace
