/*
 * Runs HTTP requests on worker threads and hands their results to the asynchronous queue. Each
 * request is owned by the queue once started; g_running holds the requests whose worker is alive,
 * and there are never more of them than kHttpMaxWorkers. The rest sit in a waiting state until
 * HttpPollWorkers, which must be called regularly, reaps finished workers, marks their requests
 * complete and starts the next waiting ones. Completions wrap game-supplied callbacks that build
 * the event map from the transfer's response.
 */
#include "net/http.h"

#include <algorithm>
#include <vector>

#include "core/console.h"
#include "ds/ds.h"

namespace {

// The requests whose worker thread is running; membership is what counts against kHttpMaxWorkers.
std::vector<HttpRequest*> g_running;

// The state is set to pending before the thread starts, and the request joins g_running only when
// the thread really started, so a failed start leaves the count unchanged.
bool StartWorker(HttpRequest* r) {
  r->state = kRequestPending;
  if (!r->worker.Start(&r->transfer)) return false;
  g_running.push_back(r);
  return true;
}

// The request is unlinked and destroyed without an event.
void Drop(HttpRequest* r) {
  OutputConsole.Output("Create Http Thread: the worker thread could not be started\n");
  AsyncQueue_Remove(r);
}

// The completion and release callbacks are wrapped so the queue can call them with its base type;
// each wrapper downcasts back to HttpRequest, which is sound because only HttpRequest objects are
// added here.
int32_t Start(std::unique_ptr<HttpRequest> owned, HttpCompletion complete, HttpRelease release) {
  Http_GlobalInit();
  HttpRequest* r = owned.get();
  r->id = Async_NextRequestId();
  r->complete = [complete = std::move(complete)](AsyncRequest& a, int32_t* map) {
    return complete(static_cast<HttpRequest&>(a), map);
  };
  if (release) r->release = [release = std::move(release)](AsyncRequest& a) { release(static_cast<HttpRequest&>(a)); };
  r->transfer.url = r->url;
  // After this the queue owns the request; r stays usable only until it is removed from the queue.
  AsyncQueue_Add(std::move(owned));
  if (static_cast<int>(g_running.size()) >= kHttpMaxWorkers) {
    // With all workers busy, kind 1 (POST) and every other kind wait in separate states;
    // HttpPollWorkers starts them later.
    r->state = r->kind == 1 ? kHttpWaitingPost : kHttpWaitingOther;
    return r->id;
  }
  // The id is copied first because Drop destroys the request, after which r->id cannot be read.
  const int32_t id = r->id;
  if (!StartWorker(r)) Drop(r);
  return id;
}

// The request that has waited longest: the last waiting one from the head.
HttpRequest* OldestWaiting() {
  HttpRequest* found = nullptr;
  for (AsyncRequest* a : AsyncQueue_Requests())
    if (a->active && (a->state == kHttpWaitingPost || a->state == kHttpWaitingOther))
      found = static_cast<HttpRequest*>(a);
  return found;
}

}  // namespace

// The worker is stopped and joined before leaving g_running, so no thread still writes into
// transfer while the members are destroyed. The headers map is destroyed only if its id still maps
// to the same object, so a map game code already freed (and whose id may now name another map) is
// left alone.
HttpRequest::~HttpRequest() {
  worker.CancelAndJoin();
  g_running.erase(std::remove(g_running.begin(), g_running.end(), this), g_running.end());
  if (headersMap >= 0 && Ds_GetMap(headersMap) == headersMapObject) DsMap_Destroy(headersMap);
}

HttpReceived HttpRequest::Received() const {
  const HttpResponseAccumulator& resp = transfer.response;
  return Http_Received(resp.body, transfer.completed, resp.sawStatusLine, transfer.status, resp.tooLarge);
}

// Without a status line there are no headers, so -1 is returned. The map is built on the first
// call only; later calls return the same id, and the destructor frees it.
int32_t HttpRequest::MakeHeadersMap() {
  if (!transfer.response.sawStatusLine) return -1;
  if (headersMap < 0) {
    headersMap = DsMap_Create();
    headersMapObject = Ds_GetMap(headersMap);
    for (const auto& [key, value] : Http_ParseHeaderBlock(transfer.response.headers))
      DsMap_SetText(headersMap, key.c_str(), value);
  }
  return headersMap;
}

