/*
 * Runs one HTTP or HTTPS request through a libcurl easy handle, feeding its header and body
 * callbacks into the transfer's HttpResponseAccumulator, which enforces the size caps.
 * Http_Perform sets up the handle from an HttpTransfer, performs it on the calling thread and
 * writes status, length, completion and error back into that same transfer. HttpWorker runs
 * Http_Perform on a thread of its own and shares the done and cancel flags with it through shared
 * pointers. Http_GlobalInit comes first, and Join or CancelAndJoin must follow a Start before the
 * next Start.
 */
#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "platform/http/http_client.h"

bool HttpResponseAccumulator::HeaderLine(const char* data, size_t size) {
  // A status line starts the header block of a new response (after a redirect
  // or an interim 1xx answer).
  if (size >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    headers.clear();
    sawStatusLine = true;
  }
  // The check comes after the reset, so each response gets the whole budget. With 65,530 bytes
  // held and a 10-byte line, the total is 65,540, which is over 65,536, so the line is refused.
  if (headers.size() + size > maxHeaders_) {
    tooLarge = true;
    return false;
  }
  headers.append(data, size);
  return true;
}

bool HttpResponseAccumulator::Body(const char* data, size_t size) {
  // Subtracting avoids wrapping on size plus length. body.size() never passes maxBody_, because it
  // only grows through this check.
  if (size > maxBody_ - body.size()) {
    tooLarge = true;
    return false;
  }
  body.insert(body.end(), data, data + size);
  return true;
}

namespace {

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  size_t n = size * count;
  // Returning anything other than n makes libcurl abort with a write error, which is how a passed
  // limit stops the transfer.
  return t->response.HeaderLine(data, n) ? n : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  size_t n = size * count;
  return t->response.Body(data, n) ? n : 0;
}

// A nonzero return aborts the transfer. A null cancel pointer never cancels.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel && cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

bool Http_GlobalInit() {
  static std::once_flag once;
  static bool ok = false;
  // Concurrent first calls initialise only once. Later calls return the stored result, a failure
  // included, without retrying.
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

void Http_Perform(HttpTransfer& t, const std::atomic<bool>* cancel) {
  CURL* c = curl_easy_init();
  if (!c) {
    t.error = "InternetOpen: the HTTP client could not be started";
    return;
  }
  // libcurl writes into this buffer during curl_easy_perform, so it must live until cleanup.
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kHttpMaxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, t.userAgent.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kHttpConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kHttpStallSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kHttpStallBytesPerSecond);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kHttpTotalTimeoutSeconds);
  // Lets libcurl refuse a body whose announced length is over the cap. The accumulator still
  // catches bodies sent without a length.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kHttpMaxBody));
  // Nothing cached or reused between requests.
  curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));

  curl_slist* headers = nullptr;
  // Header lines as given; curl wants them without line ends.
  size_t start = 0;
  while (start < t.headerText.size()) {
    size_t end = t.headerText.find_first_of("\r\n", start);
    if (end == std::string::npos) end = t.headerText.size();
    if (end > start) headers = curl_slist_append(headers, t.headerText.substr(start, end - start).c_str());
    // A "\r\n" pair leaves an empty piece between its two characters, which the end > start test
    // skips.
    start = end + 1;
  }
  if (t.method == "POST" && t.headerText.find("Content-Type:") == std::string::npos)
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
  // The empty value removes the header that libcurl would otherwise add for request bodies.
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  if (t.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (t.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, t.method.c_str());
  }
  if (t.hasBody) {
    // libcurl does not copy POSTFIELDS, so bodyText must stay unchanged until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, t.bodyText.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.bodyText.size()));
  }

  CURLcode rc = curl_easy_perform(c);
  long code = 0;
  // Read even on failure, so a redirect or error page still reports its code.
  if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK) t.status = code;
  curl_off_t length = -1;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    t.contentLength = length;
  t.completed = rc == CURLE_OK;
  if (rc != CURLE_OK) {
    // A limit flagged by a callback comes before libcurl's own text. Otherwise the prefix tells
    // apart failures after a status line arrived and those before.
    if (t.response.tooLarge)
      t.error = "InternetReadFile: the response is larger than the limit";
    else if (rc == CURLE_FILESIZE_EXCEEDED)
      t.error = "InternetReadFile: the response is larger than the limit", t.response.tooLarge = true;
    else
      t.error = std::string(t.response.sawStatusLine ? "InternetReadFile: " : "HttpSendRequest: ") +
                (errorText[0] ? errorText : curl_easy_strerror(rc));
    while (!t.error.empty() && (t.error.back() == '\n' || t.error.back() == '\r')) t.error.pop_back();
  }
  // libcurl uses the list during perform, so it is freed only afterwards.
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
}

struct HttpWorker::Thread {
  std::thread thread;
};

bool HttpWorker::Start(HttpTransfer* transfer) {
  if (thread_) return false;
  // The lambda holds its own copies of the flags, so they stay valid for the whole life of the
  // thread. done is reset first, so Finished() does not report the previous transfer.
  auto done = done_;
  auto cancel = cancel_;
  done->store(false);
  try {
    thread_ = new Thread{std::thread([transfer, done, cancel] {
      Http_Perform(*transfer, cancel.get());
      // Release pairs with the acquire in Finished(), making the transfer's results visible to the
      // reader.
      done->store(true, std::memory_order_release);
    })};
  } catch (...) {
    thread_ = nullptr;
    return false;
  }
  return true;
}

void HttpWorker::Join() {
  if (!thread_) return;
  if (thread_->thread.joinable()) thread_->thread.join();
  delete thread_;
  thread_ = nullptr;
}

void HttpWorker::CancelAndJoin() {
  cancel_->store(true);
  Join();
}

// Destroying a running worker blocks until libcurl sees the cancel flag.
HttpWorker::~HttpWorker() { CancelAndJoin(); }
