// The exports that run a transparency log, as a C caller (the tool, a binding) drives them: a tile
// store behind the callbacks, signed checkpoints checked by nemb_checkpoint_verify and by a plain
// Ed25519 verifier, proofs checked by the verifying exports, tlog-proofs, identity head entries,
// and the failure details of each.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "nemb.h"

#include "nemb-ffi/tests/abi_test_util.h"

namespace {

using nemb_abi_test::Bytes;
using nemb_abi_test::is_sentinel;
using nemb_abi_test::sentinel;
using nemb_abi_test::take;
using nemb_abi_test::take_text;

constexpr const char* kOrigin = "example.com/abi-log";

// ---- A tile store behind the callbacks, keyed by the library's own paths ----

std::string path_of(const NembTile* tile) {
  NembBuffer path = nemb_buffer_empty();
  EXPECT_EQ(nemb_tlog_tile_path(tile, &path, nullptr), NEMB_OK);
  return take_text(path);
}

struct Store {
  std::map<std::string, Bytes> files;
  size_t reads = 0;
  size_t writes = 0;
  // When not negative, the read or write with that number (from 0) fails.
  long fail_read = -1;
  long fail_write = -1;

  static int32_t read(void* ctx, const NembTile* tile, uint8_t* buf, size_t capacity, size_t* got) {
    auto* store = static_cast<Store*>(ctx);
    if (static_cast<long>(store->reads++) == store->fail_read) {
      return 1;
    }
    const auto found = store->files.find(path_of(tile));
    if (found == store->files.end() || found->second.size() > capacity) {
      return 1;
    }
    std::memcpy(buf, found->second.data(), found->second.size());
    *got = found->second.size();
    return 0;
  }

  static int32_t write(void* ctx, const NembTile* tile, const uint8_t* data, size_t len) {
    auto* store = static_cast<Store*>(ctx);
    if (static_cast<long>(store->writes++) == store->fail_write) {
      return 1;
    }
    store->files[path_of(tile)] = Bytes(data, data + len);
    return 0;
  }
};

Bytes entry_of(uint64_t j) {
  Bytes out(1 + j % 90);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>(j * 31 + i * 7);
  }
  return out;
}

// leaf_of is SHA-256(0x00 ‖ entry), computed with libsodium from the definition.
Bytes leaf_of(const Bytes& entry) {
  Bytes input{0x00};
  input.insert(input.end(), entry.begin(), entry.end());
  Bytes out(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(out.data(), input.data(), input.size());
  return out;
}

int32_t append(Store& store, uint64_t size, const Bytes& root, const std::vector<Bytes>& entries,
               Bytes* new_root, NembDetail* detail = nullptr) {
  std::vector<const uint8_t*> pointers;
  std::vector<size_t> lengths;
  for (const Bytes& e : entries) {
    pointers.push_back(e.data());
    lengths.push_back(e.size());
  }
  NembBuffer out = nemb_buffer_empty();
  const int32_t code =
      nemb_tlog_append(size, root.data(), root.size(), pointers.data(), lengths.data(),
                       entries.size(), Store::read, Store::write, &store, &out, detail);
  if (code == NEMB_OK && new_root != nullptr) {
    *new_root = take(out);
  }
  nemb_buffer_free(&out);
  return code;
}

Bytes empty_root(Store& store) {
  NembBuffer out = nemb_buffer_empty();
  EXPECT_EQ(nemb_tlog_root(0, 0, Store::read, &store, &out, nullptr), NEMB_OK);
  return take(out);
}

class TlogExports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    const Bytes seed(32, 0x5C);
    ASSERT_EQ(nemb_signing_identity_open(seed.data(), seed.size(), nullptr, &identity_), NEMB_OK);
    NembBuffer key = nemb_buffer_empty();
    ASSERT_EQ(nemb_signing_identity_public(identity_, &key), NEMB_OK);
    public_key_ = take(key);
  }
  void TearDown() override { nemb_signing_identity_free(identity_); }

  std::string sign(uint64_t size, const Bytes& root, uint32_t flags) {
    NembBuffer text = nemb_buffer_empty();
    EXPECT_EQ(nemb_checkpoint_sign(kOrigin, size, root.data(), root.size(), identity_, flags, &text,
                                   nullptr),
              NEMB_OK);
    return take_text(text);
  }

  int32_t verify(const std::string& text, uint64_t* size, Bytes* root) {
    NembBuffer out = nemb_buffer_empty();
    const int32_t code =
        nemb_checkpoint_verify(reinterpret_cast<const uint8_t*>(text.data()), text.size(), kOrigin,
                               public_key_.data(), public_key_.size(), size, &out);
    if (code == NEMB_OK) {
      *root = take(out);
    }
    return code;
  }

  NembSigningIdentity* identity_ = nullptr;
  Bytes public_key_;
};

