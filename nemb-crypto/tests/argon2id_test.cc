#include "nemb-crypto/wrap/argon2id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "nemb-base/bytes.h"
#include "nemb-crypto/crypto_error.h"
#include "testing/hex.h"
#include "testing/vector_file.h"

namespace nemb::crypto {
namespace {

using test::Hex;

uint32_t u32(test::VectorCase& v, std::string_view name) {
  const uint64_t value = v.u64(name);
  EXPECT_LE(value, UINT32_MAX) << name;
  return static_cast<uint32_t>(value);
}

// run_file checks every record of an Argon2id vector file; the files without a secret value or
// associated data leave those fields out.
void run_file(const std::string& file) {
  for (auto& v : test::read_vectors(file)) {
    SCOPED_TRACE(v.where());
    EXPECT_EQ(v.u64("version"), 0x13u);
    const Argon2idCosts costs{u32(v, "memory_kib"), u32(v, "iterations"), u32(v, "parallelism")};
    const Bytes password = v.bytes("password");
    const Bytes salt = v.bytes("salt");
    const Bytes secret = v.has("secret") ? v.bytes("secret") : Bytes();
    const Bytes ad = v.has("ad") ? v.bytes("ad") : Bytes();
    const Bytes expected = v.bytes("tag");
    if (v.has("encoded")) {
      v.ignore({"encoded"});  // the PHC string form of the same tag
    }
    Bytes tag(v.u64("tag_length"));
    ASSERT_TRUE(argon2id(costs, password, salt, secret, ad, tag).ok());
    EXPECT_EQ(Hex(tag), Hex(expected));
  }
}

// RFC 9106, Section 5.3: four lanes computed in one thread, with a secret value and associated
// data.
TEST(Argon2id, Rfc9106Vector) {
  NEMB_REQUIRE_VECTORS();
  run_file("argon2id_rfc9106.txt");
}

// Four lanes over few blocks per lane.
TEST(Argon2id, FourLaneVectors) {
  NEMB_REQUIRE_VECTORS();
  run_file("argon2id_botan.txt");
}

// One and two lanes, inside the key-file memory range up to its 262144 KiB limit.
TEST(Argon2id, ReferenceVectors) {
  NEMB_REQUIRE_VECTORS();
  run_file("argon2id_phc_reference.txt");
}

// Costs and sizes outside the accepted bounds are refused before any memory is allocated (a
// memory cost one past the limit would otherwise allocate 256 MiB and succeed), and the output
// is left zeroed.
TEST(Argon2id, RefusesCostsAndSizesOutOfBounds) {
  const Bytes password(8, 0x70);
  const Bytes salt(16, 0x73);
  const Bytes short_salt(7, 0x73);
  struct Case {
    const char* name;
    Argon2idCosts costs;
    size_t salt_size;
    size_t tag_size;
    bool ok;
  };
  const Case cases[] = {
      {"smallest", {8, 1, 1}, 16, 32, true},
      {"four lanes at 8 blocks each", {32, 1, 4}, 16, 32, true},
      {"minimum salt and tag", {8, 1, 1}, 8, 4, true},
      {"no lanes", {64, 1, 0}, 16, 32, false},
      {"five lanes", {64, 1, 5}, 16, 32, false},
      {"fewer than 8 blocks per lane", {31, 1, 4}, 16, 32, false},
      {"no passes", {64, 0, 1}, 16, 32, false},
      {"memory one past the limit", {kArgon2idMaxMemoryKib + 1, 1, 1}, 16, 32, false},
      {"memory far past the limit", {UINT32_MAX, 1, 1}, 16, 32, false},
      {"salt of 7 bytes", {8, 1, 1}, 7, 32, false},
      {"tag of 3 bytes", {8, 1, 1}, 16, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes tag(c.tag_size, 0xaa);
    const Bytes case_salt(c.salt_size, 0x73);
    const auto derived = argon2id(c.costs, password, case_salt, {}, {}, tag);
    EXPECT_EQ(derived.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(derived.error().kind, CryptoErrorKind::InvalidParameter);
      EXPECT_EQ(Hex(tag), Hex(Bytes(c.tag_size, 0)));
    }
  }
}

// The lane count, the secret value and the associated data each change the tag; the same inputs
// give the same tag.
TEST(Argon2id, EveryInputCounts) {
  const Bytes password = test::from_hex("70617373776f7264");
  const Bytes salt(16, 0x01);
  const Bytes other(8, 0x02);
  const auto tag_of = [&](Argon2idCosts costs, ByteView secret, ByteView ad) {
    Bytes tag(32);
    EXPECT_TRUE(argon2id(costs, password, salt, secret, ad, tag).ok());
    return Hex(tag);
  };
  const Hex base = tag_of({64, 1, 1}, {}, {});
  EXPECT_EQ(tag_of({64, 1, 1}, {}, {}), base);
  EXPECT_NE(tag_of({64, 1, 2}, {}, {}), base);
  EXPECT_NE(tag_of({64, 1, 3}, {}, {}), tag_of({64, 1, 2}, {}, {}));
  EXPECT_NE(tag_of({64, 2, 1}, {}, {}), base);
  EXPECT_NE(tag_of({64, 1, 1}, other, {}), base);
  EXPECT_NE(tag_of({64, 1, 1}, {}, other), base);
}

}  // namespace
}  // namespace nemb::crypto
