// Exports of the transparency family that run a log: tiles and bundles, roots and proofs from
// them, signed checkpoints and their verifier keys, tlog-proofs, and identity head entries. Each
// takes an optional NembDetail and maps every failure through outcome_for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nemb.h"

#include "nemb-base/bytes.h"
#include "nemb-ffi/arguments.h"
#include "nemb-ffi/buffer.h"
#include "nemb-ffi/detail.h"
#include "nemb-ffi/handles.h"
#include "nemb-ffi/limits.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-transparency/checkpoint.h"
#include "nemb-transparency/checkpoint_signer.h"
#include "nemb-transparency/identity_head.h"
#include "nemb-transparency/tile_log.h"
#include "nemb-transparency/tiles.h"
#include "nemb-transparency/tlog_proof.h"

namespace {

namespace tr = nemb::transparency;
using nemb::ByteView;
using nemb::ffi::ArgumentChecks;
using nemb::ffi::kArgumentFailed;
using nemb::ffi::kSucceeded;
using nemb::ffi::Outcome;
using nemb::ffi::outcome_for;
using nemb::ffi::OutputBuffer;
using tr::TransparencyError;
using tr::TransparencyErrorKind;

NembTile c_tile(const tr::TileId& tile) {
  return NembTile{
      tile.kind == tr::TileKind::Hashes ? uint32_t{NEMB_TILE_HASHES} : uint32_t{NEMB_TILE_ENTRIES},
      tile.level, tile.index, tile.width};
}

// tile_id_of reads a caller's NembTile; nothing when it names no tile that can be stored.
std::optional<tr::TileId> tile_id_of(const NembTile& tile) {
  tr::TileId id{tr::TileKind::Hashes, tile.level, tile.index, tile.width};
  if (tile.kind == NEMB_TILE_ENTRIES) {
    id.kind = tr::TileKind::Entries;
  } else if (tile.kind != NEMB_TILE_HASHES) {
    return std::nullopt;
  }
  if (!tr::is_valid_tile(id)) {
    return std::nullopt;
  }
  return id;
}

// CallbackTileSource reads through the caller's read callback. A callback that fails, or claims
// more bytes than it was given room for, is a failed read.
class CallbackTileSource final : public tr::TileSource {
 public:
  CallbackTileSource(NembTileReadCallback read_callback, void* context)
      : read_(read_callback), context_(context) {}

  nemb::Result<size_t, TransparencyError> read(const tr::TileId& tile,
                                               nemb::MutableByteView buffer) override {
    const NembTile which = c_tile(tile);
    size_t got = 0;
    if (read_(context_, &which, buffer.data(), buffer.size(), &got) != 0 || got > buffer.size()) {
      return nemb::fail(TransparencyError::of(TransparencyErrorKind::ReadFailed));
    }
    return got;
  }

 private:
  NembTileReadCallback read_;
  void* context_;
};

// CallbackTileSink writes through the caller's write callback.
class CallbackTileSink final : public tr::TileSink {
 public:
  CallbackTileSink(NembTileWriteCallback write_callback, void* context)
      : write_(write_callback), context_(context) {}

  nemb::Status<TransparencyError> write(const tr::TileId& tile, ByteView bytes) override {
    const NembTile which = c_tile(tile);
    if (write_(context_, &which, bytes.data(), bytes.size()) != 0) {
      return nemb::fail(TransparencyError::of(TransparencyErrorKind::WriteFailed));
    }
    return nemb::ok_status();
  }

 private:
  NembTileWriteCallback write_;
  void* context_;
};

// CallbackEntrySink hands entries to the caller's entry callback.
class CallbackEntrySink final : public tr::EntrySink {
 public:
  CallbackEntrySink(NembEntryCallback entry_callback, void* context)
      : entry_(entry_callback), context_(context) {}

  nemb::Status<TransparencyError> entry(uint64_t index, ByteView entry) override {
    if (entry_(context_, index, entry.data(), entry.size()) != 0) {
      return nemb::fail(TransparencyError::of(TransparencyErrorKind::WriteFailed));
    }
    return nemb::ok_status();
  }

 private:
  NembEntryCallback entry_;
  void* context_;
};

tr::Hash hash_of(ByteView checked) {
  return nemb::to_array(nemb::ffi::fixed_view<tr::kHashSize>(checked));
}

OutputBuffer proof_buffer(const std::vector<tr::Hash>& hashes) {
  OutputBuffer out = OutputBuffer::with_capacity(hashes.size() * tr::kHashSize);
  for (const tr::Hash& hash : hashes) {
    out.append(hash);
  }
  return out;
}

// entry_size_failed is the outcome of an entry of 0 or more than 65535 bytes.
Outcome entry_size_failed(uint64_t place) {
  return outcome_for(TransparencyError::of(TransparencyErrorKind::EntrySize, place));
}

}  // namespace

