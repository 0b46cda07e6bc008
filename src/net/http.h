// HTTP requests of game code (and of image downloads): each runs on a worker
// thread, at most kHttpMaxWorkers at once (the rest wait in order), and
// completes through the asynchronous queue at the step's dispatch point.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/async.h"
#include "net/http_headers.h"
#include "platform/http/http_client.h"

constexpr int kHttpMaxWorkers = 8;
// A request body longer than this is refused (the request is not made).
constexpr size_t kHttpMaxRequestBody = size_t{32} << 20;

// Request states besides those of the queue.
constexpr int32_t kHttpWaitingPost = 8, kHttpWaitingOther = 9;

struct HttpRequest : AsyncRequest {
  ~HttpRequest() override;
  std::string url;
  int32_t kind = 0;  // 0 GET, 1 POST, 2 any other method
  HttpTransfer transfer;
  HttpWorker worker;
  int32_t headersMap = -1;  // made at completion; destroyed with the request
  const void* headersMapObject = nullptr;  // the map itself, should game code free the id first

  // What arrived (valid in the completion): the body with its counted zero.
  HttpReceived Received() const;
  // The response headers as a new map (kept by the request); its id.
  int32_t MakeHeadersMap();
};

using HttpCompletion = std::function<int32_t(HttpRequest&, int32_t* map)>;
using HttpRelease = std::function<void(HttpRequest&)>;

// Starts a request (or queues it behind busy workers). The id of the request,
// or -1 when it was dropped (a worker thread could not be made).
int32_t HttpGetAsync(const std::string& url, HttpCompletion complete, HttpRelease release = {});
int32_t HttpPostAsync(const std::string& url, const std::string& body, HttpCompletion complete,
                      HttpRelease release = {});
int32_t HttpRequestAsync(const std::string& url, const std::string& method, const std::string& headerText,
                         const std::optional<std::string>& body, HttpCompletion complete, HttpRelease release = {});
// Notes the workers that ended (their requests become complete) and starts
// waiting requests; returns the number still running.
int HttpPollWorkers();
// Stops every transfer and forgets them (end of the run).
void Http_Shutdown();

// The completion of http_get and http_post_string: the 6-key map, subtype 62.
int32_t Http_TextCompletion(HttpRequest& r, int32_t* map);
// Whether a URL is one a request is made for ("http://" or "https://", exact case).
bool Http_IsRequestUrl(const char* url);

// An image download for sprite_add / background_add: done(bytes, size) runs on
// the game thread with the body of a status-200 response (null otherwise), then
// the image-loaded event (subtype 60) with "filename", "id", "http_status" and
// "status". The request id, or -1.
int32_t Http_FetchImage(const std::string& url, int32_t index,
                        std::function<void(const uint8_t*, size_t)> done);
