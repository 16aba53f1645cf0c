// Exports of the transparency family: Merkle inclusion and consistency proofs.
#include <cstdint>

#include "nemb.h"

#include "nemb-base/bytes.h"
#include "nemb-ffi/arguments.h"
#include "nemb-ffi/guard.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-transparency/merkle_proof.h"

using nemb::ffi::ArgumentChecks;
using nemb::transparency::Hash;
using nemb::transparency::kHashSize;
using nemb::transparency::kMaxProofSize;
using nemb::transparency::ProofHashes;

namespace {

Hash hash_of(nemb::ByteView checked) {
  return nemb::to_array(nemb::ffi::fixed_view<kHashSize>(checked));
}

}  // namespace

extern "C" int32_t nemb_transparency_verify_inclusion(const uint8_t* leaf_hash,
                                                      size_t leaf_hash_len, uint64_t leaf_index,
                                                      uint64_t tree_size, const uint8_t* proof,
                                                      size_t proof_len, const uint8_t* root,
                                                      size_t root_len) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const nemb::ByteView leaf = args.required_bytes(leaf_hash, leaf_hash_len);
    args.exact_size(leaf, kHashSize);
    const nemb::ByteView proof_bytes = args.bytes(proof, proof_len, kMaxProofSize);
    const nemb::ByteView expected_root = args.required_bytes(root, root_len);
    args.exact_size(expected_root, kHashSize);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    // A proof that is not whole hashes is an argument error too, decided before any hashing.
    const auto hashes = ProofHashes::from_bytes(proof_bytes);
    if (!hashes) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const auto verified = nemb::transparency::verify_inclusion(
        hashes->view(), leaf_index, tree_size, hash_of(leaf), hash_of(expected_root));
    return verified ? NEMB_OK : nemb::ffi::code_for(verified.error());
  });
}

extern "C" int32_t nemb_transparency_verify_consistency(uint64_t old_size, uint64_t new_size,
                                                        const uint8_t* proof, size_t proof_len,
                                                        const uint8_t* old_root,
                                                        size_t old_root_len,
                                                        const uint8_t* new_root,
                                                        size_t new_root_len) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const nemb::ByteView proof_bytes = args.bytes(proof, proof_len, kMaxProofSize);
    const nemb::ByteView first_root = args.required_bytes(old_root, old_root_len);
    args.exact_size(first_root, kHashSize);
    const nemb::ByteView second_root = args.required_bytes(new_root, new_root_len);
    args.exact_size(second_root, kHashSize);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const auto hashes = ProofHashes::from_bytes(proof_bytes);
    if (!hashes) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    const auto verified = nemb::transparency::verify_consistency(
        hashes->view(), old_size, new_size, hash_of(first_root), hash_of(second_root));
    return verified ? NEMB_OK : nemb::ffi::code_for(verified.error());
  });
}
