// Producing epoch chains and epoch bindings: what verify_chain and verify_bound check. Each
// producer starts from what a verifier accepts (the chain it extends decoded and verified, the
// identity opened pinned) and refuses, with the verifier's kind where there is one, everything a
// verifier would refuse. The epoch hash, the binding's message and its signature are built here;
// no caller chooses the bytes signed under the epoch binding context.
//
// An epoch key is a recipient public key. The chain format accepts any 1216 bytes, but a key that
// nobody can encrypt to would only show up when a sender tries, so append_epoch refuses it with the
// checks that encryption makes. Its secret key is an ordinary recipient key with a fresh seed of
// its own, never one derived from the identity seed: deleting an epoch's key file then really
// ends access to what was sent to that epoch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-identity/epoch_chain.h"
#include "nemb-identity/identity_error.h"
#include "nemb-identity/replay.h"
#include "nemb-sign/hybrid_signature.h"

namespace nemb::identity {

// GrownChain is a chain with one epoch appended, in the three pieces whose concatenation is its
// canonical encoding: the outer head of the new count, the epochs of the chain it grew from
// exactly as they were encoded (a view into that chain's bytes, which were strictly decoded), and
// the new epoch.
struct GrownChain {
  Bytes head;
  ByteView epochs;
  Bytes epoch;

  size_t size() const { return head.size() + epochs.size() + epoch.size(); }
  Bytes joined() const;
};

// check_epoch_key accepts a public key exactly when encryption accepts it as a recipient key: a
// 1216-byte X-Wing public key whose ML-KEM-768 half passes the FIPS 203 modulus check and whose
// X25519 half is canonical and not of low order. Anything else is EpochKeyRefused carrying
// `position`, the epoch the key is (or would be) in.
[[nodiscard]] Status<IdentityError> check_epoch_key(ByteView public_key, uint64_t position);

// append_epoch returns `encoded` with epoch n appended: its index n, `public_key` and its epoch
// hash over the hash of epoch n-1. An empty input (no bytes at all, or the empty array 0x80)
// starts a new chain with epoch 0. In this order:
//   1. the chain must decode (MalformedChain, TooManyEpochs) and verify (EpochIndexMismatch,
//      EpochKeyLength, EpochHashMismatch);
//   2. the key must pass check_epoch_key (EpochKeyRefused at position n);
//   3. a chain of 1,000,000 epochs has no room for another (TooManyEpochs carrying 1,000,001);
//   4. the new chain may not pass 16 MiB (ChainTooLarge carrying the size it would have).
[[nodiscard]] Result<GrownChain, IdentityError> append_epoch(ByteView encoded,
                                                             FixedView<kEpochKeySize> public_key);

// create_epoch_binding returns the 3509-byte binding, signed by `device`, of the end of the
// chain `encoded` to the opened identity: its identity id, its head as the log point, the last
// epoch's hash and the number of epochs. In this order: the chain must decode (MalformedChain,
// TooManyEpochs; no bytes at all are malformed, as verifiers find them), verify (its own kinds)
// and hold at least one epoch (EmptyChain); `device` must be trusted after the log's last entry
// (UntrustedEpochSigner). What it returns passes verify_bound with the same identity and chain.
[[nodiscard]] Result<Bytes, IdentityError> create_epoch_binding(
    const OpenedIdentity& identity, ByteView encoded, const sign::HybridSigningKey& device);

}  // namespace nemb::identity
