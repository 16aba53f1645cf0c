// Identity logs and epoch chains. A log of n entries in which one device signs every entry (it
// creates the identity, then adds and removes a second device in turn) is decoded and replayed,
// and its per-entry time set against bare hybrid verifications of the same entries measured in
// the same iterations. Appending to such a log through the exports is set against what it must
// cost: the pinned opening of the log, one hybrid signature and, for a new device, the check of
// its enrolment request. A chain of 1,000,000 epochs is verified next to SHA-256 (OpenSSL,
// through the wrapper) of the same per-epoch bytes. Opening an identity card is set against
// nemb_epoch_verify_bound of the card's own pieces. Times are thread CPU times, so that other
// processes on the machine distort them less.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "nemb.h"

#include "bench/bench_util.h"
#include "nemb-base/bytes.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-identity/enrolment_request.h"
#include "nemb-identity/epoch_chain.h"
#include "nemb-identity/identity_card.h"
#include "nemb-identity/identity_log.h"
#include "nemb-identity/replay.h"
#include "nemb-identity/tests/log_builder.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-sign/signing_identity.h"

namespace nemb::bench {
namespace {

namespace id = identity;

// BenchLog is a signed log with the message of each entry, for the bare verifications.
struct BenchLog {
  Bytes bytes;
  std::vector<Bytes> messages;
};

struct BenchKeys {
  id::test::TestDevice signer = id::test::make_device(201);
  id::test::TestDevice other = id::test::make_device(202);
  id::test::TestDevice recovery = id::test::make_device(203);
};

const BenchKeys& keys() {
  static const BenchKeys k;
  return k;
}

const BenchLog& bench_log(size_t entries) {
  static std::map<size_t, std::unique_ptr<BenchLog>> logs;
  auto& slot = logs[entries];
  if (!slot) {
    const BenchKeys& k = keys();
    id::test::LogBuilder builder;
    builder.create(k.signer, "bench signer");
    for (size_t i = 1; i < entries; ++i) {
      if (i % 2 == 1) {
        builder.add(k.signer, k.other, "bench device");
      } else {
        builder.remove(k.signer, k.other.id);
      }
    }
    auto log = std::make_unique<BenchLog>();
    id::LinkHash prev{};
    for (const id::IdentityEntry& entry : builder.log().entries) {
      log->messages.push_back(id::entry_message(prev, entry));
      prev = entry.link;
    }
    log->bytes = builder.bytes();
    slot = std::move(log);
  }
  return *slot;
}

// Decoding and replaying a whole log, as nemb_identity_verify does after parsing the recovery key,
// timed in thread CPU time. Each iteration then checks the same entries' signatures alone (the
// signer's key parsed beforehand, the messages built beforehand), so that the reference runs under
// the same load as the log; `ratio` is the log's time over the bare verifications' time.
void BM_IdentityLog_Verify(benchmark::State& state) {
  const auto entries = static_cast<size_t>(state.range(0));
  const BenchLog& log = bench_log(entries);
  const sign::HybridVerifyingKey& recovery = keys().recovery.key.verifying_key();
  const auto signer = sign::parse_verifying_key(keys().signer.encoding);
  double log_seconds = 0;
  double bare_seconds = 0;
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    auto decoded = id::decode_log(log.bytes);
    if (!decoded) {
      state.SkipWithError("decode_log failed");
      break;
    }
    const auto devices = id::replay(decoded->entries, recovery);
    if (!devices || devices->size() != (entries % 2 == 0 ? 2u : 1u)) {
      state.SkipWithError("replay failed");
      break;
    }
    const double replayed = thread_cpu_seconds();
    for (size_t i = 0; i < entries; ++i) {
      if (!sign::verify(*signer, as_bytes(id::kEntryContext), log.messages[i],
                        decoded->entries[i].signature)) {
        state.SkipWithError("verify failed");
        return;
      }
    }
    const double bare = thread_cpu_seconds();
    state.SetIterationTime(replayed - start);
    log_seconds += replayed - start;
    bare_seconds += bare - replayed;
  }
  const auto n = static_cast<double>(entries) * static_cast<double>(state.iterations());
  state.counters["log_us_per_entry"] = log_seconds / n * 1e6;
  state.counters["bare_us_per_entry"] = bare_seconds / n * 1e6;
  state.counters["ratio"] = log_seconds / bare_seconds;
  state.counters["log_MiB"] = static_cast<double>(log.bytes.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_IdentityLog_Verify)
    ->Arg(1000)
    ->UseManualTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdentityLog_Verify)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Parsing a hybrid public key: what replaying an AddDevice entry would cost on top of its
// signature check if the added key were expanded at once rather than when the device first signs.
void BM_IdentityLog_ParseDeviceKey(benchmark::State& state) {
  for (auto _ : state) {
    const auto key = sign::parse_verifying_key(keys().other.encoding);
    benchmark::DoNotOptimize(key.ok());
  }
}
BENCHMARK(BM_IdentityLog_ParseDeviceKey)->Apply(repeated);

// AppendDevice is a device both as a signing identity handle (for the exports) and as the same
// key for LogBuilder: its identity seed is 32 bytes of `seed`.
struct AppendDevice {
  explicit AppendDevice(uint8_t seed) : identity_seed(seed) {
    const std::array<uint8_t, sign::kIdentitySeedSize> bytes = filled_seed();
    sign::HybridSigningKey key = sign::derive_identity_signing_key(sign::IdentitySeed(bytes));
    const sign::HybridPublicKey encoding = sign::encode_verifying_key(key.verifying_key());
    device.emplace(id::test::TestDevice{
        std::move(key), encoding, id::device_id(FixedView<sign::kHybridPublicKeySize>(encoding))});
    check(nemb_signing_identity_open(bytes.data(), bytes.size(), nullptr, &handle) == NEMB_OK,
          "bench device handle");
  }
  ~AppendDevice() { nemb_signing_identity_free(handle); }
  AppendDevice(const AppendDevice&) = delete;
  AppendDevice& operator=(const AppendDevice&) = delete;

