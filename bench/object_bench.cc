// nemb_encrypt and nemb_decrypt through the public header and the shared library, end to end
// (the output buffer's allocation included, its release not), against the reference: bare
// ChaCha20-Poly1305 from libcrypto over the same bytes in 64 KiB messages into an output that has
// been touched before. A container with a sender signature in its header (written with the object
// tests' builder, as another writer of the format would) is decrypted against the same reference
// plus SHA-256 of the plaintext. The recipient search is measured apart, with the key's entry
// last of 64. The stream exports, the signed encryption and the verified decryption are timed
// interleaved with their references, in alternating turns within every iteration.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "nemb.h"

#include "bench/bench_util.h"
#include "bench/object_parts.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-object/tests/object_test_util.h"

namespace nemb::bench {
namespace {

constexpr size_t kMessage = 65536;
constexpr size_t kTag = 16;

std::vector<uint8_t> payload(size_t size) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = static_cast<uint8_t>(i * 131 + (i >> 16));
  }
  return out;
}

// Each call maps a fresh output. This virtual machine hands memory that has been free for a
// few seconds back to the hypervisor (free page reporting), so the first touch of such memory
// costs about 1.4 s per GiB even with transparent huge pages, against 0.1 s for memory freed
// moments before. The payload benchmarks therefore run twice at 1 GiB: warm:0 as they come, and
// warm:1 with 1 GiB of huge-page memory touched and released just before each call (outside the
// timing), so that the call's fresh mapping reuses pages the hypervisor still backs.
void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(64 << 10)->Arg(1 << 20)->Arg(1 << 30)->Apply(repeated)->Unit(benchmark::kMillisecond);
  b->MinTime(2.0);
  b->ArgName("bytes");
}

void payload_sizes(benchmark::internal::Benchmark* b) {
  b->Args({64 << 10, 0})->Args({1 << 20, 0})->Args({1 << 30, 0})->Args({1 << 30, 1});
  b->Apply(repeated)->Unit(benchmark::kMillisecond)->MinTime(2.0)->ArgNames({"bytes", "warm"});
}

// warm_up touches and releases `size` bytes of huge-page memory when the benchmark's second
// argument asks for it, outside the timing.
// recycle_memory touches and releases `size` bytes of huge-page memory.
void recycle_memory(size_t size) {
  constexpr size_t kHugePage = size_t{2} << 20;
  const size_t length = (size + kHugePage - 1) & ~(kHugePage - 1);
  void* const block =
      mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block != MAP_FAILED) {
    (void)madvise(block, length, MADV_HUGEPAGE);
    std::memset(block, 1, length);
    (void)munmap(block, length);
  }
}

void warm_up(benchmark::State& state, size_t size) {
  if (state.range(1) == 0) {
    return;
  }
  state.PauseTiming();
  recycle_memory(size);
  state.ResumeTiming();
}

// A recipient key pair for the benchmarks, made once.
struct Recipient {
  NembSecretKey* secret = nullptr;
  std::vector<uint8_t> public_key;

  Recipient() {
    NembBuffer pub = nemb_buffer_empty();
    if (nemb_keypair_generate(&secret, &pub) == NEMB_OK) {
      public_key.assign(pub.data, pub.data + pub.len);
    }
    nemb_buffer_free(&pub);
  }
};

