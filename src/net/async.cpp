/*
 * Keeps one process-wide queue of asynchronous requests that owns them, with the newest at the
 * head. Producers add requests. Once per step Async_Dispatch calls the poller and then repeatedly
 * takes the first active, complete request from the head and unlinks it. It runs the request's
 * complete callback to get an event map and subtype, publishes the map through async_load while
 * the matching "other" event runs, destroys the map, and then calls release. async_load reads -1
 * at all other times.
 */
#include "net/async.h"

#include <cstdint>
#include <limits>
#include <list>

#include "ds/ds.h"
#include "object/object.h"
#include "variable/variable.h"

namespace {

std::list<std::unique_ptr<AsyncRequest>> g_queue;  // head first
int32_t g_nextId = 0;
int32_t g_asyncLoad = -1;
std::function<void()> g_poller;

// Getter bound to the async_load variable; it cannot fail.
bool GetAsyncLoad(CInstance*, int32_t, Value* out) {
  *out = Value_Real(g_asyncLoad);
  return true;
}

// Subtypes the dispatcher raises; others complete without an event.
bool Dispatched(int32_t subtype) {
  // Accepts 60 to 64, 67 and 69 to 71; for 65, 66, 68 and anything else the map is built and freed
  // without an event.
  return (subtype >= 60 && subtype <= 64) || subtype == 67 || (subtype >= 69 && subtype <= 71);
}

}  // namespace

int32_t Async_NextRequestId() { return g_nextId++; }

AsyncRequest* AsyncQueue_Add(std::unique_ptr<AsyncRequest> request) {
  // Pushing at the front is what makes the head-first scan in Async_Dispatch complete the newest
  // request first.
  g_queue.push_front(std::move(request));
  return g_queue.front().get();
}

std::vector<AsyncRequest*> AsyncQueue_Requests() {
  std::vector<AsyncRequest*> out;
  // The raw pointers stay valid only until the request is removed, dispatched or cleared.
  for (auto& r : g_queue) out.push_back(r.get());
  return out;
}
size_t AsyncQueue_Size() { return g_queue.size(); }

void AsyncQueue_Remove(AsyncRequest* request) {
  // Destroys the matching request without calling its release callback; an unknown pointer changes
  // nothing.
  g_queue.remove_if([&](const std::unique_ptr<AsyncRequest>& r) { return r.get() == request; });
}

int32_t MakeAsyncMap(std::initializer_list<std::pair<const char*, AsyncValue>> pairs) {
  int32_t map = DsMap_Create();
  // A failed map creation returns its negative id at once, with no pairs set.
  if (map < 0) return map;
  for (const auto& [key, value] : pairs) {
    if (const double* d = std::get_if<double>(&value))
      DsMap_SetReal(map, key, *d);
    else
      DsMap_SetText(map, key, std::get<std::string>(value));
  }
  return map;
}

int32_t Async_Load() { return g_asyncLoad; }
void Async_SetLoad(int32_t map) { g_asyncLoad = map; }
void Async_BindVariables() { Variable_BindBuiltin("async_load", GetAsyncLoad, nullptr); }

void Async_PerformEvent(int32_t subtype, bool skipNew) {
  // With skipNew a fresh stamp is taken, so instances created by the events themselves are
  // skipped; otherwise the largest stamp admits every instance.
  int64_t stamp = skipNew ? Event_AdvanceStamp() : std::numeric_limits<int64_t>::max();
  // The subtype travels through the void* context because the lambda captures nothing.
  Event_WalkList(kEventTypeOther, subtype, stamp,
                 [](CInstance* inst, void* c) { PerformEvent(inst, inst, kEventTypeOther, *static_cast<int32_t*>(c)); },
                 &subtype);
}

void Async_SetPoller(std::function<void()> poll) { g_poller = std::move(poll); }

void Async_Dispatch() {
  if (g_poller) g_poller();
  for (;;) {
    // The scan restarts from the head after every request, because the event and callbacks may add
    // or remove requests and so invalidate any saved iterator.
    auto it = g_queue.begin();
    while (it != g_queue.end() && !((*it)->active && (*it)->state == kRequestComplete)) ++it;
    if (it == g_queue.end()) return;
    // The request is moved out before it is erased, so it outlives the list node through its
    // callbacks, and an AsyncQueue_Remove from inside the event cannot find it.
    std::unique_ptr<AsyncRequest> request = std::move(*it);
    g_queue.erase(it);
    g_asyncLoad = -1;
    int32_t map = -1;
    // A request without a complete callback yields subtype -1 and raises no event.
    int32_t subtype = request->complete ? request->complete(*request, &map) : -1;
    g_asyncLoad = map;
    // Game code may destroy the map itself, and its id may then name a new map.
    const CDS_Map* made = map >= 0 ? Ds_GetMap(map) : nullptr;
    if (subtype >= 60 && Dispatched(subtype)) Async_PerformEvent(subtype, true);
    // The map is destroyed only when its id still names the same map object, so a map the game
    // destroyed, or a new map that reused the id, is left alone.
    if (made && Ds_GetMap(map) == made) DsMap_Destroy(map);
    g_asyncLoad = -1;
    // release runs with async_load already reset; the request is destroyed when the loop iteration
    // ends.
    if (request->release) request->release(*request);
  }
}

void Async_Clear() {
  // Destroys every request without calling complete or release.
  g_queue.clear();
  g_asyncLoad = -1;
}
