// Reader for the known-answer vector files: `#` comments, records of `name = value` lines
// separated by blank lines, values in lowercase hex, decimal, "quoted text" or a bare keyword.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "nemb-base/bytes.h"

namespace nemb::test {

// VectorCase is one record. Reading a name it lacks is a test failure naming the record; so is,
// when the case is destroyed, a name that was never read, ignored or skipped (it catches typos).
class VectorCase {
 public:
  VectorCase(std::string file, size_t line) : file_(std::move(file)), line_(line) {}
  VectorCase(VectorCase&&) = default;
  VectorCase& operator=(VectorCase&&) = default;
  ~VectorCase();

  // where returns "file.txt:123", the line the record starts on.
  std::string where() const;
  bool has(std::string_view name) const;
  Bytes bytes(std::string_view name);
  std::string text(std::string_view name);  // a "quoted" value, unescaped
  uint64_t u64(std::string_view name);
  std::string word(std::string_view name);  // a bare keyword such as valid or invalid
  // ignore marks names the test does not use; skip marks every name as used.
  void ignore(std::initializer_list<std::string_view> names);
  void skip();

  void add(std::string name, std::string value);

 private:
  const std::string* raw(std::string_view name);

  std::string file_;
  size_t line_;
  struct Field {
    std::string value;
    bool used = false;
  };
  std::map<std::string, Field, std::less<>> fields_;
};

// parse_vectors parses vector text; `file` names it in messages.
std::vector<VectorCase> parse_vectors(std::string_view text, const std::string& file);

// vector_dir is the configured vector folder; vectors_available says whether it exists.
std::string vector_dir();
bool vectors_available();

// read_vectors reads a file of the vector folder. A missing file is a test failure (the folder
// exists, so the file should too).
std::vector<VectorCase> read_vectors(const std::string& file);

}  // namespace nemb::test

// NEMB_REQUIRE_VECTORS skips the current test, visibly, when the vector folder is absent.
#define NEMB_REQUIRE_VECTORS()                                                            \
  do {                                                                                    \
    if (!::nemb::test::vectors_available()) {                                             \
      GTEST_SKIP() << "known-answer vectors not found in " << ::nemb::test::vector_dir(); \
    }                                                                                     \
  } while (false)