// ---- The life of a log: init, add, check ----

TEST_F(TlogExports, ALogFromItsFirstCheckpointOn) {
  Store store;
  // init: the empty tree's root, signed at size 0.
  const Bytes root0 = empty_root(store);
  Bytes sha_of_nothing(32);
  crypto_hash_sha256(sha_of_nothing.data(), nullptr, 0);
  EXPECT_EQ(root0, sha_of_nothing);
  std::string checkpoint = sign(0, root0, NEMB_CHECKPOINT_ED25519);

  std::vector<Bytes> all;
  for (const size_t batch : {1u, 300u, 2u, 1000u}) {
    // add: the state read under the lock is the verified checkpoint.
    uint64_t size = 0;
    Bytes root;
    ASSERT_EQ(verify(checkpoint, &size, &root), NEMB_OK);
    std::vector<Bytes> entries;
    for (size_t j = 0; j < batch; ++j) {
      entries.push_back(entry_of(all.size() + j));
    }
    Bytes new_root;
    NembDetail detail{99, 99};
    ASSERT_EQ(append(store, size, root, entries, &new_root, &detail), NEMB_OK);
    EXPECT_EQ(detail.reason, uint32_t{NEMB_REASON_NONE});
    EXPECT_EQ(detail.position, 0u);
    all.insert(all.end(), entries.begin(), entries.end());
    checkpoint = sign(all.size(), new_root, NEMB_CHECKPOINT_ED25519);
  }

  // check: every entry comes back in order, and the store matches the checkpoint.
  uint64_t size = 0;
  Bytes root;
  ASSERT_EQ(verify(checkpoint, &size, &root), NEMB_OK);
  EXPECT_EQ(size, all.size());
  struct Seen {
    std::vector<Bytes> entries;
    static int32_t take(void* ctx, uint64_t index, const uint8_t* entry, size_t len) {
      auto* seen = static_cast<Seen*>(ctx);
      EXPECT_EQ(index, seen->entries.size());
      seen->entries.emplace_back(entry, entry + len);
      return 0;
    }
  } seen;
  ASSERT_EQ(nemb_tlog_check(size, root.data(), root.size(), Store::read, &store, Seen::take, &seen,
                            nullptr),
            NEMB_OK);
  EXPECT_EQ(seen.entries, all);
  // The files a tlog-tiles client fetches for this size are there.
  for (const char* path : {"tile/0/000", "tile/0/005.p/23", "tile/1/000.p/5", "tile/entries/000",
                           "tile/entries/005.p/23"}) {
    EXPECT_TRUE(store.files.count(path)) << path;
  }
  EXPECT_EQ(store.files.at("tile/0/000").size(), size_t{NEMB_TLOG_FULL_TILE_BYTES});
}

