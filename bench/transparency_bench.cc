// Transparency-log verification through the exports, as a C caller runs it: Merkle proofs in a tree
// of 2^40 leaves, and checkpoints with 1 and 32 signature lines next to the bare hybrid
// verifications that the checkpoint check performs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nemb.h"

#include "bench/bench_util.h"
#include "nemb-base/base64.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-transparency/checkpoint.h"
#include "nemb-transparency/merkle_proof.h"
#include "nemb-transparency/tests/reference_tree.h"

namespace nemb::bench {
namespace {

using transparency::Hash;

constexpr uint64_t kTreeSize = uint64_t{1} << 40;

std::vector<uint8_t> concatenated(const std::vector<Hash>& hashes) {
  std::vector<uint8_t> out;
  for (const Hash& h : hashes) {
    out.insert(out.end(), h.begin(), h.end());
  }
  return out;
}

// Inclusion of a leaf in the last quarter of a 2^40-leaf tree: 40 proof hashes, 40 node hashes.
void BM_Transparency_VerifyInclusion(benchmark::State& state) {
  const uint64_t index = kTreeSize - 12345;
  const test::ReferenceTree tree = test::ReferenceTree::synthetic(1, {index});
  const Hash leaf = tree.leaf(index);
  const Hash root = tree.root(kTreeSize);
  const std::vector<uint8_t> proof = concatenated(tree.inclusion_proof(index, kTreeSize));
  for (auto _ : state) {
    const int32_t code =
        nemb_transparency_verify_inclusion(leaf.data(), leaf.size(), index, kTreeSize, proof.data(),
                                           proof.size(), root.data(), root.size());
    if (code != NEMB_OK) {
      state.SkipWithError("inclusion proof failed");
      break;
    }
  }
  state.counters["proof_hashes"] = static_cast<double>(proof.size() / transparency::kHashSize);
}
BENCHMARK(BM_Transparency_VerifyInclusion)->Apply(repeated);

// Consistency from 2^40 − 1 leaves to 2^40: the old tree is not complete, so its path has a
// left turn at every level and both roots are folded (41 proof hashes, 79 node hashes).
void BM_Transparency_VerifyConsistency(benchmark::State& state) {
  const uint64_t old_size = kTreeSize - 1;
  const test::ReferenceTree tree = test::ReferenceTree::synthetic(1, {old_size - 1});
  const Hash old_root = tree.root(old_size);
  const Hash new_root = tree.root(kTreeSize);
  const std::vector<uint8_t> proof = concatenated(tree.consistency_proof(old_size, kTreeSize));
  for (auto _ : state) {
    const int32_t code = nemb_transparency_verify_consistency(
        old_size, kTreeSize, proof.data(), proof.size(), old_root.data(), old_root.size(),
        new_root.data(), new_root.size());
    if (code != NEMB_OK) {
      state.SkipWithError("consistency proof failed");
      break;
    }
  }
  state.counters["proof_hashes"] = static_cast<double>(proof.size() / transparency::kHashSize);
}
BENCHMARK(BM_Transparency_VerifyConsistency)->Apply(repeated);

// A log key and a checkpoint body signed by it.
struct SignedLog {
  sign::HybridPublicKey public_key;
  std::string name = "example.com/nemb-log";
  std::string body;
  sign::HybridSignature signature;
  std::string signature_line;

  SignedLog() {
    const sign::HybridSigningKey key =
        sign::derive_signing_key(sign::SigningSeed(filled<32>(0x11)));
    public_key = sign::encode_verifying_key(key.verifying_key());
    const std::array<uint8_t, 32> root = filled<32>(3);
    body = name + "\n" + std::to_string(kTreeSize) + "\n" + base64_encode(root) + "\n";
    signature = sign::sign(key, as_bytes(transparency::kCheckpointContext), as_bytes(body));
    const transparency::KeyId id = transparency::compute_key_id(name, public_key);
    Bytes blob(id.begin(), id.end());
    blob.insert(blob.end(), signature.begin(), signature.end());
    signature_line =
        std::string(transparency::kSignatureLinePrefix) + name + " " + base64_encode(blob) + "\n";
  }

  // text returns the checkpoint with `lines` signature lines, all by the log key.
  std::string text(int64_t lines) const {
    std::string out = body + "\n";
    for (int64_t i = 0; i < lines; ++i) {
      out += signature_line;
    }
    return out;
  }
};

const SignedLog& signed_log() {
  static const SignedLog log;
  return log;
}

// The whole check through the export: arguments, key parsing, text parsing, key ID, and one
// hybrid verification per signature line.
void BM_Checkpoint_Verify(benchmark::State& state) {
  const SignedLog& log = signed_log();
  const std::string text = log.text(state.range(0));
  for (auto _ : state) {
    uint64_t tree_size = 0;
    NembBuffer root = nemb_buffer_empty();
    const int32_t code = nemb_checkpoint_verify(
        reinterpret_cast<const uint8_t*>(text.data()), text.size(), log.name.c_str(),
        log.public_key.data(), log.public_key.size(), &tree_size, &root);
    if (code != NEMB_OK) {
      state.SkipWithError("checkpoint did not verify");
      break;
    }
    nemb_buffer_free(&root);
  }
}
BENCHMARK(BM_Checkpoint_Verify)->Arg(1)->Arg(32)->Apply(repeated);

// Parsing alone: the text rules, the note and its re-encoding, the body and its re-encoding.
void BM_Checkpoint_Parse(benchmark::State& state) {
  const std::string text = signed_log().text(state.range(0));
  for (auto _ : state) {
    const auto parsed = transparency::parse_signed_checkpoint(text);
    if (!parsed) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(parsed->checkpoint.tree_size);
  }
}
BENCHMARK(BM_Checkpoint_Parse)->Arg(1)->Arg(32)->Apply(repeated);

// The hybrid work that the check above cannot avoid: parsing the public key and verifying the
// body's signature once per line.
void BM_Checkpoint_BareHybridVerify(benchmark::State& state) {
  const SignedLog& log = signed_log();
  for (auto _ : state) {
    const auto key = sign::parse_verifying_key(log.public_key);
    if (!key) {
      state.SkipWithError("parse_verifying_key failed");
      break;
    }
    for (int64_t i = 0; i < state.range(0); ++i) {
      const auto verified = sign::verify(*key, as_bytes(transparency::kCheckpointContext),
                                         as_bytes(log.body), log.signature);
      if (!verified) {
        state.SkipWithError("verify failed");
        break;
      }
    }
  }
}
BENCHMARK(BM_Checkpoint_BareHybridVerify)->Arg(1)->Arg(32)->Apply(repeated);

}  // namespace
}  // namespace nemb::bench
