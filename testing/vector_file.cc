#include "testing/vector_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "testing/hex.h"

#ifndef NEMB_VECTOR_DIR
#error "NEMB_VECTOR_DIR must be defined by the build"
#endif

namespace nemb::test {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

VectorCase::~VectorCase() {
  for (const auto& [name, field] : fields_) {
    if (!field.used) {
      ADD_FAILURE() << where() << ": field '" << name << "' was never read";
    }
  }
}

std::string VectorCase::where() const { return file_ + ":" + std::to_string(line_); }

bool VectorCase::has(std::string_view name) const { return fields_.find(name) != fields_.end(); }

const std::string* VectorCase::raw(std::string_view name) {
  const auto it = fields_.find(name);
  if (it == fields_.end()) {
    ADD_FAILURE() << where() << ": no field '" << name << "'";
    return nullptr;
  }
  it->second.used = true;
  return &it->second.value;
}

Bytes VectorCase::bytes(std::string_view name) {
  const std::string* v = raw(name);
  if (v == nullptr) {
    return {};
  }
  Bytes out;
  if (v->size() % 2 != 0) {
    ADD_FAILURE() << where() << ": odd-length hex in '" << name << "'";
    return out;
  }
  out.reserve(v->size() / 2);
  for (size_t i = 0; i < v->size(); i += 2) {
    const int hi = hex_digit((*v)[i]);
    const int lo = hex_digit((*v)[i + 1]);
    if (hi < 0 || lo < 0) {
      ADD_FAILURE() << where() << ": bad hex in '" << name << "'";
      return {};
    }
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string VectorCase::text(std::string_view name) {
  const std::string* v = raw(name);
  if (v == nullptr) {
    return {};
  }
  if (v->size() < 2 || v->front() != '"' || v->back() != '"') {
    ADD_FAILURE() << where() << ": '" << name << "' is not a quoted text";
    return {};
  }
  std::string out;
  for (size_t i = 1; i + 1 < v->size(); ++i) {
    const char c = (*v)[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i + 2 >= v->size()) {
      ADD_FAILURE() << where() << ": dangling escape in '" << name << "'";
      return {};
    }
    const char e = (*v)[++i];
    switch (e) {
      case '\\':
      case '"':
        out.push_back(e);
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'x': {
        if (i + 3 >= v->size()) {
          ADD_FAILURE() << where() << ": short \\x escape in '" << name << "'";
          return {};
        }
        const int hi = hex_digit((*v)[i + 1]);
        const int lo = hex_digit((*v)[i + 2]);
        if (hi < 0 || lo < 0) {
          ADD_FAILURE() << where() << ": bad \\x escape in '" << name << "'";
          return {};
        }
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        break;
      }
      default:
        ADD_FAILURE() << where() << ": unknown escape in '" << name << "'";
        return {};
    }
  }
  return out;
}

uint64_t VectorCase::u64(std::string_view name) {
  const std::string* v = raw(name);
  if (v == nullptr) {
    return 0;
  }
  if (v->empty() || v->size() > 20) {
    ADD_FAILURE() << where() << ": '" << name << "' is not a decimal integer";
    return 0;
  }
  uint64_t out = 0;
  for (const char c : *v) {
    uint64_t next = 0;
    if (c < '0' || c > '9' || __builtin_mul_overflow(out, 10u, &next) ||
        __builtin_add_overflow(next, static_cast<uint64_t>(c - '0'), &out)) {
      ADD_FAILURE() << where() << ": '" << name << "' is not a decimal integer";
      return 0;
    }
  }
  return out;
}

std::string VectorCase::word(std::string_view name) {
  const std::string* v = raw(name);
  return v == nullptr ? std::string() : *v;
}

void VectorCase::ignore(std::initializer_list<std::string_view> names) {
  for (const auto name : names) {
    const auto it = fields_.find(name);
    if (it != fields_.end()) {
      it->second.used = true;
    }
  }
}

void VectorCase::skip() {
  for (auto& [name, field] : fields_) {
    field.used = true;
  }
}

void VectorCase::add(std::string name, std::string value) {
  if (fields_.find(name) != fields_.end()) {
    ADD_FAILURE() << where() << ": field '" << name << "' given twice";
  }
  fields_[std::move(name)] = Field{std::move(value), false};
}

std::vector<VectorCase> parse_vectors(std::string_view text, const std::string& file) {
  std::vector<VectorCase> cases;
  std::vector<std::pair<std::string, std::string>> attributes;
  bool in_case = false;
  size_t line_number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    line = trim(line);
    if (line.empty()) {
      in_case = false;
      continue;
    }
    if (line.front() == '#') {
      continue;
    }
    const bool attribute = line.front() == '[';
    if (attribute) {
      if (line.back() != ']') {
        ADD_FAILURE() << file << ":" << line_number << ": unterminated attribute line";
        continue;
      }
      line = line.substr(1, line.size() - 2);
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      ADD_FAILURE() << file << ":" << line_number << ": line without '='";
      continue;
    }
    std::string name(trim(line.substr(0, eq)));
    std::string value(trim(line.substr(eq + 1)));
    if (attribute) {
      attributes.emplace_back(std::move(name), std::move(value));
      in_case = false;
      continue;
    }
    if (!in_case) {
      cases.emplace_back(file, line_number);
      for (const auto& [n, v] : attributes) {
        cases.back().add(n, v);
      }
      in_case = true;
    }
    cases.back().add(std::move(name), std::move(value));
  }
  return cases;
}

std::string vector_dir() { return NEMB_VECTOR_DIR; }

bool vectors_available() {
  struct stat st {};
  return stat(NEMB_VECTOR_DIR, &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<VectorCase> read_vectors(const std::string& file) {
  const std::string path = vector_dir() + "/" + file;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot open vector file " << path;
    return {};
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  return parse_vectors(buffer.str(), file);
}

}  // namespace nemb::test
