// Writes the seed corpora of the object fuzz targets:
//
//   write_object_fuzz_seeds <corpus>
//
// creates <corpus>/decrypt_fuzz/ (whole containers, each decryptable with the fixed recipient
// seed A5 01 01 ... 01 that decrypt_fuzz uses, so the fuzzer starts past the recipient search),
// <corpus>/container_header_fuzz/ (prefixes with outer headers, and header records I) and
// <corpus>/metadata_record_fuzz/ (metadata records). Every file is at most 8192 bytes, the input
// size of the smoke runs.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "nemb-base/bytes.h"
#include "nemb-object/tests/object_test_util.h"
#include "testing/fixed_random.h"

namespace fs = std::filesystem;
using nemb::Bytes;
using nemb::ByteView;
namespace format = nemb::format;
namespace object = nemb::object;
namespace test = nemb::object::test;

namespace {

constexpr size_t kMaxSeedSize = 8192;

void write_file(const fs::path& path, ByteView bytes) {
  if (bytes.size() > kMaxSeedSize) {
    throw std::runtime_error("seed larger than the smoke run's input size: " + path.string());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

void write_container(const fs::path& corpus, const std::string& name, const Bytes& container,
                     const test::Recipient& recipient) {
  test::Opened opened = test::decrypt_with(container, recipient);
  if (!opened.result) {
    throw std::runtime_error("seed container does not decrypt: " + name);
  }
  write_file(corpus / "decrypt_fuzz" / name, container);
  const test::Layout layout(container);
  write_file(corpus / "container_header_fuzz" / (name + "_outer"),
             ByteView(container).first(layout.outer_end));
  write_file(corpus / "container_header_fuzz" / (name + "_header"),
             ByteView(container).subspan(layout.header_at, layout.header_size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const fs::path corpus = argv[1];
  for (const char* target : {"decrypt_fuzz", "container_header_fuzz", "metadata_record_fuzz"}) {
    fs::create_directories(corpus / target);
  }
  const test::Recipient fixed(1);  // seed A5 01 01 ... 01
  const test::Recipient other(2);
  using At = test::Builder::SignatureAt;

  nemb::test::CountingRandom random;
  write_container(corpus, "empty", test::encrypt_to({}, {&fixed}, {}, random), fixed);
  write_container(
      corpus, "named",
      test::encrypt_to(test::pattern(300), {&fixed}, test::metadata("report.pdf", "Q3"), random),
      fixed);
  write_container(corpus, "second_of_two",
                  test::encrypt_to(test::pattern(70), {&other, &fixed}, {}, random), fixed);

  test::Builder signed10;
  signed10.recipients = {&fixed};
  signed10.plaintext = test::pattern(200);
  signed10.prefix.flags = format::kFlagSigned;
  signed10.signature_at = At::Header;
  write_container(corpus, "signed_header", signed10.build(), fixed);

  test::Builder signed05 = signed10;
  signed05.prefix = {format::kFormatVersion05, 0, 0};
  signed05.meta = test::metadata("a.txt", std::nullopt);
  signed05.signature_at = At::Metadata;
  write_container(corpus, "signed_metadata_05", signed05.build(), fixed);

  test::Builder extras;
  extras.prefix.version = 3;
  extras.recipients = {&fixed};
  extras.entries_before = {format::RecipientEntry{7, {Bytes(5, 7), Bytes{}}}};
  extras.header_extensions = {{64, Bytes(4, 1)}};
  extras.meta = test::metadata("notes", "x");
  extras.meta.extensions = {{100, Bytes(3, 2)}};
  extras.plaintext = test::pattern(1000);
  write_container(corpus, "extras", extras.build(), fixed);

  // Metadata records: empty, both texts, and one with a signer and an extension field.
  const auto write_metadata = [&](const std::string& name, const format::ObjectMetadata& meta) {
    const auto record = format::encode_metadata(meta, format::SignerField::Include);
    if (!record) {
      throw std::runtime_error("seed metadata does not encode: " + name);
    }
    write_file(corpus / "metadata_record_fuzz" / name, *record);
  };
  write_metadata("empty", {});
  write_metadata("texts", test::metadata("caf\xc3\xa9.txt", "label"));
  format::ObjectMetadata full = test::metadata("f", "l");
  full.signer = signed10.make_signer(signed10.header_without_signers());
  full.extensions = {{64, Bytes(2, 9)}, {65535, Bytes{}}};
  write_metadata("signer_and_extensions", full);
  return 0;
}
