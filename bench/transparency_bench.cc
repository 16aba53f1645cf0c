// Transparency-log verification through the exports, as a C caller runs it: Merkle proofs in a tree
// of 2^40 leaves.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "nemb.h"

#include "bench/bench_util.h"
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

}  // namespace
}  // namespace nemb::bench