// The Ed25519 line is a standard signed-note signature: key ID SHA-256(origin ‖ 0x0A ‖ 0x01 ‖
// key)[:4], Ed25519 over the body, verified here with libsodium alone.
TEST_F(TlogExports, TheEd25519LineVerifiesWithAPlainEd25519Verifier) {
  Bytes root(32, 0xAB);
  const std::string text = sign(1234, root, NEMB_CHECKPOINT_ED25519);
  const size_t blank = text.find("\n\n");
  ASSERT_NE(blank, std::string::npos);
  const std::string body = text.substr(0, blank + 1);
  EXPECT_EQ(body, std::string(kOrigin) + "\n1234\nq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6s=\n");
  const std::string lines = text.substr(blank + 2);
  const size_t second = lines.find('\n') + 1;
  const std::string line = lines.substr(second, lines.size() - second - 1);
  const std::string prefix = "\xE2\x80\x94 " + std::string(kOrigin) + " ";
  ASSERT_EQ(line.substr(0, prefix.size()), prefix);
  Bytes blob(4 + 64);
  size_t blob_len = 0;
  ASSERT_EQ(sodium_base642bin(blob.data(), blob.size(), line.data() + prefix.size(),
                              line.size() - prefix.size(), nullptr, &blob_len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  ASSERT_EQ(blob_len, 68u);

  // The Ed25519 key, from its verifier key.
  NembBuffer vkey = nemb_buffer_empty();
  ASSERT_EQ(nemb_checkpoint_verifier_key(kOrigin, identity_, NEMB_NOTE_KEY_ED25519, &vkey, nullptr),
            NEMB_OK);
  const std::string vkey_text = take_text(vkey);
  NembBuffer name = nemb_buffer_empty();
  NembBuffer key = nemb_buffer_empty();
  uint32_t type = 0;
  ASSERT_EQ(nemb_checkpoint_verifier_key_parse(vkey_text.c_str(), &name, &type, &key, nullptr),
            NEMB_OK);
  EXPECT_EQ(take_text(name), kOrigin);
  EXPECT_EQ(type, uint32_t{NEMB_NOTE_KEY_ED25519});
  const Bytes ed25519 = take(key);
  ASSERT_EQ(ed25519.size(), 32u);
  // Not the hybrid key's own Ed25519 half.
  EXPECT_NE(ed25519, Bytes(public_key_.begin(), public_key_.begin() + 32));

  Bytes id_input(kOrigin, kOrigin + std::strlen(kOrigin));
  id_input.push_back(0x0A);
  id_input.push_back(0x01);
  id_input.insert(id_input.end(), ed25519.begin(), ed25519.end());
  std::array<uint8_t, 32> id{};
  crypto_hash_sha256(id.data(), id_input.data(), id_input.size());
  EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 4), Bytes(id.begin(), id.begin() + 4));
  char hex[9];
  sodium_bin2hex(hex, sizeof hex, id.data(), 4);
  EXPECT_EQ(vkey_text.substr(0, std::strlen(kOrigin) + 10), std::string(kOrigin) + "+" + hex + "+");
  EXPECT_EQ(
      crypto_sign_verify_detached(blob.data() + 4, reinterpret_cast<const uint8_t*>(body.data()),
                                  body.size(), ed25519.data()),
      0);

  // The hybrid line verifies with nemb_checkpoint_verify, with and without the Ed25519 line.
  for (const uint32_t flags : {0u, uint32_t{NEMB_CHECKPOINT_ED25519}}) {
    uint64_t size = 0;
    Bytes got_root;
    ASSERT_EQ(verify(sign(1234, root, flags), &size, &got_root), NEMB_OK);
    EXPECT_EQ(size, 1234u);
    EXPECT_EQ(got_root, root);
  }
  // The hybrid verifier key carries the identity's public key.
  ASSERT_EQ(nemb_checkpoint_verifier_key(kOrigin, identity_, NEMB_NOTE_KEY_HYBRID, &vkey, nullptr),
            NEMB_OK);
  const std::string hybrid_vkey = take_text(vkey);
  ASSERT_EQ(nemb_checkpoint_verifier_key_parse(hybrid_vkey.c_str(), &name, &type, &key, nullptr),
            NEMB_OK);
  nemb_buffer_free(&name);
  EXPECT_EQ(type, uint32_t{NEMB_NOTE_KEY_HYBRID});
  EXPECT_EQ(take(key), public_key_);
  EXPECT_LE(hybrid_vkey.size(), size_t{NEMB_MAX_VERIFIER_KEY_BYTES});
}

// ---- Proofs of a small log: every index and every pair of sizes ----

TEST_F(TlogExports, EveryProofOfASmallLogVerifiesAndNoChangedOneDoes) {
  constexpr uint64_t kSize = 70;
  Store store;
  std::vector<Bytes> entries;
  std::vector<Bytes> roots{empty_root(store)};
  for (uint64_t j = 0; j < kSize; ++j) {
    entries.push_back(entry_of(j));
    Bytes root;
    ASSERT_EQ(append(store, j, roots.back(), {entries.back()}, &root), NEMB_OK);
    roots.push_back(root);
  }
  for (uint64_t size = 0; size <= kSize; ++size) {
    NembBuffer root = nemb_buffer_empty();
    ASSERT_EQ(nemb_tlog_root(kSize, size, Store::read, &store, &root, nullptr), NEMB_OK);
    EXPECT_EQ(take(root), roots[size]) << size;
  }

  size_t tampered = 0;
  for (uint64_t size = 1; size <= kSize; ++size) {
    for (uint64_t index = 0; index < size; ++index) {
      SCOPED_TRACE(testing::Message() << "inclusion of " << index << " in " << size);
      NembBuffer out = nemb_buffer_empty();
      ASSERT_EQ(nemb_tlog_prove_inclusion(kSize, index, size, Store::read, &store, &out, nullptr),
                NEMB_OK);
      Bytes proof = take(out);
      const Bytes leaf = leaf_of(entries[index]);
      const auto check = [&](const Bytes& p) {
        return nemb_transparency_verify_inclusion(leaf.data(), leaf.size(), index, size, p.data(),
                                                  p.size(), roots[size].data(), roots[size].size());
      };
      ASSERT_EQ(check(proof), NEMB_OK);
      for (size_t h = 0; h < proof.size() / 32; ++h) {
        proof[h * 32 + (index + h) % 32] ^= 0x40;
        EXPECT_EQ(check(proof), NEMB_ERR_AUTHENTICATION);
        proof[h * 32 + (index + h) % 32] ^= 0x40;
        ++tampered;
      }
    }
    for (uint64_t old_size = 1; old_size <= size; ++old_size) {
      SCOPED_TRACE(testing::Message() << "consistency from " << old_size << " to " << size);
      NembBuffer out = nemb_buffer_empty();
      ASSERT_EQ(
          nemb_tlog_prove_consistency(kSize, old_size, size, Store::read, &store, &out, nullptr),
          NEMB_OK);
      Bytes proof = take(out);
      const auto check = [&](const Bytes& p) {
        return nemb_transparency_verify_consistency(
            old_size, size, p.data(), p.size(), roots[old_size].data(), 32, roots[size].data(), 32);
      };
      ASSERT_EQ(check(proof), NEMB_OK);
      for (size_t h = 0; h < proof.size() / 32; ++h) {
        proof[h * 32 + (old_size + h) % 32] ^= 0x02;
        EXPECT_EQ(check(proof), NEMB_ERR_AUTHENTICATION);
        proof[h * 32 + (old_size + h) % 32] ^= 0x02;
        ++tampered;
      }
    }
  }
  EXPECT_GT(tampered, 10000u);
}

