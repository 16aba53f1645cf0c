// Reading arbitrary verifier key texts: a text that parses names a valid key of its type, and
// writing name, type and key out again gives exactly the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nemb-base/fault.h"
#include "nemb-crypto/wrap/ed25519.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-transparency/checkpoint_signer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace tr = nemb::transparency;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto key = tr::parse_verifier_key(text);
  if (!key) {
    nemb::check(key.error().kind == tr::TransparencyErrorKind::MalformedVerifierKey,
                "a verifier key fails only as malformed");
    return 0;
  }
  nemb::check(key->public_key.size() == (key->type == tr::NoteKeyType::Ed25519
                                             ? nemb::crypto::kEd25519PublicKeySize
                                             : nemb::sign::kHybridPublicKeySize),
              "a parsed key has its type's size");
  nemb::check(tr::encode_verifier_key(key->name, key->type, key->public_key) == text,
              "a parsed verifier key re-encodes to its text");
  return 0;
}
