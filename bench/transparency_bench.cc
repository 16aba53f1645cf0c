// Transparency-log verification through the exports, as a C caller runs it: Merkle proofs in a tree
// of 2^40 leaves, and checkpoints with 1 and 32 signature lines next to the bare hybrid
// verifications that the checkpoint check performs. Then running a log through the exports, with
// a tile store in memory behind the callbacks: 1,000,000 entries appended in batches of 10,000,
// and inclusion proofs read from the tiles of that log, each next to the SHA-256 work and the
// copies it cannot avoid, measured in the same iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "nemb.h"

#include "bench/bench_util.h"
#include "bench/heap_watch.h"
#include "nemb-base/base64.h"
#include "nemb-crypto/wrap/sha2.h"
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

// ---- Running a log ----

// TileKey and MemoryTiles: the store in memory, keyed by tile, as the tool keeps files by path.
using TileKey = std::tuple<uint32_t, uint32_t, uint64_t, uint32_t>;

struct MemoryTiles {
  std::map<TileKey, std::vector<uint8_t>> tiles;
  std::map<uint32_t, size_t> reads_by_level;
  size_t read_bytes = 0;

  static TileKey key_of(const NembTile* tile) {
    return {tile->kind, tile->level, tile->index, tile->width};
  }
  static int32_t read(void* ctx, const NembTile* tile, uint8_t* buf, size_t capacity, size_t* got) {
    HeapWatch::in_store = true;
    auto* store = static_cast<MemoryTiles*>(ctx);
    const auto found = store->tiles.find(key_of(tile));
    int32_t result = 1;
    if (found != store->tiles.end() && found->second.size() <= capacity) {
      std::memcpy(buf, found->second.data(), found->second.size());
      *got = found->second.size();
      if (tile->kind == NEMB_TILE_HASHES) {
        ++store->reads_by_level[tile->level];
      }
      store->read_bytes += found->second.size();
      result = 0;
    }
    HeapWatch::in_store = false;
    return result;
  }
  static int32_t write(void* ctx, const NembTile* tile, const uint8_t* data, size_t len) {
    HeapWatch::in_store = true;
    static_cast<MemoryTiles*>(ctx)->tiles[key_of(tile)].assign(data, data + len);
    HeapWatch::in_store = false;
    return 0;
  }
};

constexpr size_t kLogEntries = 1000000;
constexpr size_t kBatchEntries = 10000;
constexpr size_t kEntrySize = 100;

// LogEntries are 1,000,000 entries of 100 bytes, back to back, and pointers to each.
struct LogEntries {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kLogEntries * kEntrySize);
  std::vector<const uint8_t*> pointers;
  std::vector<size_t> lengths = std::vector<size_t>(kLogEntries, kEntrySize);

  LogEntries() {
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    }
    for (size_t j = 0; j < kLogEntries; ++j) {
      pointers.push_back(bytes.data() + j * kEntrySize);
    }
  }
};

const LogEntries& log_entries() {
  static const LogEntries entries;
  return entries;
}

// append_all appends every entry in batches of 10,000 through nemb_tlog_append, and returns the
// root; `peaks` receives the library's heap peak of each call.
std::vector<uint8_t> append_all(MemoryTiles& store, std::vector<int64_t>* peaks) {
  const LogEntries& entries = log_entries();
  std::vector<uint8_t> root(32);
  NembBuffer out = nemb_buffer_empty();
  if (nemb_tlog_root(0, 0, MemoryTiles::read, &store, &out, nullptr) != NEMB_OK) {
    std::abort();
  }
  std::memcpy(root.data(), out.data, 32);
  nemb_buffer_free(&out);
  for (size_t done = 0; done < kLogEntries; done += kBatchEntries) {
    if (peaks != nullptr) {
      HeapWatch::start();
    }
    const int32_t code =
        nemb_tlog_append(done, root.data(), root.size(), entries.pointers.data() + done,
                         entries.lengths.data() + done, kBatchEntries, MemoryTiles::read,
                         MemoryTiles::write, &store, &out, nullptr);
    if (peaks != nullptr) {
      peaks->push_back(HeapWatch::stop());
    }
    if (code != NEMB_OK) {
      std::abort();
    }
    std::memcpy(root.data(), out.data, 32);
    nemb_buffer_free(&out);
  }
  return root;
}

