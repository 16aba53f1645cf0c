// Questions the tool asks the library about a file without the keys the file belongs with: is
// this a well-formed identity log or checkpoint, which identity does a log name, does it hold a
// recovery. Each answer comes from the verifying exports, run against a key that signs nothing.
#pragma once

#include <optional>
#include <vector>

#include "bytes.h"

namespace nemb_tool {

// throwaway_signature_key is a valid signature public key that signs nothing anyone checks. The
// verifying exports decide whether their input has its canonical form before they look at a
// signature, so a check against this key tells a well-formed log or checkpoint from anything
// else: NEMB_ERR_MALFORMED for anything else.
const Bytes& throwaway_signature_key();

// identity_id_of returns the identity id of an identity log, the link hash of its first entry,
// or nothing when the log does not begin with a valid Create entry. The first entry is located by
// its CBOR heads alone; the library then replays it as a log of its own, which checks its
// signature and link hash, and the id is the head it reports.
std::optional<std::vector<uint8_t>> identity_id_of(ByteView log);

// log_has_recovery is true when a log that verified against `recovery_key` has a Recover entry,
// and so was checked against that key: the library looks at the recovery key only on Recover
// entries, so a log without one verifies against any valid key, the throwaway key included.
bool log_has_recovery(ByteView log, ByteView recovery_key);

}  // namespace nemb_tool
