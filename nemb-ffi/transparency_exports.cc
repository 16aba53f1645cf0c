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
#include "nemb-ffi/detail.h"
#include "nemb-ffi/guard.h"
#include "nemb-ffi/limits.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-transparency/checkpoint.h"
#include "nemb-transparency/merkle_proof.h"

using nemb::ffi::ArgumentChecks;
using nemb::ffi::kArgumentFailed;
using nemb::ffi::kSucceeded;
using nemb::ffi::Outcome;
using nemb::ffi::OutputBuffer;
using nemb::transparency::Hash;
using nemb::transparency::kHashSize;
using nemb::transparency::ProofHashes;

namespace {

Hash hash_of(nemb::ByteView checked) {
  return nemb::to_array(nemb::ffi::fixed_view<kHashSize>(checked));
}

// verify_inclusion_proof is the body of nemb_transparency_verify_inclusion and its detailed form.
Outcome verify_inclusion_proof(const uint8_t* leaf_hash, size_t leaf_hash_len, uint64_t leaf_index,
                               uint64_t tree_size, const uint8_t* proof, size_t proof_len,
                               const uint8_t* root, size_t root_len) {
  ArgumentChecks args;
  const nemb::ByteView leaf = args.required_bytes(leaf_hash, leaf_hash_len);
  args.exact_size(leaf, kHashSize);
  const nemb::ByteView proof_bytes = args.bytes(proof, proof_len, nemb::ffi::kMaxProofArgument);
  const nemb::ByteView expected_root = args.required_bytes(root, root_len);
  args.exact_size(expected_root, kHashSize);
  if (args.failed()) {
    return kArgumentFailed;
  }
  // A proof that is not whole hashes is an argument error too, decided before any hashing.
  const auto hashes = ProofHashes::from_bytes(proof_bytes);
  if (!hashes) {
    return kArgumentFailed;
  }
  const auto verified = nemb::transparency::verify_inclusion(hashes->view(), leaf_index, tree_size,
                                                             hash_of(leaf), hash_of(expected_root));
  return verified ? kSucceeded : nemb::ffi::outcome_for(verified.error());
}

// verify_consistency_proof is the body of nemb_transparency_verify_consistency and its detailed
// form.
Outcome verify_consistency_proof(uint64_t old_size, uint64_t new_size, const uint8_t* proof,
                                 size_t proof_len, const uint8_t* old_root, size_t old_root_len,
                                 const uint8_t* new_root, size_t new_root_len) {
  ArgumentChecks args;
  const nemb::ByteView proof_bytes = args.bytes(proof, proof_len, nemb::ffi::kMaxProofArgument);
  const nemb::ByteView first_root = args.required_bytes(old_root, old_root_len);
  args.exact_size(first_root, kHashSize);
  const nemb::ByteView second_root = args.required_bytes(new_root, new_root_len);
  args.exact_size(second_root, kHashSize);
  if (args.failed()) {
    return kArgumentFailed;
  }
  const auto hashes = ProofHashes::from_bytes(proof_bytes);
  if (!hashes) {
    return kArgumentFailed;
  }
  const auto verified = nemb::transparency::verify_consistency(
      hashes->view(), old_size, new_size, hash_of(first_root), hash_of(second_root));
  return verified ? kSucceeded : nemb::ffi::outcome_for(verified.error());
}

// verify_checkpoint_text is the body of nemb_checkpoint_verify and its detailed form. Every key
// that does not parse, whatever its length, is "not a key" (NEMB_ERR_NOT_KEY_FILE): the text is
// not looked at before the key is known.
Outcome verify_checkpoint_text(const uint8_t* text, size_t text_len, const char* key_name,
                               const uint8_t* public_key, size_t public_key_len,
                               uint64_t* out_tree_size, NembBuffer* out_root) {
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
    return kArgumentFailed;
  }
  const auto verifying_key = nemb::transparency::parse_log_key(key);
  if (!verifying_key) {
    return nemb::ffi::outcome_for(verifying_key.error());
  }
  const auto checkpoint =
      nemb::transparency::verify_checkpoint(nemb::as_text(checkpoint_text), name, *verifying_key);
  if (!checkpoint) {
    return nemb::ffi::outcome_for(checkpoint.error());
  }
  OutputBuffer root = OutputBuffer::copy_of(checkpoint->root_hash);
  *out_tree_size = checkpoint->tree_size;
  nemb::ffi::commit(out_root, std::move(root));
  return kSucceeded;
}

}  // namespace

