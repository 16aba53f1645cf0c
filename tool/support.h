// What every command of the nemb tool shares: errors that end the command with one line, owners of
// the library's buffers and handles, reading whole inputs, passphrases, option parsing, hex and
// fingerprints. Streamed inputs and all outputs are in files.h.
//
// The tool uses the library only through nemb.h, as any application would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nemb.h"

namespace nemb_tool {

using ByteView = std::span<const uint8_t>;

// Failure ends the command: main prints "nemb: <message>" and exits with status 1.
struct Failure {
  std::string message;
};

// UsageError is a mistake in the command line: main prints the message and a pointer to --help,
// and exits with status 2.
struct UsageError {
  std::string message;
};

[[noreturn]] void fail(std::string message);
[[noreturn]] void usage_error(std::string message);

// check ends the command with "<what>: <library message>" unless `code` is NEMB_OK.
void check(int32_t code, std::string_view what);

// wipe overwrites memory with zeros in a way the compiler keeps.
void wipe(void* data, size_t size);

// Bytes is a growable byte string that is overwritten with zeros whenever its storage is released
// (on growth and on destruction), for inputs that may hold secrets.
class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(ByteView view);
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  Bytes(Bytes&& other) noexcept;
  Bytes& operator=(Bytes&& other) noexcept;
  ~Bytes();

  const uint8_t* data() const { return data_; }
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ByteView view() const { return ByteView(data_, size_); }
  std::string_view text() const {
    return std::string_view(reinterpret_cast<const char*>(data_), size_);
  }
  void append(ByteView more);
  void push_back(uint8_t byte) { append(ByteView(&byte, 1)); }
  // c_str appends a NUL after the bytes (not counted in size()) and returns them as a C string.
  const char* c_str();

 private:
  void reserve(size_t capacity);
  void release();

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Buffer owns one NembBuffer filled by the library and releases (and so wipes) it.
class Buffer {
 public:
  Buffer() : buffer_(nemb_buffer_empty()) {}
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { nemb_buffer_free(&buffer_); }

  NembBuffer* out() { return &buffer_; }
  const uint8_t* data() const { return buffer_.data; }
  size_t size() const { return buffer_.len; }
  ByteView view() const { return ByteView(buffer_.data, buffer_.len); }
  std::string_view text() const {
    return std::string_view(reinterpret_cast<const char*>(buffer_.data), buffer_.len);
  }

 private:
  NembBuffer buffer_;
};

struct SecretKeyFree {
  void operator()(NembSecretKey* key) const { nemb_secret_key_free(key); }
};
struct SigningIdentityFree {
  void operator()(NembSigningIdentity* identity) const { nemb_signing_identity_free(identity); }
};
struct SpentNoncesFree {
  void operator()(NembSpentNonces* spent) const { nemb_spent_nonces_free(spent); }
};
using SecretKey = std::unique_ptr<NembSecretKey, SecretKeyFree>;
using SigningIdentity = std::unique_ptr<NembSigningIdentity, SigningIdentityFree>;
using SpentNonces = std::unique_ptr<NembSpentNonces, SpentNoncesFree>;

// ---- Inputs ----

// read_input reads a whole file, or standard input for "-", refusing more than `limit` bytes.
// `what` names the input in messages.
Bytes read_input(const std::string& path, size_t limit, std::string_view what);

// read_prefix reads at most `limit` bytes from the start of a file (or standard input for "-").
Bytes read_prefix(const std::string& path, size_t limit);

// read_fixed reads a file that must hold exactly `size` bytes.
Bytes read_fixed(const std::string& path, size_t size, std::string_view what);

// ---- Outputs ----

// write_all writes every byte to a file descriptor; false on an error.
bool write_all(int fd, ByteView data);

// print_stderr writes one line to standard error.
void print_stderr(std::string_view line);

// ---- Passphrases ----

// PassphraseSource says where passphrases come from: --passphrase-fd N or --passphrase-file FILE,
// or else the terminal (without echo).
struct PassphraseSource {
  int fd = -1;
  std::string file;
};

// read_passphrase returns the passphrase for opening `what`.
Bytes read_passphrase(const PassphraseSource& source, std::string_view what);

// read_new_passphrase returns the passphrase for a new key file; on a terminal it is asked twice
// and the two entries must match.
Bytes read_new_passphrase(const PassphraseSource& source);

// ---- Command lines ----

struct OptionDef {
  std::string_view name;  // long name without the dashes
  char short_name;        // 0 if none
  bool takes_value;
};

// The options every command that reads a passphrase accepts.
inline constexpr OptionDef kPassphraseFd{"passphrase-fd", 0, true};
inline constexpr OptionDef kPassphraseFile{"passphrase-file", 0, true};
inline constexpr OptionDef kOutput{"output", 'o', true};
inline constexpr OptionDef kForce{"force", 'f', false};
inline constexpr OptionDef kHelp{"help", 'h', false};

class Args {
 public:
  // parse reads options (--name VALUE, --name=VALUE, -x VALUE, -xVALUE, flags) and positional
  // arguments; "--" ends the options. --help is always accepted.
  Args(std::vector<std::string> argv, std::vector<OptionDef> defs);

  bool has(std::string_view name) const;
  bool help() const { return has("help"); }
  // value returns the single value of an option, or `fallback` when it is absent; an option
  // given twice is a usage error.
  std::string value(std::string_view name, const std::string& fallback = "") const;
  // required returns the value of an option that must be given.
  std::string required(std::string_view name) const;
  const std::vector<std::string>& values(std::string_view name) const;
  uint64_t number(std::string_view name, uint64_t fallback) const;
  const std::vector<std::string>& positional() const { return positional_; }
  // input returns the single positional argument, or "-" (standard input) when there is none.
  std::string input() const;
  PassphraseSource passphrase_source() const;

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> options_;
  std::vector<std::string> positional_;
};

// parse_number reads a decimal unsigned 64-bit number.
uint64_t parse_number(std::string_view text, std::string_view what);

// ---- Hex ----

std::string to_hex(ByteView bytes);
// parse_hex reads exactly `size` bytes written as 2 * size hex digits.
std::vector<uint8_t> parse_hex(std::string_view text, size_t size, std::string_view what);

// fingerprint_of returns the fingerprint the library gives a public key (a recipient key or a
// hybrid signature key), ending the command with "<what>: <library message>" if it refuses it.
std::string fingerprint_of(ByteView public_key, std::string_view what);

// looks_like_text is true when bytes are safe to show on a terminal: UTF-8 without control
// characters other than tab, line feed and carriage return.
bool looks_like_text(ByteView bytes);

}  // namespace nemb_tool