extern "C" int32_t nemb_tlog_tile_path(const NembTile* tile, NembBuffer* out_path,
                                       NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    args.required(tile);
    args.required(out_path);
    if (args.failed()) {
      return kArgumentFailed;
    }
    const auto id = tile_id_of(*tile);
    if (!id) {
      return kArgumentFailed;
    }
    OutputBuffer path = OutputBuffer::copy_of(nemb::as_bytes(tr::tile_path(*id)));
    nemb::ffi::commit(out_path, std::move(path));
    return kSucceeded;
  });
}

extern "C" int32_t nemb_tlog_leaf_hash(const uint8_t* entry, size_t entry_len, NembBuffer* out_hash,
                                       NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView data = args.required_bytes(entry, entry_len);
    args.required(out_hash);
    if (args.failed()) {
      return kArgumentFailed;
    }
    if (data.empty() || data.size() > tr::kMaxEntrySize) {
      return entry_size_failed(0);
    }
    OutputBuffer hash = OutputBuffer::copy_of(tr::leaf_hash(data));
    nemb::ffi::commit(out_hash, std::move(hash));
    return kSucceeded;
  });
}

extern "C" int32_t nemb_tlog_append(uint64_t tree_size, const uint8_t* root, size_t root_len,
                                    const uint8_t* const* entries, const size_t* entry_lens,
                                    size_t entry_count, NembTileReadCallback read,
                                    NembTileWriteCallback write, void* store_ctx,
                                    NembBuffer* out_root, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView expected = args.required_bytes(root, root_len);
    args.exact_size(expected, tr::kHashSize);
    if (entry_count != 0) {
      args.required(entries);
      args.required(entry_lens);
    }
    args.required(read);
    args.required(write);
    args.required(out_root);
    if (args.failed()) {
      return kArgumentFailed;
    }
    // Each entry is checked here, before any view of it is made: a null pointer is an argument
    // error, a size outside 1 to 65535 bytes names its place in the batch.
    std::vector<ByteView> batch;
    batch.reserve(entry_count);
    for (size_t j = 0; j < entry_count; ++j) {
      if (entries[j] == nullptr && entry_lens[j] != 0) {
        return kArgumentFailed;
      }
      if (entry_lens[j] == 0 || entry_lens[j] > tr::kMaxEntrySize) {
        return entry_size_failed(j);
      }
      batch.emplace_back(entries[j], entry_lens[j]);
    }
    CallbackTileSource source(read, store_ctx);
    CallbackTileSink sink(write, store_ctx);
    const auto new_root = tr::append_entries(source, sink, tree_size, hash_of(expected), batch);
    if (!new_root) {
      return outcome_for(new_root.error());
    }
    OutputBuffer out = OutputBuffer::copy_of(*new_root);
    nemb::ffi::commit(out_root, std::move(out));
    return kSucceeded;
  });
}

extern "C" int32_t nemb_tlog_root(uint64_t tree_size, uint64_t size, NembTileReadCallback read,
                                  void* store_ctx, NembBuffer* out_root,
                                  NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    args.required(read);
    args.required(out_root);
    if (args.failed()) {
      return kArgumentFailed;
    }
    CallbackTileSource source(read, store_ctx);
    const auto root = tr::tree_root(source, tree_size, size);
    if (!root) {
      return outcome_for(root.error());
    }
    OutputBuffer out = OutputBuffer::copy_of(*root);
    nemb::ffi::commit(out_root, std::move(out));
    return kSucceeded;
  });
}

extern "C" int32_t nemb_tlog_prove_inclusion(uint64_t tree_size, uint64_t index, uint64_t size,
                                             NembTileReadCallback read, void* store_ctx,
                                             NembBuffer* out_proof,
                                             NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    args.required(read);
    args.required(out_proof);
    if (args.failed()) {
      return kArgumentFailed;
    }
    CallbackTileSource source(read, store_ctx);
    const auto proof = tr::prove_inclusion(source, tree_size, index, size);
    if (!proof) {
      return outcome_for(proof.error());
    }
    OutputBuffer out = proof_buffer(proof->hashes);
    nemb::ffi::commit(out_proof, std::move(out));
    return kSucceeded;
  });
}

extern "C" int32_t nemb_tlog_prove_consistency(uint64_t tree_size, uint64_t old_size,
                                               uint64_t new_size, NembTileReadCallback read,
                                               void* store_ctx, NembBuffer* out_proof,
                                               NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    args.required(read);
    args.required(out_proof);
    if (args.failed()) {
      return kArgumentFailed;
    }
    CallbackTileSource source(read, store_ctx);
    const auto proof = tr::prove_consistency(source, tree_size, old_size, new_size);
    if (!proof) {
      return outcome_for(proof.error());
    }
    OutputBuffer out = proof_buffer(*proof);
    nemb::ffi::commit(out_proof, std::move(out));
    return kSucceeded;
  });
}

