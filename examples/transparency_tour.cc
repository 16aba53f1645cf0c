// A transparency log in miniature. The log operator's side (hashing leaves, building the tree,
// signing a checkpoint with the log's hybrid key) uses the library's internal pieces, because the
// exports verify logs but never produce them. The client's side uses only the exports of nemb.h:
// it checks the signed checkpoint, an inclusion proof against it and a consistency proof between
// an older tree head and the new one, and shows that a changed proof is refused.
#include <cstdio>
#include <string>
#include <vector>

#include "nemb.h"

#include "nemb-base/base64.h"
#include "nemb-base/bytes.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-transparency/checkpoint.h"
#include "nemb-transparency/merkle_proof.h"
#include "nemb-transparency/signed_note.h"

namespace {

using nemb::Bytes;
using nemb::ByteView;
using nemb::transparency::Hash;

// The operator's tree: leaf hashes SHA-256(0x00 ‖ entry) and the recursive RFC 9162 definitions
// of the root (MTH), inclusion paths (PATH) and consistency proofs (PROOF).
class Log {
 public:
  void append(const std::string& entry) {
    Bytes input{0x00};
    input.insert(input.end(), entry.begin(), entry.end());
    leaves_.push_back(nemb::crypto::sha256(input));
  }
  uint64_t size() const { return leaves_.size(); }
  const Hash& leaf(uint64_t i) const { return leaves_[i]; }
  Hash root(uint64_t n) const { return mth(0, n); }
  Bytes inclusion_proof(uint64_t m, uint64_t n) const {
    Bytes out;
    path(m, 0, n, out);
    return out;
  }
  Bytes consistency_proof(uint64_t m, uint64_t n) const {
    Bytes out;
    subproof(m, 0, n, true, out);
    return out;
  }

 private:
  static uint64_t split(uint64_t n) {
    uint64_t k = 1;
    while (k < n - k) {
      k *= 2;
    }
    return k;
  }
  Hash mth(uint64_t lo, uint64_t n) const {
    if (n == 1) {
      return leaves_[lo];
    }
    const uint64_t k = split(n);
    return nemb::transparency::hash_children(mth(lo, k), mth(lo + k, n - k));
  }
  static void put(Bytes& out, const Hash& h) { out.insert(out.end(), h.begin(), h.end()); }
  void path(uint64_t m, uint64_t lo, uint64_t n, Bytes& out) const {
    if (n == 1) {
      return;
    }
    const uint64_t k = split(n);
    if (m < k) {
      path(m, lo, k, out);
      put(out, mth(lo + k, n - k));
    } else {
      path(m - k, lo + k, n - k, out);
      put(out, mth(lo, k));
    }
  }
  void subproof(uint64_t m, uint64_t lo, uint64_t n, bool whole, Bytes& out) const {
    if (m == n) {
      if (!whole) {
        put(out, mth(lo, n));
      }
      return;
    }
    const uint64_t k = split(n);
    if (m <= k) {
      subproof(m, lo, k, whole, out);
      put(out, mth(lo + k, n - k));
    } else {
      subproof(m - k, lo + k, n - k, false, out);
      put(out, mth(lo, k));
    }
  }

  std::vector<Hash> leaves_;
};

// sign_checkpoint writes the checkpoint text of a tree head, signed by the log key.
std::string sign_checkpoint(const nemb::sign::HybridSigningKey& key, const std::string& origin,
                            uint64_t size, const Hash& root) {
  namespace tp = nemb::transparency;
  const std::string body = tp::encode_checkpoint_body(tp::Checkpoint{origin, size, root});
  const auto signature =
      nemb::sign::sign(key, nemb::as_bytes(tp::kCheckpointContext), nemb::as_bytes(body));
  const auto public_key = nemb::sign::encode_verifying_key(nemb::sign::verifying_key(key));
  tp::Note note{body, {}};
  note.signatures.push_back(tp::SignatureEntry{origin, tp::compute_key_id(origin, public_key),
                                               Bytes(signature.begin(), signature.end())});
  return tp::encode_note(note);
}

int check(const char* what, int32_t code, int32_t expected) {
  std::printf("%-58s %s\n", what, nemb_error_message(code));
  return code == expected ? 0 : 1;
}

}  // namespace

int main() {
  const std::string origin = "example.org/log";
  const uint8_t log_seed[32] = {7};
  auto key = nemb::sign::derive_signing_key(log_seed);
  if (!key) {
    return 1;
  }
  const auto public_key = nemb::sign::encode_verifying_key(nemb::sign::verifying_key(*key));

  // The operator appends entries and publishes a checkpoint at size 5, then at size 11.
  Log log;
  for (int i = 0; i < 11; ++i) {
    log.append("entry " + std::to_string(i));
  }
  const Hash old_root = log.root(5);
  const std::string text = sign_checkpoint(*key, origin, 11, log.root(11));
  const size_t body_end = text.find("\n\n") + 1;
  std::printf("checkpoint body:\n%s(then a blank line and one signature line of %zu bytes)\n\n",
              text.substr(0, body_end).c_str(), text.size() - body_end - 2);

  // The client verifies the checkpoint and gets the tree head it signs.
  int failures = 0;
  uint64_t tree_size = 0;
  NembBuffer root = nemb_buffer_empty();
  failures += check("checkpoint signed by the log key",
                    nemb_checkpoint_verify(reinterpret_cast<const uint8_t*>(text.data()),
                                           text.size(), origin.c_str(), public_key.data(),
                                           public_key.size(), &tree_size, &root),
                    NEMB_OK);
  std::printf("tree size %llu\n", static_cast<unsigned long long>(tree_size));

  // Entry 3 is in the tree of that checkpoint.
  const Bytes inclusion = log.inclusion_proof(3, 11);
  failures += check(
      "inclusion of entry 3 in the checkpoint's tree",
      nemb_transparency_verify_inclusion(log.leaf(3).data(), 32, 3, tree_size, inclusion.data(),
                                         inclusion.size(), root.data, root.len),
      NEMB_OK);
  // The older tree head of size 5 is a prefix of it.
  const Bytes consistency = log.consistency_proof(5, 11);
  failures +=
      check("consistency of the size-5 tree head with it",
            nemb_transparency_verify_consistency(5, 11, consistency.data(), consistency.size(),
                                                 old_root.data(), 32, root.data, root.len),
            NEMB_OK);
  // A proof with one changed bit, and a checkpoint with one changed digit, are refused.
  Bytes changed = inclusion;
  changed[0] ^= 1;
  failures +=
      check("the same inclusion proof with one bit changed",
            nemb_transparency_verify_inclusion(log.leaf(3).data(), 32, 3, tree_size, changed.data(),
                                               changed.size(), root.data, root.len),
            NEMB_ERR_AUTHENTICATION);
  std::string forged = text;
  forged[origin.size() + 1] = '2';  // "11" becomes "21"
  uint64_t forged_size = 0;
  NembBuffer forged_root = nemb_buffer_empty();
  failures += check("the checkpoint with its tree size changed",
                    nemb_checkpoint_verify(reinterpret_cast<const uint8_t*>(forged.data()),
                                           forged.size(), origin.c_str(), public_key.data(),
                                           public_key.size(), &forged_size, &forged_root),
                    NEMB_ERR_AUTHENTICATION);
  nemb_buffer_free(&root);
  nemb_buffer_free(&forged_root);
  if (failures != 0) {
    return 1;
  }
  std::printf("transparency tour ok\n");
  return 0;
}
