// The network table: 64 ids, each a client socket, a raw socket, a client
// accepted by a server, or a server. Sockets never block the frame: they are
// polled once per step and everything that arrived becomes a networking event
// (type 7, subtype 68) with the shared map in async_load.
#pragma once
#include <cstdint>
#include <span>
#include <string>

constexpr int32_t kNetMaxIds = 64;
constexpr int32_t kNetMaxClients = 1014;  // the most a server may accept, and its default
constexpr int32_t kNetDefaultTimeoutMs = 120;
constexpr int32_t kNetReceiveBlock = 65536;
// Bytes read from one socket in one poll; the rest waits for the next step.
constexpr size_t kNetMaxReadPerPoll = size_t{4} << 20;
// Unsent bytes kept for a slow peer; a send that would pass this fails.
constexpr size_t kNetMaxSendQueue = size_t{32} << 20;
constexpr int kNetConnectTimeoutMs = 10000;
// Waits of network_connect for the server's greeting and its acknowledgement.
constexpr int kNetGreetingWaitMs = 5000;
constexpr int kNetAckWaitMs = 5000;
constexpr int kNetListenBacklog = 5;

// Event "type" values of the networking event.
constexpr int32_t kNetEventConnect = 1, kNetEventDisconnect = 2, kNetEventData = 3;

int32_t Net_CreateSocket(int32_t kind);  // 0 TCP, 1 UDP; -1 when no id or socket
int32_t Net_CreateServer(int32_t kind, int32_t port, int32_t maxClients);
// TCP connect, with the handshake when handshake is true; 0 or negative.
int32_t Net_Connect(int32_t id, const char* host, int32_t port, bool handshake);
// Bytes sent (queued for a slow peer), or -1.
int32_t Net_SendPacket(int32_t id, std::span<const uint8_t> payload);
int32_t Net_SendRaw(int32_t id, std::span<const uint8_t> bytes);
int32_t Net_SendUdp(int32_t id, const char* host, int32_t port, std::span<const uint8_t> payload);
int32_t Net_SendBroadcast(int32_t id, int32_t port, std::span<const uint8_t> bytes);
std::string Net_Resolve(const char* name);
void Net_Destroy(int32_t id);
void Net_SetTimeout(int32_t id, int32_t readMs, int32_t writeMs);
bool Net_IdInUse(int32_t id);

// Where network_send_broadcast sends (default 255.255.255.255).
void Net_SetBroadcastAddress(uint32_t ip);

// The step's network pass: reads every socket, then runs the queued events in
// order. Events found while game code runs (network_connect waits for a server
// of the same game) are queued and run at the next pass.
void Net_Poll();
// Networking events delivered since the start (benchmarks, tests).
uint64_t Net_EventsDelivered();
// Frees every entry (end of the run); no events.
void Net_Shutdown();
