// Strict UTF-8 validation for text that crosses a trust boundary (C string arguments, CBOR text
// strings).
#pragma once

#include "nemb-base/bytes.h"

namespace nemb {

// is_valid_utf8 reports whether `text` is well-formed UTF-8 as defined by RFC 3629 Section 4 and
// the Unicode Standard, Table 3-7: no overlong forms, no UTF-16 surrogates (U+D800 to U+DFFF),
// nothing above U+10FFFF, and no truncated sequence at the end. NUL bytes are valid. The empty
// text is valid.
[[nodiscard]] bool is_valid_utf8(ByteView text) noexcept;

}  // namespace nemb
