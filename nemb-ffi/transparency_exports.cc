// Exports of the transparency family: Merkle inclusion and consistency proofs, and signed
// checkpoints.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "nemb.h"

#include "nemb-base/bytes.h"
#include "nemb-ffi/arguments.h"
#include "nemb-ffi/buffer.h"
#include "nemb-ffi/guard.h"
#include "nemb-ffi/limits.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-transparency/checkpoint.h"
#include "nemb-transparency/merkle_proof.h"

using nemb::ffi::ArgumentChecks;
using nemb::ffi::OutputBuffer;
using nemb::transparency::Hash;
using nemb::transparency::kHashSize;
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
    const nemb::ByteView proof_bytes = args.bytes(proof, proof_len, nemb::ffi::kMaxProofArgument);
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
    const nemb::ByteView proof_bytes = args.bytes(proof, proof_len, nemb::ffi::kMaxProofArgument);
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

extern "C" int32_t nemb_checkpoint_verify(const uint8_t* text, size_t text_len,
                                          const char* key_name, const uint8_t* public_key,
                                          size_t public_key_len, uint64_t* out_tree_size,
                                          NembBuffer* out_root) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    ArgumentChecks args;
    const nemb::ByteView checkpoint_text =
        args.bytes(text, text_len, nemb::ffi::kMaxCheckpointArgument);
    // The key name needs only be UTF-8: a name that could never be an origin is an origin
    // mismatch, found after the text has been parsed.
    const std::string_view name = args.utf8(key_name);
    const nemb::ByteView key = args.bytes(public_key, public_key_len, nemb::ffi::kMaxKeyArgument);
    args.required(out_tree_size);
    args.required(out_root);
    if (args.failed()) {
      return NEMB_ERR_INVALID_ARGUMENT;
    }
    // Every key that does not parse, whatever its length, is "not a key": the text is not looked
    // at before the key is known.
    const auto verifying_key = nemb::sign::parse_verifying_key(key);
    if (!verifying_key) {
      return nemb::ffi::code_for(verifying_key.error());
    }
    const auto checkpoint =
        nemb::transparency::verify_checkpoint(nemb::as_text(checkpoint_text), name, *verifying_key);
    if (!checkpoint) {
      return nemb::ffi::code_for(checkpoint.error());
    }
    OutputBuffer root = OutputBuffer::copy_of(checkpoint->root_hash);
    *out_tree_size = checkpoint->tree_size;
    nemb::ffi::commit(out_root, std::move(root));
    return NEMB_OK;
  });
}
