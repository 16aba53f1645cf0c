// inspect, and the descriptions of files it shares with decrypt.
#include <algorithm>
#include <cstring>
#include <string>

#include "cards.h"
#include "commands.h"
#include "describe.h"
#include "files.h"
#include "support.h"

namespace nemb_tool {

namespace {

constexpr std::string_view kInspectHelp = R"(Usage: nemb inspect [FILE]

Says what FILE (or standard input) is, without any key or passphrase: a key file (its version,
whether it holds a recipient seed or an identity seed, its Argon2id costs), an encrypted container
(its format version, recipients, whether it is signed, header size, chunks and plaintext size), a
recipient public key, armored or raw (with its encryption fingerprint), a signature public key
(with its signing fingerprint), a challenge (its purpose and validity window), a signature, a
recovery or epoch binding, a transparency log checkpoint, a Merkle proof, a hash in hex, an epoch
chain, an identity log or an identity card (with its identity id, to compare with the one its
owner gives you).

Nothing is authenticated here: inspect reads the layout only, and the commands that use a file
check every part of it (nemb decrypt, nemb verify, nemb identity verify ...). Who signed a
container is encrypted, and only nemb decrypt shows it. The exit status is 1 for a file that is
damaged (a key file or container that breaks its layout, a container cut short) and for anything
that is not a file nemb reads.

Examples:
  nemb inspect alice.key
  nemb inspect report.pdf.nemb
  nemb inspect < alice.pub
)";

// The largest text tried as an armored key or a checkpoint: far above either, so that a longer
// file is never copied for the text checks.
constexpr size_t kLongestText = size_t{1} << 20;

// Every kind of file but a container has a size limit, and a log's is the largest: a larger file
// is looked at only as a container, and by its first kHeadSize bytes, more than the key-file check
// takes.
constexpr uint64_t kLargestWhole = NEMB_MAX_LOG_BYTES;
constexpr size_t kHeadSize = size_t{1} << 16;

// Source is a file as describe reads it: its size, and a positioned-read callback on it.
struct Source {
  uint64_t size = 0;
  NembReadAtCallback read_at = nullptr;
  void* ctx = nullptr;
};

// Sample is what the describers other than the container's look at: the whole file where it is
// no larger than kLargestWhole, else its first kHeadSize bytes; and the file's size.
struct Sample {
  ByteView bytes;
  uint64_t size = 0;

