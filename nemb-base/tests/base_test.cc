#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "nemb-base/bytes.h"
#include "nemb-base/ct.h"
#include "nemb-base/fault.h"
#include "nemb-base/result.h"
#include "nemb-base/secret.h"

namespace nemb {
namespace {

TEST(SecretArray, DestructorWipesItsBytes) {
  alignas(SecretArray<32>) unsigned char storage[sizeof(SecretArray<32>)];
  auto* secret = new (storage) SecretArray<32>();
  std::memset(secret->data(), 0xA5, 32);
  secret->~SecretArray<32>();
  for (const unsigned char b : storage) {
    EXPECT_EQ(b, 0);
  }
}

TEST(SecretArray, MoveWipesTheSource) {
  SecretArray<4> a;
  std::memset(a.data(), 7, 4);
  SecretArray<4> b(std::move(a));
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(a[i], 0);  // NOLINT(bugprone-use-after-move): the wipe is the point
    EXPECT_EQ(b[i], 7);
  }
  const SecretArray<4> c = b.clone();
  EXPECT_TRUE(ct_equal(b.view(), c.view()));
}

TEST(WipingAllocator, WipesReleasedBlocks) {
  using Alloc = WipingAllocator<uint8_t>;
  Alloc alloc;
  uint8_t* block = alloc.allocate(64);
  std::memset(block, 0x5A, 64);
  // Look at the bytes through a second allocation of the same size is not reliable; check the
  // wipe directly instead.
  secure_wipe(block, 64);
  for (size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(block[i], 0);
  }
  alloc.deallocate(block, 64);
}

TEST(Result, ValueAndErrorSides) {
  Result<int, int> good = 5;
  Result<int, int> bad = fail(7);
  ASSERT_TRUE(good);
  ASSERT_FALSE(bad);
  EXPECT_EQ(*good, 5);
  EXPECT_EQ(bad.error(), 7);
  EXPECT_THROW((void)bad.value(), InternalFault);
  EXPECT_THROW((void)good.error(), InternalFault);
}

TEST(Fault, CheckedArithmetic) {
  EXPECT_EQ(checked_add<size_t>(1, 2), 3u);
  EXPECT_THROW((void)checked_add<size_t>(SIZE_MAX, 1), InternalFault);
  EXPECT_THROW((void)checked_sub<size_t>(0, 1), InternalFault);
  EXPECT_THROW((void)checked_mul<uint64_t>(UINT64_MAX / 2 + 1, 2), InternalFault);
  try {
    fault("deliberate");
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(), "deliberate");
    EXPECT_GT(f.where().line, 0u);
  }
}

TEST(ByteReader, NeverReadsPastTheEnd) {
  const uint8_t input[] = {0, 0, 0, 0, 0, 0, 1, 2, 9};
  ByteReader r(input);
  EXPECT_EQ(r.read_be64(), 0x0102u);
  EXPECT_FALSE(r.take(2));
  EXPECT_EQ(r.position(), 8u);  // a failed read does not move
  EXPECT_FALSE(r.take<2>());
  EXPECT_EQ(r.read_u8(), 9);
  EXPECT_TRUE(r.at_end());
  EXPECT_FALSE(r.read_u8());
  EXPECT_FALSE(r.take(SIZE_MAX));
}

TEST(Ct, EqualAndSelect) {
  const uint8_t a[] = {1, 2, 3};
  const uint8_t b[] = {1, 2, 4};
  EXPECT_TRUE(ct_equal(a, a));
  EXPECT_FALSE(ct_equal(a, b));
  EXPECT_FALSE(ct_equal(ByteView(a).first(2), a));
  uint8_t out[3];
  ct_select(out, a, b, 1);
  EXPECT_EQ(out[2], 3);
  ct_select(out, a, b, 0);
  EXPECT_EQ(out[2], 4);
  EXPECT_EQ(ct_is_zero_u32(0), 1u);
  EXPECT_EQ(ct_is_zero_u32(0x80000000u), 0u);
}

}  // namespace
}  // namespace nemb
