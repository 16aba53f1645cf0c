// nemb_encrypt and nemb_decrypt through the public header and the shared library, end to end
// (the output buffer's allocation included, its release not), against the reference: bare
// ChaCha20-Poly1305 from libcrypto over the same bytes in 64 KiB messages into an output that has
// been touched before. A container with a sender signature (written with the object tests'
// builder, since the library writes only unsigned containers) is decrypted against the same
// reference plus SHA-256 of the plaintext. The recipient search is measured apart, with the key's
// entry last of 64.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "nemb.h"

#include "bench/bench_util.h"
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
void warm_up(benchmark::State& state, size_t size) {
  if (state.range(1) == 0) {
    return;
  }
  state.PauseTiming();
  constexpr size_t kHugePage = size_t{2} << 20;
  const size_t length = (size + kHugePage - 1) & ~(kHugePage - 1);
  void* const block =
      mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block != MAP_FAILED) {
    (void)madvise(block, length, MADV_HUGEPAGE);
    std::memset(block, 1, length);
    (void)munmap(block, length);
  }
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

// The reference: one context, re-keyed with a fresh nonce per 64 KiB message, 91 bytes of
// associated data, ciphertext and tag written into a buffer touched before timing.
template <bool kHash>
void chacha_poly_reference(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> plaintext = payload(size);
  std::vector<uint8_t> out(size + (size / kMessage + 1) * kTag, 0x01);
  const std::array<uint8_t, 32> key = filled<32>(3);
  const std::array<uint8_t, 91> aad = filled<91>(4);
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr) != 1) {
    state.SkipWithError("EVP setup failed");
    return;
  }
  for (auto _ : state) {
    size_t at = 0;
    uint64_t index = 0;
    for (size_t in = 0; in < size; in += kMessage, ++index) {
      const size_t len = std::min(kMessage, size - in);
      std::array<uint8_t, 12> nonce{};
      std::memcpy(nonce.data() + 4, &index, sizeof(index));
      int written = 0;
      bool ok =
          EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
          EVP_EncryptUpdate(ctx.get(), nullptr, &written, aad.data(), aad.size()) == 1 &&
          EVP_EncryptUpdate(ctx.get(), out.data() + at, &written, plaintext.data() + in,
                            static_cast<int>(len)) == 1 &&
          EVP_EncryptFinal_ex(ctx.get(), out.data() + at + len, &written) == 1 &&
          EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kTag, out.data() + at + len) == 1;
      if (!ok) {
        state.SkipWithError("EVP encryption failed");
        return;
      }
      at += len + kTag;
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
    auto entry = object::wrap_object_key(*parsed, builder.object_key, builder.header_salt, random);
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

}  // namespace
}  // namespace nemb::bench
