// Writes the sample identity and its variants as files.
//
//   write_identity_samples <folder>          the files the export tests and the demo read
//   write_identity_samples --fuzz <corpus>   seed files under <corpus>/<target>/ for the identity,
//                                            epoch chain, recovery binding, epoch binding,
//                                            enrolment request and identity card fuzz targets
//                                            (each within its target's -max_len)
//   write_identity_samples --large <folder>  inputs of the largest size the exports take, for the
//                                            peak-memory test (about 50 MB, a few seconds)
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "nemb-base/bytes.h"
#include "nemb-base/endian.h"
#include "nemb-identity/enrolment_request.h"
#include "nemb-identity/identity_card.h"
#include "nemb-identity/tests/log_builder.h"
#include "nemb-identity/tests/sample_identity.h"

namespace fs = std::filesystem;
using nemb::Bytes;
using nemb::ByteView;
namespace identity = nemb::identity;
namespace test = nemb::identity::test;

namespace {

void write_file(const fs::path& path, ByteView bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

Bytes log_of(const identity::IdentityLog& log) {
  auto bytes = identity::encode_log(log);
  if (!bytes) {
    throw std::runtime_error("a sample log is not encodable");
  }
  return std::move(*bytes);
}

// prefix returns the first `count` entries of a log.
identity::IdentityLog prefix(const identity::IdentityLog& log, size_t count, uint8_t item_count) {
  identity::IdentityLog out;
  out.item_count = item_count;
  out.entries.assign(log.entries.begin(), log.entries.begin() + static_cast<long>(count));
  return out;
}

Bytes short_key(const test::TestDevice& device) {
  return Bytes(device.encoding.begin(), device.encoding.end() - 1);
}

// Logs that decode but break one replay rule each; every one gives NEMB_ERR_AUTHENTICATION.
void write_replay_failures(const fs::path& dir, const test::SampleIdentity& s) {
  using identity::EventKind;
  using test::draft;
  using test::LogBuilder;
  const auto save = [&](std::string_view name, const identity::IdentityLog& log) {
    write_file(dir / ("replay_" + std::string(name)), log_of(log));
  };
  {
    LogBuilder log;
    log.create(s.laptop).append(
        draft(1, EventKind::AddDevice, short_key(s.phone), "phone", s.laptop.id), s.laptop.key);
    save("short_key_payload", log.log());
  }
  {
    LogBuilder log;
    log.create(s.laptop).create(s.phone);
    save("later_create", log.log());
  }
  {
    LogBuilder log;
    log.add(s.laptop, s.phone);
    save("first_not_create", log.log());
  }
  {
    LogBuilder log;
    log.append(draft(0, EventKind::Create, test::bytes_of(s.laptop.encoding), "x", s.phone.id),
               s.laptop.key);
    save("create_signer", log.log());
  }
  {
    LogBuilder log;
    log.create(s.laptop).add(s.laptop, s.phone).remove(s.laptop, s.phone.id).add(s.phone, s.tablet);
    save("removed_signer", log.log());
  }
  {
    LogBuilder log;
    log.create(s.laptop).remove(s.laptop, s.laptop.id);
    save("last_device", log.log());
  }
  {
    LogBuilder log;
    log.create(s.laptop).add(s.laptop, s.phone).add(s.phone, s.laptop);
    save("already_trusted", log.log());
  }
  {
    LogBuilder log;
    log.create(s.laptop).add(s.laptop, s.phone).remove(s.laptop, s.tablet.id);
    save("unknown_device", log.log());
  }
  {
    LogBuilder log;
    log.create(s.laptop).recover(s.stranger, s.phone);
    save("recover_wrong_signer", log.log());
  }
  {
    identity::IdentityLog log = prefix(s.log.log(), 2, 7);
    log.entries[1].signature[10] ^= 1;
    log.entries[1].link = identity::link_hash(
        identity::entry_message(log.entries[0].link, log.entries[1]), log.entries[1].signature);
    save("bad_signature", log);
  }
  {
    identity::IdentityLog log = prefix(s.log.log(), 3, 7);
    std::swap(log.entries[1], log.entries[2]);
    save("swapped", log);
  }
  {
    identity::IdentityLog log = prefix(s.log.log(), 2, 7);
    log.entries[1].label = "Phone";
    save("label_changed", log);
  }
}

void write_samples(const fs::path& dir) {
  fs::create_directories(dir);
  const test::SampleIdentity& s = test::sample_identity();
  const identity::IdentityLog& log = s.log.log();

  write_file(dir / "recovery_key", s.recovery.encoding);
  write_file(dir / "stranger_key", s.stranger.encoding);
  write_file(dir / "laptop_key", s.laptop.encoding);
  write_file(dir / "phone_key", s.phone.encoding);
  write_file(dir / "tablet_key", s.tablet.encoding);
  write_file(dir / "new_laptop_key", s.new_laptop.encoding);

  write_file(dir / "log", s.log.bytes());
  write_file(dir / "log_six", log_of(prefix(log, log.entries.size(), 6)));
  write_file(dir / "log_before_remove",
             log_of(prefix(log, test::SampleIdentity::kEntriesBeforeRemove, 7)));
  const identity::IdentityLog before = prefix(log, test::SampleIdentity::kEntriesBeforeRecover, 7);
  write_file(dir / "log_before_recover", log_of(before));
  write_file(dir / "identity_id", s.log.identity_id());
  write_file(dir / "head", s.log.head());
  write_file(dir / "head_before_recover", before.entries.back().link);

  // A log whose first entry declares 7 items and the others 6: every entry has the same length in
  // both forms, so the six-item encoding is spliced in after the first entry.
  {
    const Bytes seven = s.log.bytes();
    Bytes mixed = log_of(prefix(log, log.entries.size(), 6));
    const Bytes first_only = log_of(prefix(log, 1, 7));
    std::copy(first_only.begin() + 1, first_only.end(), mixed.begin() + 1);
    if (mixed.size() != seven.size() || mixed == seven) {
      throw std::runtime_error("mixed log");
    }
    write_file(dir / "log_mixed", mixed);
  }

  write_file(dir / "recovery_binding", s.recovery_binding);
  write_file(dir / "recovery_binding_by_phone",
             test::make_recovery_binding(s.phone, s.log.identity_id(), s.recovery));

  write_file(dir / "chain", test::chain_bytes(s.chain));
  write_file(dir / "epoch_key_0", s.chain.front().public_key);
  write_file(dir / "epoch_key_2", s.chain.back().public_key);

  const auto binding = [&](const test::TestDevice& signer, const identity::LinkHash& point,
                           const identity::EpochHash& head, uint64_t count) {
    return identity::encode_epoch_binding(
        test::make_epoch_binding(signer, s.log.identity_id(), point, head, count));
  };
  write_file(dir / "epoch_binding", identity::encode_epoch_binding(s.epoch_binding()));
  write_file(dir / "epoch_binding_at_create",
             binding(s.new_laptop, s.log.identity_id(), s.chain_head(), 3));
  write_file(dir / "epoch_binding_by_removed",
             binding(s.phone, s.phone_trusted_point, s.chain_head(), 3));
  write_file(dir / "epoch_binding_count_short",
             binding(s.new_laptop, s.log.head(), s.chain_head(), 2));
  write_file(dir / "epoch_binding_earlier_head",
             binding(s.new_laptop, s.log.head(), s.chain[1].epoch_hash, 3));

  write_replay_failures(dir, s);
}

// card_of returns the identity card of the pieces, with `proof` when it is not empty.
Bytes card_of(ByteView log, ByteView recovery_binding, ByteView chain, ByteView epoch_binding,
              ByteView proof = {}) {
  identity::IdentityCard card{log, recovery_binding, chain, epoch_binding, std::nullopt};
  if (!proof.empty()) {
    card.proof = proof;
  }
  auto bytes = identity::encode_identity_card(card);
  if (!bytes) {
    throw std::runtime_error("a sample card");
  }
  return std::move(*bytes);
}

// The card of the sample identity, the card of an identity of one entry and one epoch with a
// proof, and cards that the reader refuses: another version, a head that is not the shortest.
template <typename Seed>
void write_card_seeds(const test::SampleIdentity& s, const Seed& seed) {
  const Bytes log = s.log.bytes();
  const Bytes chain = test::chain_bytes(s.chain);
  const Bytes binding = identity::encode_epoch_binding(s.epoch_binding());
  const Bytes card = card_of(log, s.recovery_binding, chain, binding);
  seed("identity_card_fuzz", "sample", card);
  {
    test::LogBuilder one;
    one.create(s.laptop, "laptop");
    const identity::EpochChain epochs = test::make_chain(1, 8);
    const std::string_view proof = "c2sp.org/tlog-proof@v1\nindex 1\n\nexample.com/log\n2\n";
    seed("identity_card_fuzz", "one_entry_with_proof",
         card_of(one.bytes(), test::make_recovery_binding(s.laptop, one.identity_id(), s.recovery),
                 test::chain_bytes(epochs),
                 identity::encode_epoch_binding(test::make_epoch_binding(
                     s.laptop, one.identity_id(), one.head(), epochs.back().epoch_hash, 1)),
                 nemb::as_bytes(proof)));
  }
  Bytes version = card;
  version[2] = 0x02;
  seed("identity_card_fuzz", "version_2", version);
  // The recovery binding's head 0x59 0x15 0x0D written with four bytes of length.
  const size_t binding_head = 3 + 1 + 3 + log.size() + 1;
  Bytes long_head(card.begin(), card.begin() + static_cast<long>(binding_head));
  const Bytes four_byte_head = {0x5A, 0x00, 0x00, 0x15, 0x0D};
  long_head.insert(long_head.end(), four_byte_head.begin(), four_byte_head.end());
  long_head.insert(long_head.end(), card.begin() + static_cast<long>(binding_head + 3), card.end());
  seed("identity_card_fuzz", "long_binding_head", long_head);
}

void write_fuzz_seeds(const fs::path& corpus) {
  const test::SampleIdentity& s = test::sample_identity();
  const identity::IdentityLog& log = s.log.log();
  const auto seed = [&](std::string_view target, std::string_view name, ByteView bytes) {
    // The -max_len of the smoke runs (fuzz/CMakeLists.txt): 8192 bytes, 40960 for logs, 49152
    // for identity cards.
    const size_t max_len = target == "identity_log_fuzz"    ? 40960
                           : target == "identity_card_fuzz" ? 49152
                                                            : 8192;
    if (bytes.size() > max_len) {
      throw std::runtime_error("seed " + std::string(name) + " is over " + std::to_string(max_len) +
                               " bytes");
    }
    const fs::path dir = corpus / target;
    fs::create_directories(dir);
    write_file(dir / name, bytes);
  };

  // One entry of each kind, as a log of its own, and a log of six in which the replay carries
  // across entries: a device removed, added again and signing, then a recovery.
  seed("identity_log_fuzz", "create", log_of(prefix(log, 1, 7)));
  {
    test::LogBuilder six;
    six.create(s.laptop, "laptop")
        .add(s.laptop, s.phone, "phone")
        .remove(s.laptop, s.phone.id)
        .add(s.laptop, s.phone, "phone again")
        .add(s.phone, s.tablet, "tablet")
        .recover(s.recovery, s.new_laptop, "new laptop");
    seed("identity_log_fuzz", "remove_readd_recover", six.bytes());
  }
  seed("identity_log_fuzz", "create_six_items", log_of(prefix(log, 1, 6)));
  seed("identity_log_fuzz", "empty", Bytes{0x80});
  for (const auto& [index, name] :
       {std::pair<size_t, const char*>{1, "add_device"}, {3, "remove_device"}, {4, "recover"}}) {
    identity::IdentityLog single;
    single.entries.push_back(log.entries[index]);
    seed("identity_log_fuzz", name, log_of(single));
  }

  seed("epoch_chain_fuzz", "three_epochs", test::chain_bytes(s.chain));
  seed("epoch_chain_fuzz", "one_epoch", test::chain_bytes(test::make_chain(1, 5)));
  seed("epoch_chain_fuzz", "six_epochs", test::chain_bytes(test::make_chain(6, 6)));
  seed("epoch_chain_fuzz", "empty", Bytes{0x80});

  seed("recovery_binding_fuzz", "valid", s.recovery_binding);
  seed("recovery_binding_fuzz", "by_phone",
       test::make_recovery_binding(s.phone, s.log.identity_id(), s.recovery));

  // Requests to join the sample identity (labels of 0, 5 and 256 bytes), one for another identity,
  // and one whose label head is not the shortest, which the reader refuses.
  const auto request = [&](const test::TestDevice& device, const identity::LinkHash& id,
                           std::string_view label) {
    auto bytes = identity::create_enrolment_request(device.key, id, label);
    if (!bytes) {
      throw std::runtime_error("a sample request");
    }
    return std::move(*bytes);
  };
  const identity::LinkHash& id = s.log.identity_id();
  seed("enrolment_request_fuzz", "phone", request(s.phone, id, "phone"));
  seed("enrolment_request_fuzz", "empty_label", request(s.stranger, id, ""));
  seed("enrolment_request_fuzz", "longest_label", request(s.tablet, id, std::string(256, 'l')));
  identity::LinkHash other = id;
  other[31] ^= 0xFF;
  seed("enrolment_request_fuzz", "other_identity", request(s.phone, other, "phone"));
  {
    const Bytes good = request(s.phone, id, "phone");
    constexpr size_t kLabelHead = 1 + 3 + 1984 + 2 + 32;
    Bytes long_head(good.begin(), good.begin() + kLabelHead);
    long_head.push_back(0x78);
    long_head.push_back(0x05);
    long_head.insert(long_head.end(), good.begin() + kLabelHead + 1, good.end());
    seed("enrolment_request_fuzz", "long_label_head", long_head);
  }

  write_card_seeds(s, seed);

  seed("epoch_binding_fuzz", "valid", identity::encode_epoch_binding(s.epoch_binding()));
  seed("epoch_binding_fuzz", "by_removed_device",
       identity::encode_epoch_binding(test::make_epoch_binding(
           s.phone, s.log.identity_id(), s.phone_trusted_point, s.chain_head(), 3)));
  seed("epoch_binding_fuzz", "count_short",
       identity::encode_epoch_binding(test::make_epoch_binding(s.new_laptop, s.log.identity_id(),
                                                               s.log.head(), s.chain_head(), 2)));
}

// kMaxInput is the largest log or epoch chain the exports take (16 MiB, inclusive).
constexpr size_t kMaxInput = size_t{16} * 1024 * 1024;

// array_head_size is the size of a CBOR array head declaring `count` items.
size_t array_head_size(size_t count) {
  return count < 24 ? 1 : count < 0x100 ? 2 : count < 0x10000 ? 3 : 5;
}

// write_large_samples writes the inputs that make the identity and epoch exports hold the most:
//   log               a log of at most 16 MiB in which every device adds the next, so that every
//                     device signs once and all of them stay trusted (about 3,000 devices);
//   recovery_key, recovery_binding, identity_id, device_key (the last device's key);
//   chain             a valid epoch chain of at most 16 MiB, whose last key is a recipient key;
//   epoch_binding     that chain bound at the log's head by the last device;
//   chain_empty_keys  a chain of at most 16 MiB of epochs with empty keys, the most epochs (and
//                     so the most decoded memory) a chain of that size can hold; it decodes and
//                     fails verification.
void write_large_samples(const fs::path& dir) {
  fs::create_directories(dir);
  const test::TestDevice recovery = test::make_device(105);
  const test::TestDevice first = test::make_device(0);
  test::LogBuilder log;
  log.create(first, "");
  size_t entries_size = log_of(log.log()).size() - 1;
  const test::TestDevice* signer = &first;
  test::TestDevice last = test::make_device(1);
  for (uint32_t n = 1;; ++n) {
    // Device n's signing seed is be32(n) followed by zeros, so that every device differs.
    std::array<uint8_t, nemb::sign::kSigningSeedSize> seed{};
    nemb::store_be32(seed.data(), n);
    nemb::sign::HybridSigningKey key =
        nemb::sign::derive_signing_key(nemb::sign::SigningSeed(seed));
    const nemb::sign::HybridPublicKey encoding =
        nemb::sign::encode_verifying_key(key.verifying_key());
    test::TestDevice device{
        std::move(key), encoding,
        identity::device_id(nemb::FixedView<nemb::sign::kHybridPublicKeySize>(encoding))};
    // The entry's size before it is signed: the link and the signature have fixed sizes.
    identity::IdentityLog sized;
    sized.entries.push_back(
        test::draft(n, identity::EventKind::AddDevice, test::bytes_of(encoding), "", signer->id));
    sized.entries.back().signature.resize(nemb::sign::kHybridSignatureSize);
    const size_t entry_size = log_of(sized).size() - 1;
    if (array_head_size(n + 1) + entries_size + entry_size > kMaxInput) {
      break;
    }
    log.add(*signer, device, "");
    entries_size += entry_size;
    last = std::move(device);
    signer = &last;
  }
  const Bytes log_bytes = log.bytes();
  if (log_bytes.size() > kMaxInput || log_bytes.size() < kMaxInput - 8192) {
    throw std::runtime_error("large log size");
  }
  write_file(dir / "log", log_bytes);
  write_file(dir / "recovery_key", recovery.encoding);
  write_file(dir / "recovery_binding",
             test::make_recovery_binding(first, log.identity_id(), recovery));
  write_file(dir / "identity_id", log.identity_id());
  write_file(dir / "device_key", signer->encoding);

  // 1216-byte keys: an epoch takes 1259 to 1263 bytes. The last key is one to encrypt to, as an
  // identity card's newest key must be.
  const size_t epochs = (kMaxInput - 5) / 1263;
  identity::EpochChain chain = test::make_chain(epochs, 9);
  chain.back().public_key = test::recipient_public_key(9);
  chain.back().epoch_hash =
      identity::epoch_hash(chain[epochs - 2].epoch_hash, epochs - 1, chain.back().public_key);
  write_file(dir / "chain", test::chain_bytes(chain));
  write_file(dir / "epoch_binding",
             identity::encode_epoch_binding(test::make_epoch_binding(
                 *signer, log.identity_id(), log.head(), chain.back().epoch_hash, epochs)));

  // Empty keys: an epoch takes 37 to 41 bytes.
  identity::EpochChain empty_keys((kMaxInput - 5) / 41);
  for (size_t i = 0; i < empty_keys.size(); ++i) {
    empty_keys[i].index = i;
  }
  write_file(dir / "chain_empty_keys", test::chain_bytes(empty_keys));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 2) {
      write_samples(argv[1]);
      return 0;
    }
    if (argc == 3 && std::string_view(argv[1]) == "--fuzz") {
      write_fuzz_seeds(argv[2]);
      return 0;
    }
    if (argc == 3 && std::string_view(argv[1]) == "--large") {
      write_large_samples(argv[2]);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "write_identity_samples: %s\n", e.what());
    return 1;
  }
  std::fprintf(
      stderr,
      "usage: write_identity_samples <folder> | --fuzz <corpus folder> | --large <folder>\n");
  return 2;
}