const Recipient& recipient() {
  static const Recipient r;
  return r;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// BareChaChaPoly is the reference: one context, re-keyed with a fresh nonce per 64 KiB message,
// 91 bytes of associated data, ciphertext and tag written into `out`.
class BareChaChaPoly {
 public:
  BareChaChaPoly() : ctx_(EVP_CIPHER_CTX_new()) {
    ok_ = ctx_ &&
          EVP_EncryptInit_ex(ctx_.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr) == 1;
  }

  // seal encrypts `plaintext` into `out`, which holds its length plus 16 bytes per message.
  bool seal(const std::vector<uint8_t>& plaintext, std::vector<uint8_t>& out) {
    size_t at = 0;
    uint64_t index = 0;
    for (size_t in = 0; ok_ && in < plaintext.size(); in += kMessage, ++index) {
      const size_t len = std::min(kMessage, plaintext.size() - in);
      std::array<uint8_t, 12> nonce{};
      std::memcpy(nonce.data() + 4, &index, sizeof(index));
      int written = 0;
      ok_ =
          EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, key_.data(), nonce.data()) == 1 &&
          EVP_EncryptUpdate(ctx_.get(), nullptr, &written, aad_.data(),
                            static_cast<int>(aad_.size())) == 1 &&
          EVP_EncryptUpdate(ctx_.get(), out.data() + at, &written, plaintext.data() + in,
                            static_cast<int>(len)) == 1 &&
          EVP_EncryptFinal_ex(ctx_.get(), out.data() + at + len, &written) == 1 &&
          EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_GET_TAG, kTag, out.data() + at + len) == 1;
      at += len + kTag;
    }
    return ok_;
  }

  static size_t sealed_size(size_t size) { return size + (size / kMessage + 1) * kTag; }

 private:
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx_;
  std::array<uint8_t, 32> key_ = filled<32>(3);
  std::array<uint8_t, 91> aad_ = filled<91>(4);
  bool ok_ = false;
};

