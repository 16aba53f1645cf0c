// Questions the tool asks the library about a file without the keys the file belongs with: is
// this a well-formed checkpoint, does an identity log hold a recovery. Each answer comes from the
// verifying exports, run against a key that signs nothing.
#pragma once

#include "bytes.h"

namespace nemb_tool {

// throwaway_signature_key is a valid signature public key that signs nothing anyone checks (its
// seed is fixed, so it proves nothing either). The verifying exports decide whether their input
// has its canonical form before they look at a signature, so a check against this key tells a
// well-formed checkpoint from anything else: NEMB_ERR_MALFORMED for anything else. A decryption
// that expects it as the sender refuses any other signer, and names that signer.
const Bytes& throwaway_signature_key();

// log_has_recovery is true when a log that verified against `recovery_key` has a Recover entry,
// and so was checked against that key: the library looks at the recovery key only on Recover
// entries, so a log without one verifies against any valid key, the throwaway key included.
bool log_has_recovery(ByteView log, ByteView recovery_key);

}  // namespace nemb_tool