// The SHA-256 work and copies that 1,000,000 appended entries cannot avoid: one leaf hash
// SHA-256(0x00 ‖ entry) per entry (101 bytes) and one node hash SHA-256(0x01 ‖ left ‖ right)
// per entry (65 bytes; a tree of n leaves has n − 1 nodes), with the library's SHA-256, and a copy
// of every entry with its 2-byte length (the bundles) and of every leaf hash (the level-0 tiles).
struct AppendReference {
  std::vector<uint8_t> bundles = std::vector<uint8_t>(kLogEntries * (2 + kEntrySize));
  std::vector<uint8_t> leaves = std::vector<uint8_t>(kLogEntries * 32);
  double hash_seconds = 0;
  double copy_seconds = 0;

  void operator()() {
    const LogEntries& entries = log_entries();
    const double start = thread_cpu_seconds();
    std::array<uint8_t, 1 + kEntrySize> leaf_input{};
    std::array<uint8_t, 65> node_input{0x01};
    for (size_t j = 0; j < kLogEntries; ++j) {
      std::memcpy(leaf_input.data() + 1, entries.pointers[j], kEntrySize);
      const auto leaf = crypto::sha256(leaf_input);
      node_input[1 + j % 64] ^= leaf[0];
      const auto node = crypto::sha256(node_input);
      node_input[33] ^= node[0];
    }
    const double hashed = thread_cpu_seconds();
    for (size_t j = 0; j < kLogEntries; ++j) {
      uint8_t* at = bundles.data() + j * (2 + kEntrySize);
      at[0] = 0;
      at[1] = kEntrySize;
      std::memcpy(at + 2, entries.pointers[j], kEntrySize);
    }
    std::memcpy(leaves.data(), bundles.data(), leaves.size());
    benchmark::DoNotOptimize(leaves.data());
    const double copied = thread_cpu_seconds();
    hash_seconds += hashed - start;
    copy_seconds += copied - hashed;
  }
};