  bool whole() const { return bytes.size() == size; }
};

int32_t read_memory(void* ctx, uint64_t offset, uint8_t* buf, size_t capacity,
                    size_t* got) noexcept {
  const ByteView data = *static_cast<const ByteView*>(ctx);
  if (offset >= data.size()) {
    return 1;
  }
  *got = std::min<size_t>(capacity, data.size() - static_cast<size_t>(offset));
  std::memcpy(buf, data.data() + offset, *got);
  return 0;
}

// read_sample reads what Sample holds of `source` into `out`: false if a read fails.
bool read_sample(const Source& source, Bytes& out) {
  const uint64_t count = source.size <= kLargestWhole ? source.size : kHeadSize;
  uint8_t piece[65536];
  bool read = true;
  while (read && out.size() < count) {
    size_t got = 0;
    const size_t wanted = std::min<size_t>(sizeof piece, count - out.size());
    read = source.read_at(source.ctx, out.size(), piece, wanted, &got) == 0 && got != 0 &&
           got <= wanted;
    if (read) {
      out.append(ByteView(piece, got));
    }
  }
  wipe(piece, sizeof piece);
  return read;
}

std::string plural(uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

bool describe_key_file(const Sample& sample, Description& d) {
  const ByteView data = sample.bytes;
  uint32_t is_key_file = 0;
  const ByteView start = data.first(std::min<size_t>(data.size(), NEMB_MAX_KEY_ARGUMENT_BYTES));
  if (nemb_inspect_key(start.data(), start.size(), &is_key_file) != NEMB_OK || is_key_file != 1) {
    return false;
  }
  d.recognised = true;
  NembKeyFileInfo info{};
  // A file longer than a key file's limit is refused as the first kHeadSize bytes of it are.
  const int32_t code = nemb_inspect_key_file(data.data(), data.size(), &info);
  if (code == NEMB_ERR_NOT_KEY_FILE) {
    d.what = explained("NEMB key file of a version this library cannot read", code);
    d.damaged = true;
    return true;
  }
  if (code != NEMB_OK) {
    d.what = explained("NEMB key file, damaged: " + plural(sample.size, "byte", "bytes") +
                           " that do not have the layout of a key file",
                       code);
    d.damaged = true;
    return true;
  }
  d.what =
      "NEMB key file, version " + std::to_string(info.version) +
      (info.kind == NEMB_KEY_FILE_IDENTITY ? ", holds an identity seed (signing and encryption)"
                                           : ", holds a recipient seed (encryption)");
  d.details.push_back("sealed with Argon2id: " + std::to_string(info.memory_kib) + " KiB, " +
                      plural(info.iterations, "pass", "passes") + ", " +
                      plural(info.lanes, "lane", "lanes") + ", and ChaCha20-Poly1305");
  d.details.push_back("the passphrase is not checked here; nemb public checks it");
  return true;
}

bool describe_container(const Source& source, Description& d) {
  NembContainerInfo info{};
  if (nemb_inspect_container_at(source.read_at, source.ctx, source.size, &info, nullptr) !=
      NEMB_OK) {
    return false;
  }
  d.recognised = true;
  d.what = std::string("NEMB encrypted container, ") +
           (info.version_byte == 2 ? "format 0.5" : "format 1.0");
  if (info.version_byte != 1 && info.version_byte != 2) {
    d.what += " (version byte " + std::to_string(info.version_byte) + ")";
  }
  if (info.header_len > source.size) {
    d.what += ", cut short inside its header";
    d.damaged = true;
    return true;
  }
  d.details.push_back("recipients: " + std::to_string(info.recipient_count));
  d.details.push_back(
      info.is_signed == 1
          ? "signed: yes (the signer is encrypted; nemb decrypt names it to a recipient)"
          : "signed: no");
  d.details.push_back("header: " + plural(info.header_len, "byte", "bytes"));
  d.details.push_back("payload: " + plural(info.payload_len, "byte", "bytes") + " in " +
                      plural(info.chunk_count, "chunk", "chunks") + ", " +
                      plural(info.plaintext_len, "byte", "bytes") + " of plaintext");
  if (info.payload_state == NEMB_PAYLOAD_CUT_SHORT) {
    d.what += ", cut short inside its payload";
    d.damaged = true;
  } else if (info.payload_state == NEMB_PAYLOAD_MALFORMED) {
    d.what += ", damaged: its chunks break the format, or bytes follow its last chunk";
    d.damaged = true;
  } else {
    d.details.push_back("not authenticated here; nemb decrypt checks every part");
  }
  return true;
}

// is_hex_hash is true for a text of 64 hex digits, with or without a line end after them.
bool is_hex_hash(std::string_view text) {
  if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }
  return text.size() == size_t{2} * NEMB_HASH_BYTES &&
         text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// armor_check says what the checksum of armor found.
std::string armor_check(const Dearmored& armor) {
  return armor.checked() ? "checksum: matches, so no character was changed on its way"
                         : "checksum: none, so it could not be checked";
}

// describe_armor recognises the checked armor of a signature key, a signature, an answer and a
// challenge, and names the damage the library finds in one.
bool describe_armor(std::string_view view, Description& d);

// describe_text recognises the text files: an armored recipient public key, a hash in hex and a
// checkpoint.
bool describe_text(ByteView data, Description& d) {
  if (data.size() > kLongestText || !looks_like_text(data)) {
    return false;
  }
  Bytes text(data);
  const std::string_view view = text.text();
  const Dearmored key(view, NEMB_ARMOR_RECIPIENT_KEY);
  if (key.ok()) {
    d.recognised = true;
    Buffer fingerprint;
    const int32_t usable =
        nemb_public_key_fingerprint(key.data().data(), key.data().size(), fingerprint.out());
    if (usable != NEMB_OK) {
      d.what = explained("NEMB recipient public key (armored), damaged: not a usable X-Wing key",
                         usable);
      d.damaged = true;
      return true;
    }
    d.what = "NEMB recipient public key (armored), for nemb encrypt -r";
    d.details.push_back("encryption fingerprint: " + std::string(fingerprint.text()));
    d.details.push_back(armor_check(key));
    d.details.push_back(
        "compare it with the one its owner gives you; a key changed in transit shows another");
    return true;
  }
  if (key.meant()) {
    d.recognised = true;
    d.what = "NEMB recipient public key (armored), damaged: " + key.failure("key");
    d.damaged = true;
    return true;
  }
  if (describe_armor(view, d)) {
    return true;
  }
  if (is_hex_hash(view)) {
    d.recognised = true;
    d.what = "a 32-byte hash in hex, such as an identity id, a head, a root or a leaf hash";
    d.details.push_back(
        "nemb identity verify --id-file and nemb checkpoint verify --leaf-hash or --old-root take "
        "it");
    return true;
  }
  Buffer origin;
  uint64_t tree_size = 0;
  Buffer root;
  if (nemb_checkpoint_parse(text.data(), text.size(), origin.out(), &tree_size, root.out(),
                            nullptr) == NEMB_OK) {
    d.recognised = true;
    d.what = "transparency log checkpoint in its canonical form";
    d.details.push_back("origin: " + shown(origin.text()));
    d.details.push_back("tree size: " + std::to_string(tree_size));
    d.details.push_back("root: " + to_hex(root.view()));
    d.details.push_back(
        "not verified here; nemb checkpoint verify checks it against the log's key and name");
    return true;
  }
  return false;
}

bool describe_challenge(ByteView data, Description& d) {
  Buffer purpose;
  uint64_t issued_at = 0;
  uint64_t lifetime = 0;
  if (data.size() > NEMB_MAX_CHALLENGE_BYTES ||
      nemb_challenge_inspect(data.data(), data.size(), purpose.out(), &issued_at, &lifetime) !=
          NEMB_OK) {
    return false;
  }
  d.recognised = true;
  d.what = "NEMB challenge, for nemb challenge answer";
  std::string line = "purpose: ";
  if (looks_like_text(purpose.view())) {
    line += '"';
    line += shown(purpose.text());
    line += '"';
  } else {
    line += "(not printable)";
  }
  d.details.push_back(line);
  d.details.push_back("issued at " + std::to_string(issued_at) + ", lifetime " +
                      std::to_string(lifetime));
  return true;
}

bool describe_armor(std::string_view view, Description& d) {
  struct Kind {
    uint32_t kind;
    std::string_view noun;  // in the library's failure text
    std::string_view what;  // the first words of the description
  };
  static constexpr Kind kKinds[] = {
      {NEMB_ARMOR_SIGNATURE_KEY, "key", "NEMB signature public key (armored)"},
      {NEMB_ARMOR_SIGNATURE, "signature", "NEMB signature (armored)"},
      {NEMB_ARMOR_CHALLENGE_ANSWER, "answer", "NEMB answer to a challenge (armored)"},
      {NEMB_ARMOR_CHALLENGE, "challenge", "NEMB challenge (armored)"},
  };
  for (const Kind& k : kKinds) {
    const Dearmored armor(view, k.kind);
    if (!armor.ok() && !armor.meant()) {
      continue;
    }
    d.recognised = true;
    if (!armor.ok()) {
      d.what = std::string(k.what) + ", damaged: " + armor.failure(k.noun);
      d.damaged = true;
      return true;
    }
    const ByteView data = armor.data();
    switch (k.kind) {
      case NEMB_ARMOR_SIGNATURE_KEY: {
        Buffer fingerprint;
        const int32_t code =
            nemb_public_key_fingerprint(data.data(), data.size(), fingerprint.out());
        if (code != NEMB_OK) {
          d.what = explained(std::string(k.what) + ", damaged: not a usable key", code);
          d.damaged = true;
          return true;
        }
        d.what = std::string(k.what) + ", for nemb verify -k and nemb decrypt --from";
        d.details.push_back("signing fingerprint: " + std::string(fingerprint.text()));
        d.details.push_back(armor_check(armor));
        d.details.push_back(
            "compare it with the one its owner gives you; a key changed in transit shows another");
        return true;
      }
      case NEMB_ARMOR_SIGNATURE:
        d.what = std::string(k.what) + ", for nemb verify";
        break;
      case NEMB_ARMOR_CHALLENGE_ANSWER:
        d.what = std::string(k.what) + ", for nemb challenge accept";
        break;
      default: {
        Description challenge;
        if (!describe_challenge(data, challenge)) {
          d.what = std::string(k.what) + ", damaged: its content is not a challenge";
          d.damaged = true;
          return true;
        }
        d.what = std::string(k.what) + ", for nemb challenge answer";
        d.details = challenge.details;
        break;
      }
    }
    d.details.push_back(armor_check(armor));
    return true;
  }
  return false;
}

bool describe_fixed_size(ByteView data, Description& d) {
  if (data.size() == NEMB_HYBRID_PUBLIC_KEY_BYTES) {
    Buffer fingerprint;
    const int32_t code = nemb_public_key_fingerprint(data.data(), data.size(), fingerprint.out());
    if (code != NEMB_OK) {
      return false;
    }
    d.recognised = true;
    d.what =
        "NEMB signature public key (Ed25519 with ML-DSA-65), for nemb verify -k and nemb decrypt "
        "--from";
    d.details.push_back("signing fingerprint: " + std::string(fingerprint.text()));
    return true;
  }
  if (data.size() == NEMB_RECIPIENT_PUBLIC_KEY_BYTES) {
    d.recognised = true;
    Buffer fingerprint;
    const int32_t code = nemb_public_key_fingerprint(data.data(), data.size(), fingerprint.out());
    if (code != NEMB_OK) {
      d.what = explained(plural(data.size(), "byte", "bytes") +
                             ", the size of a recipient public key without its armor, but not a "
                             "usable X-Wing key",
                         code);
      d.damaged = true;
      return true;
    }
    d.what =
        "NEMB recipient public key (X-Wing), raw: without its armor, as an epoch chain holds it";
    d.details.push_back("encryption fingerprint: " + std::string(fingerprint.text()));
    d.details.push_back("nemb encrypt -r takes a recipient key in its armored form");
    return true;
  }
  // These have no layout that can be checked without the keys they belong with: their size is
  // what names them.
  std::string what;
  if (data.size() == NEMB_HYBRID_SIGNATURE_BYTES) {
    what = "a signature (Ed25519 with ML-DSA-65) or an answer to a challenge";
    d.details.push_back("nemb verify or nemb challenge accept checks it");
  } else if (data.size() == NEMB_RECOVERY_BINDING_BYTES) {
    what = "an identity's recovery binding";
    d.details.push_back("nemb identity verify --binding checks it");
  } else if (data.size() == NEMB_EPOCH_BINDING_BYTES) {
    what = "an epoch binding";
    d.details.push_back("nemb identity verify --epoch-binding checks it");
  } else {
    return false;
  }
  d.recognised = true;
  d.what = plural(data.size(), "byte", "bytes") + ", the size of " + what;
  return true;
}

bool describe_log(ByteView data, Description& d) {
  uint64_t epochs = 0;
  const int32_t chain = nemb_epoch_verify(data.data(), data.size(), &epochs);
  if (chain == NEMB_OK) {
    d.recognised = true;
    d.what = "NEMB epoch chain of " + plural(epochs, "epoch", "epochs");
    d.details.push_back(
        "its hashes link up; nemb identity verify --chain checks that it is bound to an identity");
    return true;
  }
  if (chain == NEMB_ERR_AUTHENTICATION) {
    d.recognised = true;
    d.damaged = true;
    d.what = explained("NEMB epoch chain, damaged: an index, key or hash is wrong", chain);
    return true;
  }
  // The library decodes the log as its verifiers do and names the identity it claims, replaying
  // nothing.
  Buffer id;
  if (nemb_identity_id(data.data(), data.size(), id.out(), nullptr) != NEMB_OK) {
    return false;
  }
  d.recognised = true;
  d.what = "NEMB identity log in its canonical form";
  d.details.push_back("identity id: " + to_hex(id.view()) +
                      " (compare it with the one its owner gives you)");
  d.details.push_back(
      "not verified here; nemb identity verify replays it against its pinned identity id");
  return true;
}

// describe_card names an identity card, whose pieces the library checks against each other (against
// the identity id the card itself names, which proves nothing until a sender compares it with the
// one it pinned).
bool describe_card(ByteView data, Description& d) {
  Buffer id;
  Buffer log;
  Buffer recovery_binding;
  Buffer chain;
  Buffer epoch_binding;
  Buffer proof;
  NembDetail detail{};
  const int32_t code = nemb_identity_card_pieces(data.data(), data.size(), id.out(), log.out(),
                                                 recovery_binding.out(), chain.out(),
                                                 epoch_binding.out(), proof.out(), &detail);
  if (code == NEMB_ERR_MALFORMED && detail.reason == NEMB_REASON_IDENTITY_CARD_MALFORMED) {
    return false;
  }
  d.recognised = true;
  if (code != NEMB_OK) {
    d.damaged = true;
    d.what = "NEMB identity card, damaged: " + card_failure(detail, code);
    return true;
  }
  uint64_t epochs = 0;
  check(nemb_epoch_verify(chain.data(), chain.size(), &epochs), "cannot read the card's chain");
  d.what = "NEMB identity card of " + plural(epochs, "epoch", "epochs");
  d.details.push_back("identity id: " + to_hex(id.view()) +
                      " (compare it with the one its owner gives you)");
  d.details.push_back(
      "its pieces verify together; nemb encrypt --to opens it against the identity id you pinned");
  d.details.push_back(proof.size() == 0
                          ? std::string("transparency proof: none")
                          : "transparency proof: " + plural(proof.size(), "byte", "bytes") +
                                ", not checked");
  return true;
}

// describe_proof names a file by the size of a Merkle proof: hashes back to back, which nothing
// else tells apart from other bytes. It is tried last, after every format with a layout. A single
// hash has the size of a seed and an identity id too, and is left to describe().
bool describe_proof(ByteView data, Description& d) {
  if (data.size() <= NEMB_HASH_BYTES || data.size() > NEMB_MAX_PROOF_BYTES ||
      data.size() % NEMB_HASH_BYTES != 0) {
    return false;
  }
  d.recognised = true;
  d.what = plural(data.size(), "byte", "bytes") + ", the size of a Merkle proof of " +
           std::to_string(data.size() / NEMB_HASH_BYTES) + " hashes";
  d.details.push_back(
      "nemb checkpoint verify --proof or --consistency-proof checks it against a checkpoint");
  return true;
}

// describe_source tries each kind of file in turn; all but the key file and the container need
// the whole file, which Sample holds for any file small enough to be of their kind.
Description describe_source(const Source& source, const Sample& sample) {
  Description d;
  if (describe_key_file(sample, d) || describe_container(source, d)) {
    return d;
  }
  const ByteView data = sample.bytes;
  if (sample.whole() &&
      (describe_text(data, d) || describe_challenge(data, d) || describe_fixed_size(data, d) ||
       describe_log(data, d) || describe_card(data, d) || describe_proof(data, d))) {
    return d;
  }
  d.what =
      "unknown: not a file nemb reads (key file, container, public key, signature, challenge, "
      "binding, checkpoint, epoch chain, identity log or identity card)";
  if (sample.size == NEMB_SEED_BYTES) {
    d.details.push_back(plural(sample.size, "byte", "bytes") +
                        ": a raw identity seed (a secret), an identity id or a hash would have "
                        "this size");
  }
  return d;
}

}  // namespace

Description describe(ByteView data) {
  ByteView whole = data;
  return describe_source(Source{data.size(), read_memory, &whole}, Sample{data, data.size()});
}

Description describe(InputFile& input) {
  const Source source{input.length(), InputFile::read_at_callback, &input};
  Bytes start;
  if (!read_sample(source, start)) {
    return Description{};
  }
  return describe_source(source, Sample{start.view(), source.size});
}

int inspect_command(const Arguments& argv) {
  const Args args(argv, {});
  if (args.help()) {
    return print_help(kInspectHelp);
  }
  InputFile input(args.input());
  if (!input.can_rewind()) {
    input.spool();
  }
  const Description d = describe(input);
  input.check_unchanged();
  std::string text = input.name() + ": " + d.what + "\n";
  for (const std::string& line : d.details) {
    text += "  " + line + "\n";
  }
  print_stdout(text);
  return d.recognised && !d.damaged ? 0 : 1;
}

}  // namespace nemb_tool
