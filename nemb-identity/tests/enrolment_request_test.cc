// Enrolment requests: the layout written from its definition here, the strict reader, the
// signature and identity checks, and the inspection that checks the signature alone.
#include "nemb-identity/enrolment_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nemb-identity/tests/log_builder.h"
#include "testing/hex.h"

namespace nemb::identity {
namespace {

using nemb::test::Hex;

struct Fixture {
  test::TestDevice device = test::make_device(41);
  test::TestDevice other = test::make_device(42);
  LinkHash identity_id{};
  LinkHash other_id{};

  Fixture() {
    for (size_t i = 0; i < identity_id.size(); ++i) {
      identity_id[i] = static_cast<uint8_t>(0xA0 + i);
      other_id[i] = static_cast<uint8_t>(0x50 + i);
    }
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

Bytes request_of(const test::TestDevice& device, const LinkHash& id, std::string_view label) {
  auto request = create_enrolment_request(device.key, id, label);
  EXPECT_TRUE(request.ok());
  return request.ok() ? *request : Bytes{};
}

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The layout written out by hand: 0x84, the key (0x59 0x07 0xC0), the id (0x58 0x20), the label
// (a text head), the signature (0x59 0x0D 0x2D); the signature covers key ‖ id ‖ be64(len) ‖
// label under the context "NEMB/1.1 device enrolment".
TEST(EnrolmentRequest, LayoutAndSignedBytes) {
  const Fixture& f = fixture();
  for (const size_t label_size : {size_t{0}, size_t{23}, size_t{24}, size_t{255}, size_t{256}}) {
    SCOPED_TRACE(label_size);
    const std::string label(label_size, 'L');
    const Bytes request = request_of(f.device, f.identity_id, label);

    Bytes expected{0x84, 0x59, 0x07, 0xC0};
    append(expected, f.device.encoding);
    append(expected, Bytes{0x58, 0x20});
    append(expected, f.identity_id);
    if (label_size < 24) {
      expected.push_back(static_cast<uint8_t>(0x60 + label_size));
    } else if (label_size < 256) {
      append(expected, Bytes{0x78, static_cast<uint8_t>(label_size)});
    } else {
      append(expected, Bytes{0x79, 0x01, 0x00});
    }
    append(expected, as_bytes(label));
    append(expected, Bytes{0x59, 0x0D, 0x2D});
    ASSERT_EQ(request.size(), expected.size() + sign::kHybridSignatureSize);
    EXPECT_EQ(Hex(ByteView(request).first(expected.size())), Hex(expected));
    EXPECT_GE(request.size(), kMinEnrolmentRequestSize);
    EXPECT_LE(request.size(), kMaxEnrolmentRequestSize);

    Bytes message(f.device.encoding.begin(), f.device.encoding.end());
    append(message, f.identity_id);
    const Bytes length{
        0, 0, 0, 0, 0, 0, static_cast<uint8_t>(label_size >> 8), static_cast<uint8_t>(label_size)};
    append(message, length);
    append(message, as_bytes(label));
    const ByteView signature = ByteView(request).last(sign::kHybridSignatureSize);
    EXPECT_TRUE(sign::verify(f.device.key.verifying_key(), as_bytes("NEMB/1.1 device enrolment"),
                             message, signature));

    const auto decoded = decode_enrolment_request(request);
    ASSERT_TRUE(decoded.ok()) << identity_error_name(decoded.error().kind);
    EXPECT_EQ(decoded->label, label);
    EXPECT_EQ(Hex(decoded->identity_id), Hex(f.identity_id));
    EXPECT_EQ(Hex(decoded->public_key_encoding), Hex(f.device.encoding));
    EXPECT_EQ(Hex(encode_enrolment_request(*decoded)), Hex(request));
    EXPECT_TRUE(verify_enrolment_request(*decoded, f.identity_id).ok());
  }
}

TEST(EnrolmentRequest, LabelLimit) {
  const Fixture& f = fixture();
  EXPECT_TRUE(create_enrolment_request(f.device.key, f.identity_id, std::string(256, 'x')).ok());
  const auto refused = create_enrolment_request(f.device.key, f.identity_id, std::string(257, 'x'));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, IdentityErrorKind::LabelTooLong);
}

TEST(EnrolmentRequest, ReaderRefusesEveryOtherForm) {
  const Fixture& f = fixture();
  const Bytes good = request_of(f.device, f.identity_id, "phone");
  constexpr size_t kLabelHead = 1 + 3 + 1984 + 2 + 32;
  const auto edited = [&](const std::function<void(Bytes&)>& edit) {
    Bytes bytes = good;
    edit(bytes);
    return bytes;
  };
  // A label head 0x78 0x05 instead of 0x65: the same value in a longer head.
  const Bytes long_label_head = [&] {
    Bytes bytes(good.begin(), good.begin() + kLabelHead);
    append(bytes, Bytes{0x78, 0x05});
    bytes.insert(bytes.end(), good.begin() + kLabelHead + 1, good.end());
    return bytes;
  }();
  // A label of 257 bytes, with the rest of the record intact: 5658 bytes, one more than a request
  // may have; cut to the largest size, the reader meets the label before the missing byte.
  const Bytes long_label = [&] {
    Bytes bytes(good.begin(), good.begin() + kLabelHead);
    append(bytes, Bytes{0x79, 0x01, 0x01});
    bytes.insert(bytes.end(), 257, 'x');
    bytes.insert(bytes.end(), good.end() - 3 - 3373, good.end());
    return bytes;
  }();
  const Bytes long_label_cut(long_label.begin(), long_label.begin() + kMaxEnrolmentRequestSize);
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", Bytes{}},
      {"one byte short", Bytes(good.begin(), good.end() - 1)},
      {"a trailing byte", edited([](Bytes& b) { b.push_back(0); })},
      {"three items", edited([](Bytes& b) { b[0] = 0x83; })},
      {"five items", edited([](Bytes& b) { b[0] = 0x85; })},
      {"a map", edited([](Bytes& b) { b[0] = 0xA4; })},
      {"a key of 1983 bytes", edited([](Bytes& b) {
         b[3] = 0xBF;
         b.erase(b.begin() + 4);
         b.push_back(0);
       })},
      {"an id of 31 bytes", edited([](Bytes& b) {
         b[1 + 3 + 1984 + 1] = 0x1F;
         b.erase(b.begin() + 1 + 3 + 1984 + 2);
         b.push_back(0);
       })},
      {"the label as bytes", edited([](Bytes& b) { b[kLabelHead] = 0x45; })},
      {"a label that is not UTF-8", edited([](Bytes& b) { b[kLabelHead + 1] = 0xFF; })},
      {"a non-shortest label head", long_label_head},
      {"a label of 257 bytes", long_label},
      {"a label of 257 bytes within the largest size", long_label_cut},
      {"a key that does not parse", edited([](Bytes& b) {
         std::fill(b.begin() + 4, b.begin() + 4 + 31, 0xFF);
         b[4 + 31] = 0x7F;
       })},
      {"a signature of 3372 bytes", edited([](Bytes& b) {
         b[b.size() - 3373 - 1] = 0x2C;
         b.pop_back();
       })},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const auto decoded = decode_enrolment_request(bytes);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), IdentityError::malformed_request());
  }
}