// Appending 1,000,000 entries of 100 bytes in batches of 10,000 to a new store in memory, each
// iteration followed by the reference above. `ratio` is the appends' time over the reference's.
// `lib_peak_kib` is the most heap the library held during one call: its tile buffers, the bundle
// it builds, and the block it reads a partial bundle into, which is as large as the widest bundle
// of that width could be (most of it reserved and never touched). That block follows the log's
// size modulo 256, which repeats every 16 batches here, so `first_peak_kib` and `last_peak_kib`,
// the most in the first and in the last 16 calls, are equal when memory does not grow with the
// log.
void BM_TransparencyLog_Append(benchmark::State& state) {
  log_entries();
  AppendReference reference;
  double op_seconds = 0;
  std::vector<int64_t> peaks;
  for (auto _ : state) {
    MemoryTiles store;
    peaks.clear();
    const double start = thread_cpu_seconds();
    const std::vector<uint8_t> root = append_all(store, &peaks);
    const double appended = thread_cpu_seconds();
    benchmark::DoNotOptimize(root.data());
    reference();
    state.SetIterationTime(appended - start);
    op_seconds += appended - start;
  }
  const auto n = static_cast<double>(state.iterations());
  const double ref_seconds = reference.hash_seconds + reference.copy_seconds;
  state.counters["op_ms"] = op_seconds / n * 1e3;
  state.counters["ref_ms"] = ref_seconds / n * 1e3;
  state.counters["ref_hash_ms"] = reference.hash_seconds / n * 1e3;
  state.counters["ref_copy_ms"] = reference.copy_seconds / n * 1e3;
  state.counters["ratio"] = op_seconds / ref_seconds;
  const auto kib = [](auto first, auto last) {
    return static_cast<double>(*std::max_element(first, last)) / 1024;
  };
  state.counters["lib_peak_kib"] = kib(peaks.begin(), peaks.end());
  state.counters["first_peak_kib"] = kib(peaks.begin(), peaks.begin() + 16);
  state.counters["last_peak_kib"] = kib(peaks.end() - 16, peaks.end());
  state.counters["cores"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_TransparencyLog_Append)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

const MemoryTiles& log_store() {
  static const MemoryTiles store = [] {
    MemoryTiles built;
    append_all(built, nullptr);
    return built;
  }();
  return store;
}

// needed_hashes counts the node hashes an inclusion proof of `index` in a tree of `size` leaves
// needs from tiles: each sibling subtree is complete, of height h, and made from the 2^(h mod 8)
// hashes that level floor(h / 8) stores (2^(h mod 8) − 1 node hashes), or it is the rightmost,
// incomplete subtree, made from its complete parts and one node hash per join (RFC 6962's split).
uint64_t subtree_hashes(uint64_t size) {
  if ((size & (size - 1)) == 0) {
    return (uint64_t{1} << (std::countr_zero(size) % 8)) - 1;
  }
  uint64_t k = 1;
  while (k * 2 < size) {
    k *= 2;
  }
  return subtree_hashes(k) + subtree_hashes(size - k) + 1;
}

uint64_t needed_hashes(uint64_t index, uint64_t size) {
  uint64_t count = 0;
  uint64_t lo = 0;
  while (size > 1) {
    uint64_t k = 1;
    while (k * 2 < size) {
      k *= 2;
    }
    if (index - lo < k) {
      count += subtree_hashes(size - k);
      size = k;
    } else {
      count += subtree_hashes(k);
      lo += k;
      size -= k;
    }
  }
  return count;
}

// Inclusion proofs of 100 entries spread over the log of 1,000,000 entries, through
// nemb_tlog_prove_inclusion with the store above behind the read callback, interleaved with the
// reference: the node hashes those proofs need from the tiles (65-byte SHA-256 inputs, with the
// library's SHA-256) and a copy of the bytes of every tile they read. `max_reads_per_level` is
// the most tiles one proof read at one level.
void BM_TransparencyLog_ProveInclusion(benchmark::State& state) {
  MemoryTiles& store = const_cast<MemoryTiles&>(log_store());
  std::vector<uint64_t> indexes;
  for (uint64_t i = 0; i < 100; ++i) {
    indexes.push_back((i * 9973 + i * i * 31) % kLogEntries);
  }
  indexes.back() = kLogEntries - 1;
  // One pass to learn what the proofs read.
  uint64_t hashes = 0;
  size_t max_reads = 0;
  store.read_bytes = 0;
  for (const uint64_t index : indexes) {
    store.reads_by_level.clear();
    NembBuffer proof = nemb_buffer_empty();
    if (nemb_tlog_prove_inclusion(kLogEntries, index, kLogEntries, MemoryTiles::read, &store,
                                  &proof, nullptr) != NEMB_OK) {
      state.SkipWithError("nemb_tlog_prove_inclusion failed");
      return;
    }
    nemb_buffer_free(&proof);
    for (const auto& [level, count] : store.reads_by_level) {
      max_reads = std::max(max_reads, count);
    }
    hashes += needed_hashes(index, kLogEntries);
  }
  const size_t read_bytes = store.read_bytes;
  std::vector<uint8_t> source(read_bytes, 0x5A);
  std::vector<uint8_t> copy(read_bytes);
  std::array<uint8_t, 65> node{0x01};
  interleaved(
      state,
      [&] {
        for (const uint64_t index : indexes) {
          NembBuffer proof = nemb_buffer_empty();
          if (nemb_tlog_prove_inclusion(kLogEntries, index, kLogEntries, MemoryTiles::read, &store,
                                        &proof, nullptr) != NEMB_OK) {
            std::abort();
          }
          nemb_buffer_free(&proof);
        }
      },
      [&] {
        for (uint64_t h = 0; h < hashes; ++h) {
          const auto out = crypto::sha256(node);
          node[1 + h % 64] ^= out[0];
        }
        std::memcpy(copy.data(), source.data(), read_bytes);
        benchmark::DoNotOptimize(copy.data());
      },
      1);
  state.counters["hashes_per_proof"] =
      static_cast<double>(hashes) / static_cast<double>(indexes.size());
  state.counters["kib_read_per_proof"] =
      static_cast<double>(read_bytes) / static_cast<double>(indexes.size()) / 1024;
  state.counters["max_reads_per_level"] = static_cast<double>(max_reads);
  state.counters["cores"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_TransparencyLog_ProveInclusion)->UseManualTime()->Apply(repeated);

}  // namespace
}  // namespace nemb::bench
