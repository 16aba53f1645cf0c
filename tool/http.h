// Reading files over HTTP and HTTPS, for the commands that read a transparency log from a web
// server. The only file of the tool that uses libcurl.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nemb_tool {

// is_url is true for an argument that names an http:// or https:// address (in any letter case
// of the scheme) rather than a file.
bool is_url(std::string_view argument);

// HttpClient fetches whole files with GET, one at a time, over one connection where the server
// keeps it open. It follows up to five redirects (to http and https only), accepts compressed
// answers (gzip, deflate) and gives back the decoded bytes. Nothing it fetches is kept beyond the
// call: there is no cache, so every file is read from the server each time it is asked for.
class HttpClient {
 public:
  HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // get fetches `url` into `buf` and sets *got to its length. A file longer than `capacity` is
  // refused once its first byte past `capacity` arrives, so that a server cannot make the tool
  // read without end. With `fresh`, caches on the way are asked not to answer from what they
  // kept (for a file that changes, such as a log's checkpoint). Returns an empty string on
  // success, else what went wrong, as a clause ("HTTP status 404", "longer than 8192 bytes",
  // "Could not resolve host: example.com").
  std::string get(const std::string& url, uint8_t* buf, size_t capacity, size_t* got, bool fresh);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace nemb_tool