bool Http_IsRequestUrl(const char* url) {
  // substr clamps to the string's length, so a URL shorter than the prefix just compares unequal.
  return url && (std::string_view(url).substr(0, 7) == "http://" || std::string_view(url).substr(0, 8) == "https://");
}

int32_t HttpGetAsync(const std::string& url, HttpCompletion complete, HttpRelease release) {
  auto r = std::make_unique<HttpRequest>();
  r->url = url;
  r->kind = 0;
  r->transfer.method = "GET";
  return Start(std::move(r), std::move(complete), std::move(release));
}

int32_t HttpPostAsync(const std::string& url, const std::string& body, HttpCompletion complete, HttpRelease release) {
  // The size check comes before anything is allocated or queued, so a refused request takes no id.
  if (body.size() > kHttpMaxRequestBody) {
    OutputConsole.Output("HttpError:the request body is larger than the limit\n");
    return -1;
  }
  auto r = std::make_unique<HttpRequest>();
  r->url = url;
  r->kind = 1;
  r->transfer.method = "POST";
  r->transfer.hasBody = true;
  r->transfer.bodyText = body;
  return Start(std::move(r), std::move(complete), std::move(release));
}

int32_t HttpRequestAsync(const std::string& url, const std::string& method, const std::string& headerText,
                         const std::optional<std::string>& body, HttpCompletion complete, HttpRelease release) {
  if (body && body->size() > kHttpMaxRequestBody) {
    OutputConsole.Output("HttpError:the request body is larger than the limit\n");
    return -1;
  }
  auto r = std::make_unique<HttpRequest>();
  r->url = url;
  r->kind = 2;
  r->transfer.method = method;
  r->transfer.headerText = headerText;
  if (body) {
    r->transfer.hasBody = true;
    r->transfer.bodyText = *body;
  }
  return Start(std::move(r), std::move(complete), std::move(release));
}

int HttpPollWorkers() {
  // Finished entries are removed by moving the last one into their slot; i is not advanced then,
  // so the moved entry is checked on the next pass.
  for (size_t i = 0; i < g_running.size();) {
    HttpRequest* r = g_running[i];
    if (!r->worker.Finished()) {
      ++i;
      continue;
    }
    r->worker.Join();
    if (!r->transfer.error.empty()) OutputConsole.Output("HttpError:%s\n", r->transfer.error.c_str());
    r->state = kRequestComplete;
    g_running[i] = g_running.back();
    g_running.pop_back();
  }
  // Freed slots are refilled at once; a failed start drops that request and the loop tries the
  // next waiting one.
  while (static_cast<int>(g_running.size()) < kHttpMaxWorkers) {
    HttpRequest* w = OldestWaiting();
    if (!w) break;
    if (!StartWorker(w)) Drop(w);
  }
  return static_cast<int>(g_running.size());
}

void Http_Shutdown() {
  for (HttpRequest* r : g_running) r->worker.CancelAndJoin();
  g_running.clear();
}

int32_t Http_TextCompletion(HttpRequest& r, int32_t* map) {
  HttpReceived got = r.Received();
  *map = MakeAsyncMap({{"id", static_cast<double>(r.id)},
                       {"url", r.url},
                       {"result", Http_ResultText(got.bytes)},
                       {"http_status", static_cast<double>(got.httpStatus)},
                       {"response_headers", static_cast<double>(r.MakeHeadersMap())},
                       {"status", static_cast<double>(got.status)}});
  return kAsyncHttp;
}

int32_t Http_FetchImage(const std::string& url, int32_t index, std::function<void(const uint8_t*, size_t)> done) {
  return HttpGetAsync(url, [url, index, done = std::move(done)](HttpRequest& r, int32_t* map) {
    HttpReceived got = r.Received();
    const std::vector<uint8_t>& body = r.transfer.response.body;
    // The raw response body is passed, not got.bytes, so done never sees the counted terminating
    // zero; any non-200 status, an empty or oversized body yields (null, 0).
    const bool usable = got.httpStatus == 200 && got.status == 0 && !body.empty() && !r.transfer.response.tooLarge;
    if (done) done(usable ? body.data() : nullptr, usable ? body.size() : 0);
    *map = MakeAsyncMap({{"filename", url},
                         {"id", static_cast<double>(index)},
                         {"http_status", static_cast<double>(got.httpStatus)},
                         {"status", static_cast<double>(got.status)}});
    return kAsyncImageLoaded;
  });
}
