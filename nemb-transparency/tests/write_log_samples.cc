// Writes a small transparency log as files, for the tool's end-to-end tests, the Python binding's
// tests and the transparency tour: the log operator's side (a tree of seven entries, two signed
// checkpoints, an inclusion proof and a consistency proof), built here from the reference tree
// and fixed keys so that those tests have known inputs without running a log first.
//
//   write_log_samples <folder>
//
// Files: log_key and other_key (1984-byte public keys), log_name, checkpoint (seven entries),
// checkpoint_old (four entries), leaf_hash_3 and old_root (hex), inclusion_3 (the proof of entry
// 3 in the tree of seven) and consistency_4_7 (hashes back to back). Keys come from fixed seeds
// and signing is deterministic, so every build writes the same bytes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nemb-base/base64.h"
#include "nemb-base/bytes.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-transparency/checkpoint.h"
#include "nemb-transparency/tests/reference_tree.h"
#include "testing/hex.h"

namespace fs = std::filesystem;
using nemb::Bytes;
using nemb::ByteView;
using nemb::transparency::Hash;

namespace {

constexpr std::string_view kLogName = "demo.example/log";
constexpr uint64_t kTreeSize = 7;
constexpr uint64_t kOldSize = 4;
constexpr uint64_t kLeaf = 3;

void write_file(const fs::path& path, ByteView bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

void write_text(const fs::path& path, std::string_view text) {
  write_file(path, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Bytes concatenated(const std::vector<Hash>& hashes) {
  Bytes out;
  for (const Hash& h : hashes) {
    out.insert(out.end(), h.begin(), h.end());
  }
  return out;
}

nemb::sign::HybridSigningKey key_from(uint8_t fill) {
  std::array<uint8_t, nemb::sign::kSigningSeedSize> seed{};
  seed.fill(fill);
  return nemb::sign::derive_signing_key(nemb::sign::SigningSeed(seed));
}

// signed_checkpoint writes the checkpoint body of a tree head and one signature line by `key`.
std::string signed_checkpoint(const nemb::sign::HybridSigningKey& key, uint64_t size,
                              const Hash& root) {
  const std::string body =
      std::string(kLogName) + "\n" + std::to_string(size) + "\n" + nemb::base64_encode(root) + "\n";
  const auto public_key = nemb::sign::encode_verifying_key(nemb::sign::verifying_key(key));
  const auto signature = nemb::sign::sign(
      key, nemb::as_bytes(nemb::transparency::kCheckpointContext), nemb::as_bytes(body));
  Bytes blob;
  const auto id = nemb::transparency::compute_key_id(kLogName, public_key);
  blob.insert(blob.end(), id.begin(), id.end());
  blob.insert(blob.end(), signature.begin(), signature.end());
  return body + "\n\xE2\x80\x94 " + std::string(kLogName) + " " + nemb::base64_encode(blob) + "\n";
}

void write_samples(const fs::path& dir) {
  fs::create_directories(dir);
  std::vector<Hash> leaves;
  for (uint64_t i = 0; i < kTreeSize; ++i) {
    const std::string entry = "entry " + std::to_string(i);
    leaves.push_back(nemb::test::leaf_hash_of(nemb::as_bytes(entry)));
  }
  const nemb::test::ReferenceTree tree(leaves);
  const auto log_key = key_from(0x42);
  const auto other_key = key_from(0x43);

  write_file(dir / "log_key", nemb::sign::encode_verifying_key(nemb::sign::verifying_key(log_key)));
  write_file(dir / "other_key",
             nemb::sign::encode_verifying_key(nemb::sign::verifying_key(other_key)));
  write_text(dir / "log_name", kLogName);
  write_text(dir / "checkpoint", signed_checkpoint(log_key, kTreeSize, tree.root(kTreeSize)));
  write_text(dir / "checkpoint_old", signed_checkpoint(log_key, kOldSize, tree.root(kOldSize)));
  write_text(dir / "checkpoint_by_other",
             signed_checkpoint(other_key, kTreeSize, tree.root(kTreeSize)));
  write_text(dir / "leaf_hash_3", nemb::test::Hex(leaves[kLeaf]).str());
  write_text(dir / "old_root", nemb::test::Hex(tree.root(kOldSize)).str());
  write_file(dir / "inclusion_3", concatenated(tree.inclusion_proof(kLeaf, kTreeSize)));
  write_file(dir / "consistency_4_7", concatenated(tree.consistency_proof(kOldSize, kTreeSize)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_log_samples <folder>\n");
    return 2;
  }
  try {
    write_samples(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "write_log_samples: %s\n", e.what());
    return 1;
  }
  return 0;
}
