// Asynchronous events: the request queue that HTTP transfers, image downloads
// and dialogs complete through, the event maps handed to game code in
// async_load, and the dispatch that runs the events at the step's fixed point.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Event subtypes of event type 7 ("other").
constexpr int32_t kAsyncImageLoaded = 60;
constexpr int32_t kAsyncHttp = 62;
constexpr int32_t kAsyncDialog = 63;
constexpr int32_t kAsyncNetworking = 68;
constexpr int32_t kEventTypeOther = 7;

// Request states that matter to the queue.
constexpr int32_t kRequestPending = 1;
constexpr int32_t kRequestComplete = 7;

// One pending asynchronous request. Producers derive from it (or fill the
// callbacks); the queue owns it from AsyncQueue_Add until its event has run.
struct AsyncRequest {
  virtual ~AsyncRequest() = default;
  bool active = true;
  int32_t state = kRequestPending;
  int32_t id = 0;  // from the global request counter
  // Builds the event map (its id into *map) and returns the event subtype.
  std::function<int32_t(AsyncRequest&, int32_t* map)> complete;
  // Runs after the event, before the request is destroyed.
  std::function<void(AsyncRequest&)> release;
};

// The next request id (a counter from 0, one per request).
int32_t Async_NextRequestId();
// Enters the request at the head of the queue; returns it.
AsyncRequest* AsyncQueue_Add(std::unique_ptr<AsyncRequest> request);
// The requests from the head (newest) to the tail.
std::vector<AsyncRequest*> AsyncQueue_Requests();
size_t AsyncQueue_Size();
// Unlinks and destroys a request without its event.
void AsyncQueue_Remove(AsyncRequest* request);

// A new map (of the data structures) holding the pairs; its id.
using AsyncValue = std::variant<double, std::string>;
int32_t MakeAsyncMap(std::initializer_list<std::pair<const char*, AsyncValue>> pairs);

// async_load: -1 outside asynchronous events.
int32_t Async_Load();
void Async_SetLoad(int32_t map);
void Async_BindVariables();

// Runs (type 7, subtype) for every instance of every object having it: per
// object in list order, instances in creation order. skipNew leaves out
// instances made after the dispatch began.
void Async_PerformEvent(int32_t subtype, bool skipNew);

// Polled at the start of every asynchronous dispatch (the HTTP workers).
void Async_SetPoller(std::function<void()> poll);
// The step's asynchronous dispatch: completes every request in state 7, newest
// first, each with its event.
void Async_Dispatch();
// Drops every request without an event (end of the run, tests).
void Async_Clear();