TEST(EnrolmentRequest, SignatureAndIdentity) {
  const Fixture& f = fixture();
  const Bytes good = request_of(f.device, f.identity_id, "phone");
  struct Case {
    const char* name;
    Bytes request;
    IdentityErrorKind expected;
  };
  const auto flipped = [&](size_t offset) {
    Bytes bytes = good;
    bytes.at(offset) ^= 0x01;
    return bytes;
  };
  // Another device's key in a request signed by the first.
  Bytes other_key = good;
  std::copy(f.other.encoding.begin(), f.other.encoding.end(), other_key.begin() + 4);
  const std::vector<Case> cases = {
      {"a request for another identity", request_of(f.device, f.other_id, "phone"),
       IdentityErrorKind::RequestForAnotherIdentity},
      {"a changed byte of the id", flipped(1 + 3 + 1984 + 2 + 7),
       IdentityErrorKind::BadRequestSignature},
      {"a changed byte of the label", flipped(good.size() - 3376 - 2),
       IdentityErrorKind::BadRequestSignature},
      {"a changed byte of the signature", flipped(good.size() - 100),
       IdentityErrorKind::BadRequestSignature},
      {"another key", other_key, IdentityErrorKind::BadRequestSignature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_enrolment_request(c.request);
    ASSERT_TRUE(decoded.ok()) << identity_error_name(decoded.error().kind);
    const auto verified = verify_enrolment_request(*decoded, f.identity_id);
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(identity_error_name(verified.error().kind), identity_error_name(c.expected));
  }
}

// Inspecting checks the form and the request's own signature, and leaves the identity to the
// export that enrols it: a request for another identity is shown, with the id it names.
TEST(EnrolmentRequest, InspectChecksTheSignatureButNotTheIdentity) {
  const Fixture& f = fixture();
  const Bytes for_other = request_of(f.device, f.other_id, "phone");
  const auto inspected = inspect_enrolment_request(for_other);
  ASSERT_TRUE(inspected.ok()) << identity_error_name(inspected.error().kind);
  EXPECT_EQ(Hex(inspected->public_key_encoding), Hex(f.device.encoding));
  EXPECT_EQ(Hex(inspected->identity_id), Hex(f.other_id));
  EXPECT_EQ(inspected->label, "phone");

  Bytes changed = for_other;
  changed[changed.size() - 100] ^= 0x01;
  Bytes trailing = for_other;
  trailing.push_back(0);
  const std::vector<std::pair<Bytes, IdentityErrorKind>> refused = {
      {changed, IdentityErrorKind::BadRequestSignature},
      {trailing, IdentityErrorKind::MalformedRequest},
  };
  for (const auto& [bytes, kind] : refused) {
    SCOPED_TRACE(identity_error_name(kind));
    const auto result = inspect_enrolment_request(bytes);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(identity_error_name(result.error().kind), identity_error_name(kind));
  }
}

}  // namespace
}  // namespace nemb::identity