extern "C" int32_t nemb_transparency_verify_inclusion(const uint8_t* leaf_hash,
                                                      size_t leaf_hash_len, uint64_t leaf_index,
                                                      uint64_t tree_size, const uint8_t* proof,
                                                      size_t proof_len, const uint8_t* root,
                                                      size_t root_len) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    return verify_inclusion_proof(leaf_hash, leaf_hash_len, leaf_index, tree_size, proof, proof_len,
                                  root, root_len)
        .code;
  });
}

extern "C" int32_t nemb_transparency_verify_inclusion_detailed(
    const uint8_t* leaf_hash, size_t leaf_hash_len, uint64_t leaf_index, uint64_t tree_size,
    const uint8_t* proof, size_t proof_len, const uint8_t* root, size_t root_len,
    NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    return verify_inclusion_proof(leaf_hash, leaf_hash_len, leaf_index, tree_size, proof, proof_len,
                                  root, root_len);
  });
}

extern "C" int32_t nemb_transparency_verify_consistency(uint64_t old_size, uint64_t new_size,
                                                        const uint8_t* proof, size_t proof_len,
                                                        const uint8_t* old_root,
                                                        size_t old_root_len,
                                                        const uint8_t* new_root,
                                                        size_t new_root_len) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    return verify_consistency_proof(old_size, new_size, proof, proof_len, old_root, old_root_len,
                                    new_root, new_root_len)
        .code;
  });
}

extern "C" int32_t nemb_transparency_verify_consistency_detailed(
    uint64_t old_size, uint64_t new_size, const uint8_t* proof, size_t proof_len,
    const uint8_t* old_root, size_t old_root_len, const uint8_t* new_root, size_t new_root_len,
    NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    return verify_consistency_proof(old_size, new_size, proof, proof_len, old_root, old_root_len,
                                    new_root, new_root_len);
  });
}

extern "C" int32_t nemb_checkpoint_verify(const uint8_t* text, size_t text_len,
                                          const char* key_name, const uint8_t* public_key,
                                          size_t public_key_len, uint64_t* out_tree_size,
                                          NembBuffer* out_root) noexcept {
  return nemb::ffi::guarded([&]() -> int32_t {
    return verify_checkpoint_text(text, text_len, key_name, public_key, public_key_len,
                                  out_tree_size, out_root)
        .code;
  });
}

extern "C" int32_t nemb_checkpoint_verify_detailed(const uint8_t* text, size_t text_len,
                                                   const char* key_name, const uint8_t* public_key,
                                                   size_t public_key_len, uint64_t* out_tree_size,
                                                   NembBuffer* out_root,
                                                   NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    return verify_checkpoint_text(text, text_len, key_name, public_key, public_key_len,
                                  out_tree_size, out_root);
  });
}

extern "C" int32_t nemb_checkpoint_parse(const uint8_t* text, size_t text_len,
                                         NembBuffer* out_origin, uint64_t* out_tree_size,
                                         NembBuffer* out_root, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const nemb::ByteView checkpoint_text =
        args.bytes(text, text_len, nemb::ffi::kMaxCheckpointArgument);
    args.required(out_origin);
    args.required(out_tree_size);
    args.required(out_root);
    if (args.failed()) {
      return kArgumentFailed;
    }
    const auto parsed = nemb::transparency::parse_signed_checkpoint(nemb::as_text(checkpoint_text));
    if (!parsed) {
      return nemb::ffi::outcome_for(parsed.error());
    }
    const nemb::transparency::Checkpoint& checkpoint = parsed->checkpoint;
    OutputBuffer origin = OutputBuffer::copy_of(nemb::as_bytes(checkpoint.origin));
    OutputBuffer root = OutputBuffer::copy_of(checkpoint.root_hash);
    *out_tree_size = checkpoint.tree_size;
    nemb::ffi::commit(out_origin, std::move(origin));
    nemb::ffi::commit(out_root, std::move(root));
    return kSucceeded;
  });
}
