// Poly1305 (RFC 8439, Section 2.5) over input given in pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "nemb-base/bytes.h"
#include "nemb-base/secret.h"

namespace nemb::crypto {

constexpr size_t kPoly1305KeySize = 32;
constexpr size_t kPoly1305TagSize = 16;

// Poly1305 computes the tag of a message under a 32-byte key r ‖ s. Used as a one-time
// authenticator its key must never serve two messages whose tags are published; kept secret and
// never published, the tags of one key tell equal messages from different ones except with
// probability about 8 · ⌈length / 16⌉ / 2^106 for a pair chosen without knowledge of the key
// (the polynomial of the difference has at most that many roots). The key's copy inside the
// state is wiped when the object is destroyed.
class Poly1305 {
 public:
  explicit Poly1305(FixedView<kPoly1305KeySize> key);
  ~Poly1305();
  Poly1305(const Poly1305&) = delete;
  Poly1305& operator=(const Poly1305&) = delete;
  void update(ByteView input);
  // finish returns the tag in wiping storage; the object must not be used afterwards.
  SecretArray<kPoly1305TagSize> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nemb::crypto