  std::array<uint8_t, sign::kIdentitySeedSize> filled_seed() const {
    std::array<uint8_t, sign::kIdentitySeedSize> bytes{};
    bytes.fill(identity_seed);
    return bytes;
  }

  uint8_t identity_seed;
  std::optional<id::test::TestDevice> device;
  NembSigningIdentity* handle = nullptr;
};

// AppendLog is a log of n entries (the signer creates it, then adds and removes `other` in turn),
// its recovery binding, its id and head, and a newcomer's enrolment request.
struct AppendLog {
  Bytes log;
  Bytes binding;
  id::LinkHash identity_id{};
  id::LinkHash head{};
  Bytes request;
  bool other_trusted = false;
};

struct AppendKeys {
  AppendDevice signer{211};
  AppendDevice other{212};
  AppendDevice newcomer{213};
  AppendDevice recovery{214};
};

AppendKeys& append_keys() {
  static AppendKeys k;
  return k;
}

const AppendLog& append_log(size_t entries) {
  static std::map<size_t, std::unique_ptr<AppendLog>> logs;
  auto& slot = logs[entries];
  if (!slot) {
    AppendKeys& k = append_keys();
    id::test::LogBuilder builder;
    builder.create(*k.signer.device, "bench signer");
    for (size_t i = 1; i < entries; ++i) {
      if (i % 2 == 1) {
        builder.add(*k.signer.device, *k.other.device, "bench device");
      } else {
        builder.remove(*k.signer.device, k.other.device->id);
      }
    }
    auto log = std::make_unique<AppendLog>();
    log->log = builder.bytes();
    log->identity_id = builder.identity_id();
    log->head = builder.head();
    log->binding = id::test::make_recovery_binding(*k.signer.device, builder.identity_id(),
                                                   *k.recovery.device);
    auto request = id::create_enrolment_request(k.newcomer.device->key, builder.identity_id(),
                                                "bench newcomer");
    check(request.ok(), "bench request");
    log->request = std::move(*request);
    log->other_trusted = entries % 2 == 0;
    slot = std::move(log);
  }
  return *slot;
}

// Appending one entry to a log of n entries with nemb_identity_add_device (add:1, a newcomer with
// its request) or nemb_identity_remove_device (add:0, the other device, which the log of an even n
// trusts), interleaved with its reference: nemb_identity_verify_pinned of the same log, for add:1
// the request's check (nemb_verify_message of the request's own message and signature), and one
// hybrid signature of the very entry message the append signs. The signature is made with
// sign::sign under the entry context, which nemb_sign_message refuses: ML-DSA's rejection loop
// runs a number of rounds that depends on the signed bytes, so a reference signing other bytes
// would differ from the append by some rounds (about 10% of the append at 100 entries). `ratio`
// is the append over the reference.
void BM_IdentityLog_Append(benchmark::State& state) {
  const auto entries = static_cast<size_t>(state.range(0));
  const bool adding = state.range(1) == 1;
  AppendKeys& k = append_keys();
  const AppendLog& log = append_log(entries);
  if (!adding && !log.other_trusted) {
    state.SkipWithError("nothing to remove");
    return;
  }
  // The entry the append signs, and the request's signed bytes.
  const id::test::TestDevice& signer = *k.signer.device;
  const id::test::TestDevice& newcomer = *k.newcomer.device;
  const id::IdentityEntry entry =
      adding ? id::test::draft(entries, id::EventKind::AddDevice,
                               id::test::bytes_of(newcomer.encoding), "bench newcomer", signer.id)
             : id::test::draft(entries, id::EventKind::RemoveDevice,
                               id::test::bytes_of(k.other.device->id), "", signer.id);
  const Bytes message = id::entry_message(log.head, entry);
  const Bytes request_message =
      id::enrolment_message(newcomer.encoding, log.identity_id, "bench newcomer");
  const ByteView request_signature = ByteView(log.request).last(sign::kHybridSignatureSize);

  const auto append = [&] {
    NembBuffer out = nemb_buffer_empty();
    const int32_t code =
        adding ? nemb_identity_add_device(log.log.data(), log.log.size(), log.binding.data(),
                                          log.binding.size(), log.head.data(), log.head.size(),
                                          k.signer.handle, log.request.data(), log.request.size(),
                                          &out, nullptr)
               : nemb_identity_remove_device(log.log.data(), log.log.size(), log.binding.data(),
                                             log.binding.size(), log.head.data(), log.head.size(),
                                             k.signer.handle, k.other.device->id.data(),
                                             k.other.device->id.size(), &out, nullptr);
    check(code == NEMB_OK, "bench append");
    nemb_buffer_free(&out);
  };
  const auto open_and_sign = [&] {
    uint64_t count = 0;
    bool ok = nemb_identity_verify_pinned(log.log.data(), log.log.size(), log.binding.data(),
                                          log.binding.size(), log.identity_id.data(),
                                          log.identity_id.size(), &count) == NEMB_OK;
    if (adding) {
      ok = ok && nemb_verify_message(newcomer.encoding.data(), newcomer.encoding.size(),
                                     reinterpret_cast<const uint8_t*>(id::kEnrolmentContext.data()),
                                     id::kEnrolmentContext.size(), request_message.data(),
                                     request_message.size(), request_signature.data(),
                                     request_signature.size()) == NEMB_OK;
    }
    const sign::HybridSignature signature =
        sign::sign(signer.key, as_bytes(id::kEntryContext), message);
    benchmark::DoNotOptimize(signature.data());
    check(ok, "bench reference");
  };
  interleaved(state, append, open_and_sign, entries >= 1000 ? 1 : entries >= 100 ? 2 : 16);
  state.counters["log_MiB"] = static_cast<double>(log.log.size()) / (1024.0 * 1024.0);
}
// A log of one entry trusts one device, which it cannot remove, so its append is an AddDevice;
// the smallest log with a device to remove has two entries. The largest n whose log stays within
// 16 MiB, which the exports take, in this alternation of AddDevice and RemoveDevice entries
// (about 4.4 KB each on average) is about 3,700, so 3,000 stands for the largest logs.
BENCHMARK(BM_IdentityLog_Append)
    ->ArgNames({"entries", "add"})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({100, 1})
    ->Args({100, 0})
    ->UseManualTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdentityLog_Append)
    ->ArgNames({"entries", "add"})
    ->Args({3000, 1})
    ->Args({3000, 0})
    ->UseManualTime()
    ->Iterations(4)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