// The reference alone: BareChaChaPoly into a buffer touched before timing, and SHA-256 of the
// plaintext when kHash is set.
template <bool kHash>
void chacha_poly_reference(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> plaintext = payload(size);
  std::vector<uint8_t> out(BareChaChaPoly::sealed_size(size), 0x01);
  BareChaChaPoly cipher;
  for (auto _ : state) {
    if (!cipher.seal(plaintext, out)) {
      state.SkipWithError("EVP encryption failed");
      return;
    }
    if constexpr (kHash) {
      const auto digest = crypto::sha256(plaintext);
      benchmark::DoNotOptimize(digest.data());
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_Object_ChaChaPolyReference(benchmark::State& state) { chacha_poly_reference<false>(state); }
BENCHMARK(BM_Object_ChaChaPolyReference)->Apply(sizes);

// The reference of a signed decryption: the same AEAD work and SHA-256 over the plaintext.
void BM_Object_ChaChaPolySha256Reference(benchmark::State& state) {
  chacha_poly_reference<true>(state);
}
BENCHMARK(BM_Object_ChaChaPolySha256Reference)->Arg(1 << 30)->Apply(repeated)->MinTime(2.0);

void BM_Object_Encrypt(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> plaintext = payload(size);
  const Recipient& r = recipient();
  for (auto _ : state) {
    warm_up(state, size);
    NembBuffer container = nemb_buffer_empty();
    if (nemb_encrypt(plaintext.data(), size, r.public_key.data(), 1, "bench.bin", nullptr,
                     &container) != NEMB_OK) {
      state.SkipWithError("nemb_encrypt failed");
      break;
    }
    benchmark::DoNotOptimize(container.data);
    state.PauseTiming();
    nemb_buffer_free(&container);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_Object_Encrypt)->Apply(payload_sizes);

// time_decryption times nemb_decrypt of `container` (`size` bytes of plaintext) with `key`, each
// output released outside the timing.
void time_decryption(benchmark::State& state, ByteView container, const NembSecretKey* key,
                     size_t size) {
  for (auto _ : state) {
    warm_up(state, size);
    NembBuffer out = nemb_buffer_empty();
    if (nemb_decrypt(container.data(), container.size(), key, &out, nullptr, nullptr) != NEMB_OK) {
      state.SkipWithError("nemb_decrypt failed");
      break;
    }
    benchmark::DoNotOptimize(out.data);
    state.PauseTiming();
    nemb_buffer_free(&out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_Object_Decrypt(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> plaintext = payload(size);
  const Recipient& r = recipient();
  NembBuffer container = nemb_buffer_empty();
  if (nemb_encrypt(plaintext.data(), size, r.public_key.data(), 1, "bench.bin", nullptr,
                   &container) != NEMB_OK) {
    state.SkipWithError("nemb_encrypt failed");
    return;
  }
  time_decryption(state, {container.data, container.len}, r.secret, size);
  nemb_buffer_free(&container);
}
BENCHMARK(BM_Object_Decrypt)->Apply(payload_sizes);

// A container for one recipient with a sender signature in its header (format 1.0, flags 1), as
// another writer of the format produces it; decrypting it checks the signature over the
// transcript, which includes SHA-256 of the whole plaintext.
void BM_Object_DecryptSigned(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const Recipient& r = recipient();
  Bytes container;
  {
    object::test::Builder builder;
    builder.prefix = {format::kFormatVersionWritten, format::kFlagSigned, 0};
    const auto parsed = object::parse_recipient_public_key(r.public_key);
    if (!parsed) {
      state.SkipWithError("the recipient key does not parse");
      return;
    }
    crypto::OsRandom random;
    auto entry = object::wrap_object_key(*parsed, object::ObjectKey(builder.object_key),
                                         builder.header_salt, random);
    if (!entry) {
      state.SkipWithError("wrapping the object key failed");
      return;
    }
    builder.entries_before.push_back(std::move(*entry));
    builder.plaintext = payload(size);
    builder.signature_at = object::test::Builder::SignatureAt::Header;
    container = builder.build();
  }
  time_decryption(state, container, r.secret, size);
}
BENCHMARK(BM_Object_DecryptSigned)
    ->Args({1 << 30, 0})
    ->Args({1 << 30, 1})
    ->Apply(repeated)
    ->MinTime(2.0)
    ->ArgNames({"bytes", "warm"});

// The recipient search: a 1 KiB object for 64 recipients, decrypted by the first and by the last
// (which pays for 64 decapsulations and MAC checks).
void BM_Object_DecryptRecipientSearch(benchmark::State& state) {
  std::vector<NembSecretKey*> secrets;
  std::vector<uint8_t> keys;
  for (int i = 0; i < 64; ++i) {
    NembSecretKey* secret = nullptr;
    NembBuffer pub = nemb_buffer_empty();
    if (nemb_keypair_generate(&secret, &pub) != NEMB_OK) {
      state.SkipWithError("nemb_keypair_generate failed");
      return;
    }
    secrets.push_back(secret);
    keys.insert(keys.end(), pub.data, pub.data + pub.len);
    nemb_buffer_free(&pub);
  }
  const std::vector<uint8_t> plaintext = payload(1024);
  NembBuffer container = nemb_buffer_empty();
  if (nemb_encrypt(plaintext.data(), plaintext.size(), keys.data(), 64, nullptr, nullptr,
                   &container) != NEMB_OK) {
    state.SkipWithError("nemb_encrypt failed");
    return;
  }
  NembSecretKey* key = secrets[static_cast<size_t>(state.range(0)) - 1];
  for (auto _ : state) {
    NembBuffer out = nemb_buffer_empty();
    if (nemb_decrypt(container.data, container.len, key, &out, nullptr, nullptr) != NEMB_OK) {
      state.SkipWithError("nemb_decrypt failed");
      break;
    }
    nemb_buffer_free(&out);
  }
  nemb_buffer_free(&container);
  for (NembSecretKey* secret : secrets) {
    nemb_secret_key_free(secret);
  }
}
BENCHMARK(BM_Object_DecryptRecipientSearch)->ArgName("position")->Arg(1)->Arg(64)->Apply(repeated);

// A signing identity from a raw seed, made once.
const NembSigningIdentity* sender() {
  static NembSigningIdentity* const identity = [] {
    const std::array<uint8_t, 32> seed = filled<32>(9);
    NembSigningIdentity* opened = nullptr;
    return nemb_signing_identity_open(seed.data(), seed.size(), nullptr, &opened) == NEMB_OK
               ? opened
               : nullptr;
  }();
  return identity;
}

std::vector<uint8_t> sender_public_key() {
  NembBuffer out = nemb_buffer_empty();
  std::vector<uint8_t> key;
  if (nemb_signing_identity_public(sender(), &out) == NEMB_OK) {
    key.assign(out.data, out.data + out.len);
  }
  nemb_buffer_free(&out);
  return key;
}

// MemoryStream is the context of the memory callbacks: reads copy out of `input` from `at`, writes
// copy into `output` from `written`. Both buffers are touched before timing.
struct MemoryStream {
  const std::vector<uint8_t>* input = nullptr;
  size_t at = 0;
  std::vector<uint8_t>* output = nullptr;
  size_t written = 0;
};

int32_t read_memory(void* ctx, uint8_t* buf, size_t capacity, size_t* got) {
  auto* s = static_cast<MemoryStream*>(ctx);
  const size_t n = std::min(capacity, s->input->size() - s->at);
  std::memcpy(buf, s->input->data() + s->at, n);
  s->at += n;
  *got = n;
  return 0;
}

int32_t write_memory(void* ctx, const uint8_t* data, size_t len) {
  auto* s = static_cast<MemoryStream*>(ctx);
  if (len > s->output->size() - s->written) {
    return 1;
  }
  std::memcpy(s->output->data() + s->written, data, len);
  s->written += len;
  return 0;
}

// The stream exports over 1 GiB between memory callbacks against bare ChaCha20-Poly1305 over the
// same bytes: nemb_encrypt_stream (range 0) or nemb_decrypt_stream (range 1).
void BM_Object_Stream(benchmark::State& state) {
  const bool decrypting = state.range(0) == 1;
  constexpr size_t kSize = size_t{1} << 30;
  const Recipient& r = recipient();
  const std::vector<uint8_t> plaintext = payload(kSize);
  std::vector<uint8_t> container(kSize + (kSize / kMessage + 1) * 21 + 4096, 0x01);
  MemoryStream stream{&plaintext, 0, &container, 0};
  if (nemb_encrypt_stream(read_memory, nullptr, &stream, kSize, r.public_key.data(), 1, nullptr,
                          nullptr, nullptr, write_memory, &stream) != NEMB_OK) {
    state.SkipWithError("nemb_encrypt_stream failed");
    return;
  }
  container.resize(stream.written);
  std::vector<uint8_t> opened(kSize, 0x02);
  std::vector<uint8_t> sealed(BareChaChaPoly::sealed_size(kSize), 0x03);
  BareChaChaPoly cipher;
  interleaved_gib(
      state, [] {},
      [&] {
        if (decrypting) {
          MemoryStream in{&container, 0, &opened, 0};
          return nemb_decrypt_stream(read_memory, &in, r.secret, nullptr, 0, write_memory, &in,
                                     nullptr, nullptr, nullptr) == NEMB_OK;
        }
        MemoryStream in{&plaintext, 0, &container, 0};
        return nemb_encrypt_stream(read_memory, nullptr, &in, kSize, r.public_key.data(), 1,
                                   nullptr, nullptr, nullptr, write_memory, &in) == NEMB_OK;
      },
      [&] { return cipher.seal(plaintext, sealed); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_Object_Stream)
    ->ArgName("decrypt")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// nemb_encrypt_signed of 1 GiB into memory used moments before (as warm:1 above) against bare
// ChaCha20-Poly1305 and SHA-256 of the same bytes.
void BM_Object_EncryptSigned(benchmark::State& state) {
  constexpr size_t kSize = size_t{1} << 30;
  const Recipient& r = recipient();
  const std::vector<uint8_t> plaintext = payload(kSize);
  std::vector<uint8_t> sealed(BareChaChaPoly::sealed_size(kSize), 0x03);
  BareChaChaPoly cipher;
  NembBuffer container = nemb_buffer_empty();
  interleaved_gib(
      state,
      [&] {
        nemb_buffer_free(&container);
        recycle_memory(kSize + (size_t{2} << 20));
      },
      [&] {
        return nemb_encrypt_signed(plaintext.data(), kSize, r.public_key.data(), 1, nullptr,
                                   nullptr, sender(), &container) == NEMB_OK;
      },
      [&] {
        const auto digest = crypto::sha256(plaintext);
        benchmark::DoNotOptimize(digest.data());
        return cipher.seal(plaintext, sealed);
      });
  nemb_buffer_free(&container);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_Object_EncryptSigned)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A 1 KiB object: nemb_encrypt_signed against nemb_encrypt and one hybrid signature, and
// nemb_decrypt_verified (with the sender expected) against nemb_decrypt and one hybrid
// verification, interleaved.
void BM_Object_Signed1KiB(benchmark::State& state) {
  const bool decrypting = state.range(0) == 1;
  const Recipient& r = recipient();
  const std::vector<uint8_t> plaintext = payload(1024);
  const std::vector<uint8_t> sender_key = sender_public_key();
  const std::array<uint8_t, 16> context = filled<16>(5);
  NembBuffer signed_container = nemb_buffer_empty();
  NembBuffer signature = nemb_buffer_empty();
  NembBuffer unsigned_container = nemb_buffer_empty();
  if (nemb_encrypt_signed(plaintext.data(), plaintext.size(), r.public_key.data(), 1, nullptr,
                          nullptr, sender(), &signed_container) != NEMB_OK ||
      nemb_encrypt(plaintext.data(), plaintext.size(), r.public_key.data(), 1, nullptr, nullptr,
                   &unsigned_container) != NEMB_OK ||
      nemb_sign_message(sender(), context.data(), context.size(), plaintext.data(),
                        plaintext.size(), &signature) != NEMB_OK) {
    state.SkipWithError("setting up failed");
    return;
  }
  const auto encrypt_signed = [&] {
    NembBuffer out = nemb_buffer_empty();
    const bool ok = nemb_encrypt_signed(plaintext.data(), plaintext.size(), r.public_key.data(), 1,
                                        nullptr, nullptr, sender(), &out) == NEMB_OK;
    nemb_buffer_free(&out);
    benchmark::DoNotOptimize(ok);
  };
  const auto encrypt_then_sign = [&] {
    NembBuffer out = nemb_buffer_empty();
    NembBuffer sig = nemb_buffer_empty();
    const bool ok = nemb_encrypt(plaintext.data(), plaintext.size(), r.public_key.data(), 1,
                                 nullptr, nullptr, &out) == NEMB_OK &&
                    nemb_sign_message(sender(), context.data(), context.size(), plaintext.data(),
                                      plaintext.size(), &sig) == NEMB_OK;
    nemb_buffer_free(&out);
    nemb_buffer_free(&sig);
    benchmark::DoNotOptimize(ok);
  };
  const auto decrypt_verified = [&] {
    NembBuffer out = nemb_buffer_empty();
    const bool ok = nemb_decrypt_verified(signed_container.data, signed_container.len, r.secret,
                                          sender_key.data(), sender_key.size(), &out, nullptr,
                                          nullptr, nullptr) == NEMB_OK;
    nemb_buffer_free(&out);
    benchmark::DoNotOptimize(ok);
  };
  const auto decrypt_then_verify = [&] {
    NembBuffer out = nemb_buffer_empty();
    const bool ok = nemb_decrypt(unsigned_container.data, unsigned_container.len, r.secret, &out,
                                 nullptr, nullptr) == NEMB_OK &&
                    nemb_verify_message(sender_key.data(), sender_key.size(), context.data(),
                                        context.size(), plaintext.data(), plaintext.size(),
                                        signature.data, signature.len) == NEMB_OK;
    nemb_buffer_free(&out);
    benchmark::DoNotOptimize(ok);
  };
  if (decrypting) {
    interleaved(state, decrypt_verified, decrypt_then_verify, 4);
  } else {
    interleaved(state, encrypt_signed, encrypt_then_sign, 4);
  }
  nemb_buffer_free(&signed_container);
  nemb_buffer_free(&unsigned_container);
  nemb_buffer_free(&signature);
}
BENCHMARK(BM_Object_Signed1KiB)
    ->ArgName("decrypt")
    ->Arg(0)
    ->Arg(1)
    ->Apply(repeated)
    ->UseManualTime();

// A 1 KiB object to one recipient: nemb_encrypt against its parts, and nemb_decrypt against its
// parts (object_parts.h), interleaved.
void BM_Object_Small1KiB(benchmark::State& state) {
  const SmallObject& object = small_object();
  if (state.range(0) == 1) {
    DecryptParts parts = object.decrypt_parts();
    interleaved(
        state, [&] { object.decrypt(); }, parts);
  } else {
    EncryptParts parts = object.encrypt_parts();
    interleaved(
        state, [&] { object.encrypt(); }, parts);
  }
}
BENCHMARK(BM_Object_Small1KiB)
    ->ArgName("decrypt")
    ->Arg(0)
    ->Arg(1)
    ->Apply(repeated)
    ->UseManualTime();

}  // namespace
}  // namespace nemb::bench
