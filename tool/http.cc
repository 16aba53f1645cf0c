#include "http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <type_traits>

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

// Curl holds libcurl's functions, looked up when the first HTTP client is made. libcurl brings some
// thirty libraries with it (TLS, Kerberos, LDAP, IDN ...); mapped into every run of the tool, they
// took longer to load than most commands take to run. They are loaded only by a command that reads
// over HTTP.
struct Curl {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// The name under which libcurl's ABI, the one its headers describe, is installed.
constexpr const char* kCurlLibrary = "libcurl.so.4";

// curl_library loads libcurl once; a failure to load it ends the command.
const Curl& curl_library() {
  static const Curl kCurl = [] {
    void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      fail(std::string("cannot start HTTP: ") + dlerror());
    }
    const auto find = [library](auto& function, const char* name) {
      void* symbol = dlsym(library, name);
      if (symbol == nullptr) {
        fail(std::string("cannot start HTTP: ") + kCurlLibrary + " has no " + name);
      }
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
    };
    Curl curl{};
    find(curl.global_init, "curl_global_init");
    find(curl.easy_strerror, "curl_easy_strerror");
    find(curl.easy_init, "curl_easy_init");
    find(curl.easy_setopt, "curl_easy_setopt");
    find(curl.easy_perform, "curl_easy_perform");
    find(curl.easy_getinfo, "curl_easy_getinfo");
    find(curl.easy_cleanup, "curl_easy_cleanup");
    find(curl.slist_append, "curl_slist_append");
    find(curl.slist_free_all, "curl_slist_free_all");
    return curl;
  }();
  return kCurl;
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
  const Curl& lib = curl_library();
  // libcurl's global set-up is not thread-safe; the tool runs on one thread, and this runs once.
  static std::once_flag initialised;
  static CURLcode initialisation = CURLE_OK;
  std::call_once(initialised, [&lib] { initialisation = lib.global_init(CURL_GLOBAL_DEFAULT); });
  if (initialisation != CURLE_OK) {
    fail(std::string("cannot start HTTP: ") + lib.easy_strerror(initialisation));
  }
  handle_->curl = lib.easy_init();
  if (handle_->curl == nullptr) {
    fail("cannot start HTTP: out of memory");
  }
  CURL* curl = handle_->curl;
  static const std::string agent = std::string("nemb/") + nemb_version();
  // A checkpoint is asked for fresh: the one file of a log that changes.
  handle_->fresh_headers = lib.slist_append(nullptr, "Cache-Control: no-cache");
  if (handle_->fresh_headers == nullptr) {
    fail("cannot start HTTP: out of memory");
  }
  lib.easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // An empty string offers every encoding this libcurl decodes.
  lib.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that sends less than a byte a second for a minute is given up on.
  lib.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  lib.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, take);
}

HttpClient::~HttpClient() {
  const Curl& lib = curl_library();
  lib.easy_cleanup(handle_->curl);
  lib.slist_free_all(handle_->fresh_headers);
}

std::string HttpClient::get(const std::string& url, uint8_t* buf, size_t capacity, size_t* got,
                            bool fresh) {
  const Curl& lib = curl_library();
  CURL* curl = handle_->curl;
  Sink sink{buf, capacity, 0, false};
  char error[CURL_ERROR_SIZE] = {};
  lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  lib.easy_setopt(curl, CURLOPT_HTTPHEADER, fresh ? handle_->fresh_headers : nullptr);
  const CURLcode code = lib.easy_perform(curl);
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  if (sink.too_long) {
    return "longer than " + std::to_string(capacity) + " bytes";
  }
  if (code != CURLE_OK) {
    return error[0] != '\0' ? std::string(error) : std::string(lib.easy_strerror(code));
  }
  long status = 0;
  lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    return "HTTP status " + std::to_string(status);
  }
  *got = sink.got;
  return "";
}

}  // namespace nemb_tool
