// HTTP and HTTPS transfers over libcurl, each on a worker thread of its own.
// A transfer only ever touches its own HttpTransfer; the game thread reads the
// results once Finished() is true. https keeps certificate and host checks on,
// redirects are followed only to http and https, and sizes are capped.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Largest response body kept; a longer one ends the transfer as failed.
constexpr size_t kHttpMaxBody = size_t{32} << 20;
// Largest block of response headers (one response); more ends the transfer.
constexpr size_t kHttpMaxHeaderBytes = size_t{64} << 10;
constexpr long kHttpMaxRedirects = 10;
constexpr long kHttpConnectTimeoutSeconds = 30;
// A transfer slower than kHttpStallBytesPerSecond for kHttpStallSeconds is dropped.
constexpr long kHttpStallSeconds = 30;
constexpr long kHttpStallBytesPerSecond = 1;
// Whole-transfer limit: nothing runs for longer.
constexpr long kHttpTotalTimeoutSeconds = 300;

// Collects one response as the client library hands it over: the header lines of
// the latest response (a redirect starts a new block) and the body, within the
// limits. Pure, so that it can be tested and fuzzed without a network.
class HttpResponseAccumulator {
 public:
  explicit HttpResponseAccumulator(size_t maxBody = kHttpMaxBody, size_t maxHeaders = kHttpMaxHeaderBytes)
      : maxBody_(maxBody), maxHeaders_(maxHeaders) {}
  // One raw header line with its line end; false when the headers are too large.
  bool HeaderLine(const char* data, size_t size);
  // A piece of the body; false when it would pass the body limit.
  bool Body(const char* data, size_t size);

  bool sawStatusLine = false;
  bool tooLarge = false;  // a limit was passed
  std::string headers;    // the raw header block of the latest response
  std::vector<uint8_t> body;

 private:
  size_t maxBody_, maxHeaders_;
};

struct HttpTransfer {
  // Set by the game thread before Start.
  std::string url;
  std::string method = "GET";
  std::string headerText;  // "Name: value\r\n" lines to send
  bool hasBody = false;
  std::string bodyText;
  std::string userAgent = "Mavrin HTTP";

  // Written by the worker only; read after Finished().
  long status = 0;         // the last response's status code, 0 when none was read
  bool completed = false;  // the body was read to its end
  int64_t contentLength = -1;
  std::string error;  // what failed, empty when nothing did
  HttpResponseAccumulator response;
};

// The client library's one-time set-up; call on the game thread before any Start.
bool Http_GlobalInit();

class HttpWorker {
 public:
  HttpWorker() = default;
  ~HttpWorker();  // cancels and joins
  HttpWorker(const HttpWorker&) = delete;
  HttpWorker& operator=(const HttpWorker&) = delete;

  // Runs the transfer on a new thread; false when the thread cannot be made.
  bool Start(HttpTransfer* transfer);
  bool Running() const { return thread_ != nullptr; }
  bool Finished() const { return done_->load(std::memory_order_acquire); }
  // Asks the transfer to stop early (it ends as failed) and waits for the thread.
  void CancelAndJoin();
  void Join();

 private:
  struct Thread;
  std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  Thread* thread_ = nullptr;
};

// The transfer itself, on the calling thread (the worker's body; tests).
void Http_Perform(HttpTransfer& t, const std::atomic<bool>* cancel);