constexpr size_t kEpochs = 1000000;

const id::EpochChain& bench_chain() {
  static const id::EpochChain chain = id::test::make_chain(kEpochs, 3);
  return chain;
}

// Verifying a chain of 1,000,000 epochs, timed in thread CPU time, and in each iteration SHA-256
// (OpenSSL, one call per message) of the same bytes: the messages "NEMB/0.6 epoch chain" ‖ prev ‖
// be64(i) ‖ be64(1216) ‖ key, 1284 bytes each, laid out one after another beforehand. `ratio` is
// the chain's time over the hashing's.
void BM_EpochChain_Verify(benchmark::State& state) {
  const id::EpochChain& chain = bench_chain();
  constexpr size_t kMessageSize = id::kEpochChainLabel.size() + 32 + 8 + 8 + id::kEpochKeySize;
  Bytes messages;
  messages.reserve(kEpochs * kMessageSize);
  id::EpochHash prev{};
  for (size_t i = 0; i < kEpochs; ++i) {
    ByteWriter m(kMessageSize);
    m.append(id::kEpochChainLabel);
    m.append(prev);
    m.append_be64(i);
    m.append_be64(id::kEpochKeySize);
    m.append(chain[i].public_key);
    messages.insert(messages.end(), m.view().begin(), m.view().end());
    prev = chain[i].epoch_hash;
  }
  double chain_seconds = 0;
  double hash_seconds = 0;
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    if (!id::verify_chain(chain)) {
      state.SkipWithError("verify_chain failed");
      break;
    }
    const double verified = thread_cpu_seconds();
    for (size_t i = 0; i < kEpochs; ++i) {
      const auto digest =
          crypto::sha256(ByteView(messages).subspan(i * kMessageSize, kMessageSize));
      benchmark::DoNotOptimize(digest.data());
    }
    const double hashed = thread_cpu_seconds();
    state.SetIterationTime(verified - start);
    chain_seconds += verified - start;
    hash_seconds += hashed - verified;
  }
  const auto n = static_cast<double>(kEpochs) * static_cast<double>(state.iterations());
  state.counters["chain_ns_per_epoch"] = chain_seconds / n * 1e9;
  state.counters["sha256_ns_per_epoch"] = hash_seconds / n * 1e9;
  state.counters["ratio"] = chain_seconds / hash_seconds;
}
BENCHMARK(BM_EpochChain_Verify)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// CardPieces is an identity card and its pieces: a log of n entries (the signer creates it, then
// adds and removes another device in turn), its recovery binding, a chain of m epochs of recipient
// keys, and the chain's binding by the signer at the log's head.
struct CardPieces {
  Bytes log;
  Bytes recovery_binding;
  Bytes chain;
  Bytes epoch_binding;
  Bytes card;
  id::LinkHash identity_id{};
};

