#include "http.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "nemb.h"

#include "failure.h"

namespace nemb_tool {

namespace {

bool starts_without_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) {
      return false;
    }
  }
  return true;
}

// Sink is where one transfer's bytes go: the caller's buffer, up to its capacity.
struct Sink {
  uint8_t* buf;
  size_t capacity;
  size_t got;
  bool too_long;
};

// take is libcurl's write callback. Returning less than it was given ends the transfer, which is
// how a file longer than the buffer is cut off at its first byte too many.
size_t take(char* data, size_t size, size_t count, void* context) {
  auto& sink = *static_cast<Sink*>(context);
  const size_t length = size * count;
  if (length > sink.capacity - sink.got) {
    sink.too_long = true;
    return 0;
  }
  std::memcpy(sink.buf + sink.got, data, length);
  sink.got += length;
  return length;
}

}  // namespace

bool is_url(std::string_view argument) {
  return starts_without_case(argument, "http://") || starts_without_case(argument, "https://");
}

struct HttpClient::Handle {
  CURL* curl = nullptr;
  curl_slist* fresh_headers = nullptr;
};

HttpClient::HttpClient() : handle_(std::make_unique<Handle>()) {
  // libcurl's global set-up is not thread-safe; the tool runs on one thread, and this runs once.
  static std::once_flag initialised;
  static CURLcode initialisation = CURLE_OK;
  std::call_once(initialised, [] { initialisation = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (initialisation != CURLE_OK) {
    fail(std::string("cannot start HTTP: ") + curl_easy_strerror(initialisation));
  }
  handle_->curl = curl_easy_init();
  if (handle_->curl == nullptr) {
    fail("cannot start HTTP: out of memory");
  }
  CURL* curl = handle_->curl;
  static const std::string agent = std::string("nemb/") + nemb_version();
  // A checkpoint is asked for fresh: the one file of a log that changes.
  handle_->fresh_headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  if (handle_->fresh_headers == nullptr) {
    fail("cannot start HTTP: out of memory");
  }
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // An empty string offers every encoding this libcurl decodes.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that sends less than a byte a second for a minute is given up on.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take);
}

HttpClient::~HttpClient() {
  curl_easy_cleanup(handle_->curl);
  curl_slist_free_all(handle_->fresh_headers);
}

std::string HttpClient::get(const std::string& url, uint8_t* buf, size_t capacity, size_t* got,
                            bool fresh) {
  CURL* curl = handle_->curl;
  Sink sink{buf, capacity, 0, false};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fresh ? handle_->fresh_headers : nullptr);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  if (sink.too_long) {
    return "longer than " + std::to_string(capacity) + " bytes";
  }
  if (code != CURLE_OK) {
    return error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code));
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    return "HTTP status " + std::to_string(status);
  }
  *got = sink.got;
  return "";
}

}  // namespace nemb_tool