extern "C" int32_t nemb_tlog_check(uint64_t tree_size, const uint8_t* root, size_t root_len,
                                   NembTileReadCallback read, void* store_ctx,
                                   NembEntryCallback on_entry, void* entry_ctx,
                                   NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView expected = args.required_bytes(root, root_len);
    args.exact_size(expected, tr::kHashSize);
    args.required(read);
    if (args.failed()) {
      return kArgumentFailed;
    }
    CallbackTileSource source(read, store_ctx);
    std::optional<CallbackEntrySink> sink;
    if (on_entry != nullptr) {
      sink.emplace(on_entry, entry_ctx);
    }
    const auto checked =
        tr::check_log(source, tree_size, hash_of(expected), sink ? &*sink : nullptr);
    return checked ? kSucceeded : outcome_for(checked.error());
  });
}

extern "C" int32_t nemb_checkpoint_sign(const char* origin, uint64_t tree_size, const uint8_t* root,
                                        size_t root_len, const NembSigningIdentity* log_identity,
                                        uint32_t flags, NembBuffer* out_text,
                                        NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const std::string_view name = args.utf8(origin);
    const ByteView root_hash = args.required_bytes(root, root_len);
    args.exact_size(root_hash, tr::kHashSize);
    args.required(log_identity);
    args.required(out_text);
    if (args.failed() || (flags & ~uint32_t{NEMB_CHECKPOINT_ED25519}) != 0) {
      return kArgumentFailed;
    }
    const tr::Checkpoint checkpoint{std::string(name), tree_size, hash_of(root_hash)};
    const auto text =
        tr::sign_checkpoint(log_identity->key, checkpoint, (flags & NEMB_CHECKPOINT_ED25519) != 0);
    if (!text) {
      return outcome_for(text.error());
    }
    OutputBuffer out = OutputBuffer::copy_of(nemb::as_bytes(*text));
    nemb::ffi::commit(out_text, std::move(out));
    return kSucceeded;
  });
}

extern "C" int32_t nemb_checkpoint_verifier_key(const char* origin,
                                                const NembSigningIdentity* log_identity,
                                                uint32_t key_type, NembBuffer* out_text,
                                                NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const std::string_view name = args.utf8(origin);
    args.required(log_identity);
    args.required(out_text);
    if (args.failed() || (key_type != NEMB_NOTE_KEY_ED25519 && key_type != NEMB_NOTE_KEY_HYBRID)) {
      return kArgumentFailed;
    }
    const auto type =
        key_type == NEMB_NOTE_KEY_ED25519 ? tr::NoteKeyType::Ed25519 : tr::NoteKeyType::Hybrid;
    const auto text = tr::checkpoint_verifier_key(log_identity->key, name, type);
    if (!text) {
      return outcome_for(text.error());
    }
    OutputBuffer out = OutputBuffer::copy_of(nemb::as_bytes(*text));
    nemb::ffi::commit(out_text, std::move(out));
    return kSucceeded;
  });
}

extern "C" int32_t nemb_checkpoint_verifier_key_parse(const char* text, NembBuffer* out_name,
                                                      uint32_t* out_key_type,
                                                      NembBuffer* out_public_key,
                                                      NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const std::string_view key_text = args.utf8(text, nemb::ffi::kMaxVerifierKeyArgument);
    args.required(out_name);
    args.required(out_key_type);
    args.required(out_public_key);
    if (args.failed()) {
      return kArgumentFailed;
    }
    const auto key = tr::parse_verifier_key(key_text);
    if (!key) {
      return outcome_for(key.error());
    }
    OutputBuffer name = OutputBuffer::copy_of(nemb::as_bytes(key->name));
    OutputBuffer public_key = OutputBuffer::copy_of(key->public_key);
    *out_key_type = static_cast<uint8_t>(key->type);
    nemb::ffi::commit(out_name, std::move(name));
    nemb::ffi::commit(out_public_key, std::move(public_key));
    return kSucceeded;
  });
}