const CardPieces& card_pieces(size_t entries, size_t epochs) {
  static std::map<std::pair<size_t, size_t>, std::unique_ptr<CardPieces>> cards;
  auto& slot = cards[{entries, epochs}];
  if (!slot) {
    const BenchKeys& k = keys();
    id::test::LogBuilder builder;
    builder.create(k.signer, "bench signer");
    for (size_t i = 1; i < entries; ++i) {
      if (i % 2 == 1) {
        builder.add(k.signer, k.other, "bench device");
      } else {
        builder.remove(k.signer, k.other.id);
      }
    }
    auto pieces = std::make_unique<CardPieces>();
    pieces->log = builder.bytes();
    pieces->identity_id = builder.identity_id();
    pieces->recovery_binding =
        id::test::make_recovery_binding(k.signer, builder.identity_id(), k.recovery);
    const id::EpochChain chain = id::test::make_recipient_chain(epochs, 30);
    pieces->chain = id::test::chain_bytes(chain);
    pieces->epoch_binding = id::encode_epoch_binding(id::test::make_epoch_binding(
        k.signer, builder.identity_id(), builder.head(), chain.back().epoch_hash, chain.size()));
    auto card = id::encode_identity_card(
        {pieces->log, pieces->recovery_binding, pieces->chain, pieces->epoch_binding, {}});
    check(card.ok(), "bench card");
    pieces->card = std::move(*card);
    slot = std::move(pieces);
  }
  return *slot;
}

// nemb_identity_card_open of a card whose log has `entries` entries and whose chain has `epochs`
// epochs, interleaved with its reference: nemb_epoch_verify_bound of the card's own pieces, which
// checks everything the card's opening checks except the card's layout and the newest key. `ratio`
// is the opening over the reference; `cores` is the machine's core count.
void BM_IdentityCard_Open(benchmark::State& state) {
  const auto entries = static_cast<size_t>(state.range(0));
  const auto epochs = static_cast<size_t>(state.range(1));
  const CardPieces& p = card_pieces(entries, epochs);
  const auto open = [&] {
    NembBuffer key = nemb_buffer_empty();
    uint64_t epoch = 0;
    uint64_t devices = 0;
    check(
        nemb_identity_card_open(p.card.data(), p.card.size(), p.identity_id.data(),
                                p.identity_id.size(), &key, &epoch, &devices, nullptr) == NEMB_OK &&
            epoch + 1 == epochs,
        "bench card open");
    nemb_buffer_free(&key);
  };
  const auto verify_bound = [&] {
    uint64_t count = 0;
    check(nemb_epoch_verify_bound(
              p.log.data(), p.log.size(), p.recovery_binding.data(), p.recovery_binding.size(),
              p.identity_id.data(), p.identity_id.size(), p.chain.data(), p.chain.size(),
              p.epoch_binding.data(), p.epoch_binding.size(), &count) == NEMB_OK &&
              count == epochs,
          "bench verify bound");
  };
  interleaved(state, open, verify_bound, 1);
  state.counters["card_KiB"] = static_cast<double>(p.card.size()) / 1024.0;
  state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}
BENCHMARK(BM_IdentityCard_Open)
    ->ArgNames({"entries", "epochs"})
    ->Args({10, 100})
    ->UseManualTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nemb::bench
