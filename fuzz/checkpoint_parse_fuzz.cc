// Parsing arbitrary checkpoint texts, up to the point where signatures would be checked: a text
// that parses as a note or as a whole checkpoint must re-encode to exactly itself, and a parsed
// body must re-encode to the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nemb-base/fault.h"
#include "nemb-transparency/checkpoint.h"
#include "nemb-transparency/signed_note.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace tr = nemb::transparency;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto note = tr::parse_note(text);
  if (note) {
    nemb::check(tr::encode_note(*note) == text, "a parsed note re-encodes to its text");
    nemb::check(!note->signatures.empty() && note->signatures.size() <= tr::kMaxSignatureLines,
                "a parsed note has 1 to 32 signature lines");
  }

  const auto parsed = tr::parse_signed_checkpoint(text);
  nemb::check(!parsed || note.ok(), "a checkpoint text is a note");
  if (parsed) {
    nemb::check(tr::encode_checkpoint_body(parsed->checkpoint) == parsed->note.body,
                "a parsed checkpoint body re-encodes to the body");
    nemb::check(tr::is_valid_key_name(parsed->checkpoint.origin), "the origin is a key name");
  }
  return 0;
}