extern "C" int32_t nemb_tlog_proof_make(const uint8_t* checkpoint, size_t checkpoint_len,
                                        const char* origin, const uint8_t* public_key,
                                        size_t public_key_len, uint64_t index, const uint8_t* extra,
                                        size_t extra_len, NembTileReadCallback read,
                                        void* store_ctx, NembBuffer* out_proof,
                                        NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView checkpoint_text =
        args.bytes(checkpoint, checkpoint_len, nemb::ffi::kMaxCheckpointArgument);
    const std::string_view name = args.utf8(origin);
    const ByteView key_bytes = args.bytes(public_key, public_key_len, nemb::ffi::kMaxKeyArgument);
    const ByteView extra_data = args.bytes(extra, extra_len, nemb::ffi::kMaxTlogProofExtraArgument);
    args.required(read);
    args.required(out_proof);
    if (args.failed()) {
      return kArgumentFailed;
    }
    const auto key = tr::parse_log_key(key_bytes);
    if (!key) {
      return outcome_for(key.error());
    }
    CallbackTileSource source(read, store_ctx);
    const std::optional<ByteView> extra_line =
        extra_data.empty() ? std::nullopt : std::optional<ByteView>(extra_data);
    const auto proof =
        tr::make_tlog_proof(source, nemb::as_text(checkpoint_text), name, *key, index, extra_line);
    if (!proof) {
      return outcome_for(proof.error());
    }
    OutputBuffer out = OutputBuffer::copy_of(nemb::as_bytes(*proof));
    nemb::ffi::commit(out_proof, std::move(out));
    return kSucceeded;
  });
}

extern "C" int32_t nemb_tlog_proof_verify(const uint8_t* proof, size_t proof_len,
                                          const uint8_t* entry, size_t entry_len,
                                          const char* origin, const uint8_t* public_key,
                                          size_t public_key_len, uint64_t* out_index,
                                          uint64_t* out_tree_size, NembBuffer* out_extra,
                                          NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView proof_text = args.bytes(proof, proof_len, nemb::ffi::kMaxTlogProofArgument);
    const ByteView entry_bytes = args.bytes(entry, entry_len, ArgumentChecks::kNoLimit);
    const std::string_view name = args.utf8(origin);
    const ByteView key_bytes = args.bytes(public_key, public_key_len, nemb::ffi::kMaxKeyArgument);
    if (args.failed()) {
      return kArgumentFailed;
    }
    if (entry_bytes.empty() || entry_bytes.size() > tr::kMaxEntrySize) {
      return entry_size_failed(0);
    }
    const auto key = tr::parse_log_key(key_bytes);
    if (!key) {
      return outcome_for(key.error());
    }
    const auto verified = tr::verify_tlog_proof(nemb::as_text(proof_text), entry_bytes, name, *key);
    if (!verified) {
      return outcome_for(verified.error());
    }
    OutputBuffer extra = verified->extra ? OutputBuffer::copy_of(*verified->extra) : OutputBuffer();
    if (out_index != nullptr) {
      *out_index = verified->index;
    }
    if (out_tree_size != nullptr) {
      *out_tree_size = verified->tree_size;
    }
    if (out_extra != nullptr) {
      nemb::ffi::commit(out_extra, std::move(extra));
    }
    return kSucceeded;
  });
}

extern "C" int32_t nemb_tlog_identity_head_encode(const NembIdentityHead* head,
                                                  NembBuffer* out_entry,
                                                  NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    args.required(head);
    args.required(out_entry);
    if (args.failed()) {
      return kArgumentFailed;
    }
    tr::IdentityHead values;
    std::copy(std::begin(head->identity_id), std::end(head->identity_id),
              values.identity_id.begin());
    std::copy(std::begin(head->log_head), std::end(head->log_head), values.log_head.begin());
    std::copy(std::begin(head->epoch_head), std::end(head->epoch_head), values.epoch_head.begin());
    values.epoch_count = head->epoch_count;
    const auto entry = tr::encode_identity_head(values);
    if (!entry) {
      return outcome_for(entry.error());
    }
    OutputBuffer out = OutputBuffer::copy_of(*entry);
    nemb::ffi::commit(out_entry, std::move(out));
    return kSucceeded;
  });
}

extern "C" int32_t nemb_tlog_identity_head_decode(const uint8_t* entry, size_t entry_len,
                                                  NembIdentityHead* out_head,
                                                  NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const ByteView bytes = args.bytes(entry, entry_len, tr::kMaxEntrySize);
    args.required(out_head);
    if (args.failed()) {
      return kArgumentFailed;
    }
    const auto head = tr::decode_identity_head(bytes);
    if (!head) {
      return outcome_for(head.error());
    }
    NembIdentityHead out{};
    std::copy(head->identity_id.begin(), head->identity_id.end(), out.identity_id);
    std::copy(head->log_head.begin(), head->log_head.end(), out.log_head);
    std::copy(head->epoch_head.begin(), head->epoch_head.end(), out.epoch_head);
    out.epoch_count = head->epoch_count;
    *out_head = out;
    return kSucceeded;
  });
}