// ---- tlog-proofs ----

TEST_F(TlogExports, ATlogProofRoundTripsAndNoChangedOneVerifies) {
  Store store;
  std::vector<Bytes> entries;
  for (uint64_t j = 0; j < 600; ++j) {
    entries.push_back(entry_of(j));
  }
  Bytes root;
  ASSERT_EQ(append(store, 0, empty_root(store), entries, &root), NEMB_OK);
  const std::string checkpoint = sign(600, root, NEMB_CHECKPOINT_ED25519);
  const auto* cp = reinterpret_cast<const uint8_t*>(checkpoint.data());
  const Bytes extra = {1, 2, 3};

  NembBuffer out = nemb_buffer_empty();
  ASSERT_EQ(
      nemb_tlog_proof_make(cp, checkpoint.size(), kOrigin, public_key_.data(), public_key_.size(),
                           513, extra.data(), extra.size(), Store::read, &store, &out, nullptr),
      NEMB_OK);
  const std::string proof = take_text(out);
  const std::string head = "c2sp.org/tlog-proof@v1\nextra AQID\nindex 513\n";
  EXPECT_EQ(proof.substr(0, head.size()), head);
  EXPECT_EQ(proof.substr(proof.size() - checkpoint.size()), checkpoint);

  const auto verify_proof = [&](const std::string& text, const Bytes& entry, NembDetail* detail,
                                uint64_t* index, uint64_t* tree_size, NembBuffer* extra_out) {
    return nemb_tlog_proof_verify(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                  entry.data(), entry.size(), kOrigin, public_key_.data(),
                                  public_key_.size(), index, tree_size, extra_out, detail);
  };
  uint64_t index = 0;
  uint64_t tree_size = 0;
  NembBuffer extra_out = nemb_buffer_empty();
  ASSERT_EQ(verify_proof(proof, entries[513], nullptr, &index, &tree_size, &extra_out), NEMB_OK);
  EXPECT_EQ(index, 513u);
  EXPECT_EQ(tree_size, 600u);
  EXPECT_EQ(take(extra_out), extra);
  // The out-parameters are optional, and a proof without extra data gives an empty buffer.
  ASSERT_EQ(verify_proof(proof, entries[513], nullptr, nullptr, nullptr, nullptr), NEMB_OK);
  ASSERT_EQ(
      nemb_tlog_proof_make(cp, checkpoint.size(), kOrigin, public_key_.data(), public_key_.size(),
                           0, nullptr, 0, Store::read, &store, &out, nullptr),
      NEMB_OK);
  const std::string plain = take_text(out);
  extra_out = sentinel();
  ASSERT_EQ(verify_proof(plain, entries[0], nullptr, nullptr, nullptr, &extra_out), NEMB_OK);
  EXPECT_EQ(extra_out.len, 0u);
  EXPECT_EQ(extra_out.capacity, 0u);

  const auto changed = [&](size_t at) {
    std::string text = proof;
    text[at] = text[at] == 'A' ? 'B' : 'A';
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    Bytes entry;
    int32_t code;
    uint32_t reason;
  };
  const size_t first_hash = proof.find("index 513\n") + 10;
  const size_t body = proof.size() - checkpoint.size();
  const Case cases[] = {
      {"another entry", proof, entries[512], NEMB_ERR_AUTHENTICATION, NEMB_REASON_PROOF_MISMATCH},
      {"a changed hash", changed(first_hash + 5), entries[513], NEMB_ERR_AUTHENTICATION,
       NEMB_REASON_PROOF_MISMATCH},
      {"a changed header", changed(0), entries[513], NEMB_ERR_MALFORMED,
       NEMB_REASON_TLOG_PROOF_MALFORMED},
      {"a changed root", changed(body + std::strlen(kOrigin) + 6), entries[513],
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_CHECKPOINT_SIGNATURE},
      {"a checkpoint cut short", proof.substr(0, proof.size() - 2), entries[513],
       NEMB_ERR_MALFORMED, NEMB_REASON_CHECKPOINT_MALFORMED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NembDetail detail{};
    uint64_t untouched = 77;
    NembBuffer extra_untouched = sentinel();
    EXPECT_EQ(verify_proof(c.text, c.entry, &detail, &untouched, nullptr, &extra_untouched),
              c.code);
    EXPECT_EQ(detail.reason, c.reason);
    EXPECT_EQ(untouched, 77u);
    EXPECT_TRUE(is_sentinel(extra_untouched));
  }

  // Making refuses an index beyond the checkpoint and a checkpoint the store does not hold.
  NembDetail detail{};
  out = sentinel();
  EXPECT_EQ(
      nemb_tlog_proof_make(cp, checkpoint.size(), kOrigin, public_key_.data(), public_key_.size(),
                           600, nullptr, 0, Store::read, &store, &out, &detail),
      NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(detail.reason, uint32_t{NEMB_REASON_LOG_SIZE});
  EXPECT_EQ(detail.position, 600u);
  Store other;
  Bytes other_root;
  ASSERT_EQ(append(other, 0, empty_root(other), {entry_of(1), entry_of(2)}, &other_root), NEMB_OK);
  const std::string foreign = sign(600, other_root, 0);
  EXPECT_EQ(nemb_tlog_proof_make(reinterpret_cast<const uint8_t*>(foreign.data()), foreign.size(),
                                 kOrigin, public_key_.data(), public_key_.size(), 1, nullptr, 0,
                                 Store::read, &store, &out, &detail),
            NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(detail.reason, uint32_t{NEMB_REASON_ROOT_MISMATCH});
  EXPECT_TRUE(is_sentinel(out));
}

// ---- Identity head entries ----

TEST_F(TlogExports, IdentityHeadEntriesRoundTrip) {
  NembIdentityHead head{};
  std::memset(head.identity_id, 0x01, 32);
  std::memset(head.log_head, 0x02, 32);
  std::memset(head.epoch_head, 0x03, 32);
  head.epoch_count = 5;
  NembBuffer out = nemb_buffer_empty();
  ASSERT_EQ(nemb_tlog_identity_head_encode(&head, &out, nullptr), NEMB_OK);
  const Bytes entry = take(out);
  ASSERT_EQ(entry.size(), size_t{NEMB_TLOG_IDENTITY_HEAD_BYTES});
  EXPECT_EQ(std::string(entry.begin(), entry.begin() + 22), "NEMB/1.1 identity head");
  EXPECT_EQ(entry.back(), 5);

  NembIdentityHead back{};
  ASSERT_EQ(nemb_tlog_identity_head_decode(entry.data(), entry.size(), &back, nullptr), NEMB_OK);
  EXPECT_EQ(std::memcmp(&back.identity_id, &head.identity_id, 96), 0);
  EXPECT_EQ(back.epoch_count, 5u);

  // An identity head is an entry like any other: it goes into a log.
  Store store;
  EXPECT_EQ(append(store, 0, empty_root(store), {entry}, nullptr), NEMB_OK);

  NembDetail detail{};
  NembIdentityHead untouched{};
  untouched.epoch_count = 99;
  Bytes bad = entry;
  bad[0] = 'X';
  EXPECT_EQ(nemb_tlog_identity_head_decode(bad.data(), bad.size(), &untouched, &detail),
            NEMB_ERR_MALFORMED);
  EXPECT_EQ(detail.reason, uint32_t{NEMB_REASON_IDENTITY_HEAD_MALFORMED});
  EXPECT_EQ(untouched.epoch_count, 99u);
  head.epoch_count = 0;
  out = sentinel();
  EXPECT_EQ(nemb_tlog_identity_head_encode(&head, &out, &detail), NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(detail.reason, uint32_t{NEMB_REASON_IDENTITY_HEAD_EPOCHS});
  EXPECT_TRUE(is_sentinel(out));
}

// ---- Failure details ----

TEST_F(TlogExports, StoreFailuresNameTheirReasonAndPlace) {
  Store store;
  std::vector<Bytes> entries;
  for (uint64_t j = 0; j < 300; ++j) {
    entries.push_back(entry_of(j));
  }
  Bytes root;
  ASSERT_EQ(append(store, 0, empty_root(store), entries, &root), NEMB_OK);

  struct Case {
    const char* name;
    std::function<void(Store&)> change;
    int32_t code;
    uint32_t reason;
    uint64_t position;
  };
  const Case cases[] = {
      {"a failing read", [](Store& s) { s.fail_read = 1; }, NEMB_ERR_INTERNAL,
       NEMB_REASON_READ_FAILED, 0},
      {"a failing write", [](Store& s) { s.fail_write = 0; }, NEMB_ERR_INTERNAL,
       NEMB_REASON_WRITE_FAILED, 0},
      {"a partial tile one byte short", [](Store& s) { s.files.at("tile/0/001.p/44").pop_back(); },
       NEMB_ERR_MALFORMED, NEMB_REASON_TILE_SIZE, 1},
      {"a partial bundle with a byte more",
       [](Store& s) { s.files.at("tile/entries/001.p/44").push_back(0); }, NEMB_ERR_MALFORMED,
       NEMB_REASON_BUNDLE_MALFORMED, 1},
      {"a changed entry", [](Store& s) { s.files.at("tile/entries/001.p/44")[40] ^= 1; },
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_BUNDLE_MISMATCH, 256},
      {"a changed level-1 tile", [](Store& s) { s.files.at("tile/1/000.p/1")[0] ^= 1; },
       NEMB_ERR_AUTHENTICATION, NEMB_REASON_ROOT_MISMATCH, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store copy = store;
    copy.reads = 0;
    copy.writes = 0;
    c.change(copy);
    NembDetail detail{};
    EXPECT_EQ(append(copy, 300, root, {entry_of(300)}, nullptr, &detail), c.code);
    EXPECT_EQ(detail.reason, c.reason);
    EXPECT_EQ(detail.position, c.position);
  }

  // Entries of a wrong size name their place in the batch before anything is read.
  const std::vector<Bytes> batch = {entry_of(1), Bytes(NEMB_MAX_TLOG_ENTRY_BYTES, 1),
                                    Bytes(NEMB_MAX_TLOG_ENTRY_BYTES + 1, 1)};
  NembDetail detail{};
  Store counted = store;
  counted.reads = 0;
  EXPECT_EQ(append(counted, 300, root, batch, nullptr, &detail), NEMB_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(detail.reason, uint32_t{NEMB_REASON_LOG_ENTRY_SIZE});
  EXPECT_EQ(detail.position, 2u);
  EXPECT_EQ(counted.reads, 0u);

  // check: an entry callback that stops is a write failure; a changed full tile names itself.
  const auto stop = [](void*, uint64_t, const uint8_t*, size_t) -> int32_t { return 1; };
  EXPECT_EQ(nemb_tlog_check(300, root.data(), 32, Store::read, &store, stop, nullptr, &detail),
            NEMB_ERR_INTERNAL);
  EXPECT_EQ(detail.reason, uint32_t{NEMB_REASON_WRITE_FAILED});
  Store changed = store;
  changed.files.at("tile/0/000")[32 * 200] ^= 1;
  EXPECT_EQ(nemb_tlog_check(300, root.data(), 32, Store::read, &changed, nullptr, nullptr, &detail),
            NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(detail.reason, uint32_t{NEMB_REASON_BUNDLE_MISMATCH});
  EXPECT_EQ(detail.position, 200u);
  // A root that is not the store's is refused, and so is the state before the last append.
  Bytes other = root;
  other[7] ^= 1;
  EXPECT_EQ(nemb_tlog_check(300, other.data(), 32, Store::read, &store, nullptr, nullptr, &detail),
            NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(detail.reason, uint32_t{NEMB_REASON_ROOT_MISMATCH});
  EXPECT_EQ(append(store, 300, other, {entry_of(300)}, nullptr, &detail), NEMB_ERR_AUTHENTICATION);
  EXPECT_EQ(detail.reason, uint32_t{NEMB_REASON_ROOT_MISMATCH});
}

TEST(TlogReasons, EveryReasonHasItsText) {
  for (uint32_t reason = 600; reason <= 619; ++reason) {
    EXPECT_STRNE(nemb_reason_message(reason), "unknown reason") << reason;
  }
  EXPECT_STREQ(nemb_reason_message(620), "unknown reason");
  EXPECT_STREQ(nemb_reason_message(699), "unknown reason");
  EXPECT_STREQ(nemb_reason_message(NEMB_REASON_ROOT_MISMATCH),
               "the store's tiles do not hash to the expected root");
}

// ---- Bad arguments ----

TEST_F(TlogExports, BadArgumentsLeaveOutParametersUntouched) {
  Store store;
  const Bytes root = empty_root(store);
  const Bytes short_root(31, 0);
  const uint8_t* r = root.data();
  const Bytes entry = entry_of(3);
  const uint8_t* entry_pointer = entry.data();
  const size_t entry_len = entry.size();
  const uint8_t* null_entry = nullptr;
  const size_t one = 1;
  const NembTile good_tile{NEMB_TILE_HASHES, 0, 0, 256};
  const std::string checkpoint = sign(0, root, 0);
  const auto* cp = reinterpret_cast<const uint8_t*>(checkpoint.data());
  const uint8_t* pk = public_key_.data();
  const Bytes big_extra(NEMB_MAX_TLOG_PROOF_EXTRA_BYTES + 1, 1);
  struct Case {
    const char* name;
    int32_t code;
    uint32_t reason;
    std::function<int32_t(NembBuffer*, NembDetail*)> call;
  };
  const NembSigningIdentity* id = identity_;
  const auto read = Store::read;
  const auto write = Store::write;
  void* ctx = &store;
  const auto tile_case = [](NembTile tile) {
    return [tile](NembBuffer* out, NembDetail* d) { return nemb_tlog_tile_path(&tile, out, d); };
  };
  const Case cases[] = {
      {"path: null tile", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [](NembBuffer* out, NembDetail* d) { return nemb_tlog_tile_path(nullptr, out, d); }},
      {"path: null out", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer*, NembDetail* d) { return nemb_tlog_tile_path(&good_tile, nullptr, d); }},
      {"path: kind 0", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT, tile_case({0, 0, 0, 1})},
      {"path: width 0", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       tile_case({NEMB_TILE_HASHES, 0, 0, 0})},
      {"path: width 257", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       tile_case({NEMB_TILE_HASHES, 0, 0, 257})},
      {"path: level 64", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       tile_case({NEMB_TILE_HASHES, 64, 0, 1})},
      {"path: a bundle at level 1", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       tile_case({NEMB_TILE_ENTRIES, 1, 0, 1})},
      {"leaf: empty entry", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LOG_ENTRY_SIZE,
       [&](NembBuffer* out, NembDetail* d) { return nemb_tlog_leaf_hash(r, 0, out, d); }},
      {"leaf: 65536 bytes", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LOG_ENTRY_SIZE,
       [&](NembBuffer* out, NembDetail* d) {
         const Bytes big(65536, 0);
         return nemb_tlog_leaf_hash(big.data(), big.size(), out, d);
       }},
      {"leaf: null entry", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) { return nemb_tlog_leaf_hash(nullptr, 1, out, d); }},
      {"append: 31-byte root", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_tlog_append(0, short_root.data(), short_root.size(), &entry_pointer,
                                 &entry_len, 1, read, write, ctx, out, d);
       }},
      {"append: null entries", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_tlog_append(0, r, 32, nullptr, &entry_len, 1, read, write, ctx, out, d);
       }},
      {"append: null lengths", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_tlog_append(0, r, 32, &entry_pointer, nullptr, 1, read, write, ctx, out, d);
       }},
      {"append: a null entry of length 1", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_tlog_append(0, r, 32, &null_entry, &one, 1, read, write, ctx, out, d);
       }},
      {"append: null read", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_tlog_append(0, r, 32, &entry_pointer, &entry_len, 1, nullptr, write, ctx, out,
                                 d);
       }},
      {"append: null write", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_tlog_append(0, r, 32, &entry_pointer, &entry_len, 1, read, nullptr, ctx, out,
                                 d);
       }},
      {"append: past 2^64 - 1 entries", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LOG_SIZE,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_tlog_append(UINT64_MAX, r, 32, &entry_pointer, &entry_len, 1, read, write, ctx,
                                 out, d);
       }},
      {"root: a size beyond the log", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LOG_SIZE,
       [&](NembBuffer* out, NembDetail* d) { return nemb_tlog_root(5, 6, read, ctx, out, d); }},
      {"root: null read", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) { return nemb_tlog_root(0, 0, nullptr, ctx, out, d); }},
      {"inclusion: index at the size", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LOG_SIZE,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_tlog_prove_inclusion(5, 5, 5, read, ctx, out, d);
       }},
      {"consistency: from 0", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LOG_SIZE,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_tlog_prove_consistency(5, 0, 5, read, ctx, out, d);
       }},
      {"consistency: null out", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer*, NembDetail* d) {
         return nemb_tlog_prove_consistency(5, 1, 5, read, ctx, nullptr, d);
       }},
      {"check: null root", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer*, NembDetail* d) {
         return nemb_tlog_check(0, nullptr, 32, read, ctx, nullptr, nullptr, d);
       }},
      {"sign: unknown flag", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_checkpoint_sign(kOrigin, 0, r, 32, id, 2, out, d);
       }},
      {"sign: a space in the origin", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LOG_ORIGIN,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_checkpoint_sign("example.com/a log", 0, r, 32, id, 0, out, d);
       }},
      {"sign: 0xFF in the origin", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_checkpoint_sign("log\xFF", 0, r, 32, id, 0, out, d);
       }},
      {"sign: null identity", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_checkpoint_sign(kOrigin, 0, r, 32, nullptr, 0, out, d);
       }},
      {"sign: 31-byte root", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_checkpoint_sign(kOrigin, 0, r, 31, id, 0, out, d);
       }},
      {"verifier key: unknown type", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_checkpoint_verifier_key(kOrigin, id, 2, out, d);
       }},
      {"verifier key: a + in the origin", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LOG_ORIGIN,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_checkpoint_verifier_key("a+b", id, NEMB_NOTE_KEY_HYBRID, out, d);
       }},
      {"verifier key parse: not one", NEMB_ERR_MALFORMED, NEMB_REASON_VERIFIER_KEY_MALFORMED,
       [&](NembBuffer* out, NembDetail* d) {
         uint32_t type = 0;
         return nemb_checkpoint_verifier_key_parse("a+b+c", out, &type, out, d);
       }},
      {"verifier key parse: above the limit", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) {
         uint32_t type = 0;
         const std::string long_text(NEMB_MAX_VERIFIER_KEY_BYTES + 1, 'a');
         return nemb_checkpoint_verifier_key_parse(long_text.c_str(), out, &type, out, d);
       }},
      {"proof make: extra above the limit", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_tlog_proof_make(cp, checkpoint.size(), kOrigin, pk, 1984, 0, big_extra.data(),
                                     big_extra.size(), read, ctx, out, d);
       }},
      {"proof make: a key that does not parse", NEMB_ERR_NOT_KEY_FILE, NEMB_REASON_LOG_KEY,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_tlog_proof_make(cp, checkpoint.size(), kOrigin, pk, 1983, 0, nullptr, 0, read,
                                     ctx, out, d);
       }},
      {"proof make: an index in an empty log", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LOG_SIZE,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_tlog_proof_make(cp, checkpoint.size(), kOrigin, pk, 1984, 0, nullptr, 0, read,
                                     ctx, out, d);
       }},
      {"proof verify: an empty entry", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LOG_ENTRY_SIZE,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_tlog_proof_verify(cp, checkpoint.size(), nullptr, 0, kOrigin, pk, 1984,
                                       nullptr, nullptr, out, d);
       }},
      {"proof verify: a 65536-byte entry", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_LOG_ENTRY_SIZE,
       [&](NembBuffer* out, NembDetail* d) {
         const Bytes big(65536, 0);
         return nemb_tlog_proof_verify(cp, checkpoint.size(), big.data(), big.size(), kOrigin, pk,
                                       1984, nullptr, nullptr, out, d);
       }},
      {"proof verify: not a proof", NEMB_ERR_MALFORMED, NEMB_REASON_TLOG_PROOF_MALFORMED,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_tlog_proof_verify(cp, checkpoint.size(), r, 1, kOrigin, pk, 1984, nullptr,
                                       nullptr, out, d);
       }},
      {"proof verify: a key of 4097 bytes", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) {
         const Bytes big(4097, 0);
         return nemb_tlog_proof_verify(cp, checkpoint.size(), r, 1, kOrigin, big.data(), big.size(),
                                       nullptr, nullptr, out, d);
       }},
      {"identity head: null head", NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_ARGUMENT,
       [&](NembBuffer* out, NembDetail* d) {
         return nemb_tlog_identity_head_encode(nullptr, out, d);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NembBuffer out = sentinel();
    NembDetail detail{12345, 678};
    EXPECT_EQ(c.call(&out, &detail), c.code);
    EXPECT_EQ(detail.reason, c.reason);
    EXPECT_TRUE(is_sentinel(out));
    // The detail is optional.
    EXPECT_EQ(c.call(&out, nullptr), c.code);
  }
  EXPECT_TRUE(store.files.empty());
}

}  // namespace
