// Hybrid signatures of messages read from a stream, in memory that does not grow with the
// message: the same signatures as sign() and the same decisions as verify() for the same bytes.
//
// Ed25519 needs two readings to sign (the nonce hashes the whole message, and k hashes R, which
// comes from the nonce) and one to verify; ML-DSA-65's μ takes one reading for either. Signing
// therefore reads the message, rewinds it and reads it again. Both readings must give the same
// bytes: an Ed25519 signature whose nonce comes from one message and whose k from another
// reveals the private key to anyone holding two of them with the same first message. So each
// reading is also hashed with Poly1305 under a key derived from the signing seed, which whoever
// supplies the message never learns, and a second reading that differs in its length or its tag
// fails with InputChanged before anything is signed.
#pragma once

#include <cstddef>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-sign/sign_error.h"

namespace nemb::sign {

// MessageInput is a message read from its first byte to its end, and again after rewind.
class MessageInput {
 public:
  virtual ~MessageInput() = default;
  // read writes up to buffer.size() bytes (buffer is never empty) and returns how many; 0 means
  // the end of the message, after which read is not called again unless the input is rewound.
  // Fewer bytes than asked for may come before the end. ReadFailed when the input fails.
  virtual Result<size_t, SignError> read(MutableByteView buffer) = 0;
  // rewind starts the message again at its first byte. RewindFailed when it cannot go back.
  virtual Status<SignError> rewind() = 0;
};

// kStreamPieceSize is the size of the buffer the message is read into.
constexpr size_t kStreamPieceSize = 65536;

// kRereadCheckLabel derives the Poly1305 key that compares the two readings of a signed message:
// expand_seed(signing seed, label).
constexpr std::string_view kRereadCheckLabel = "NEMB/1.0 stream signing reread check";

// sign_stream returns the hybrid signature of (context, the message `input` gives), byte for
// byte sign()'s for the same message. It reads the input to its end, rewinds it and reads it
// again. Errors: ReadFailed and RewindFailed from the input, InputChanged when the second
// reading differs from the first (nothing is signed then). Messages of up to 2^64 − 1 bytes are
// signed (a longer one is an internal fault: no input reaches that length). The buffer the
// message passes through and every secret are wiped.
[[nodiscard]] Result<HybridSignature, SignError> sign_stream(const HybridSigningKey& signing_key,
                                                             ByteView context, MessageInput& input);

// verify_stream checks a hybrid signature of (context, the message `input` gives) in one reading,
// deciding as verify() does for the same message: WrongLength (3373, "signature") for a signature
// of another length (before anything is read), ReadFailed from the input, VerificationFailed
// unless both halves are valid. The whole input is read whatever the signature holds, since both
// halves are always checked, as verify() checks them. Messages of up to 2^64 − 1 bytes, as for
// sign_stream.
[[nodiscard]] Status<SignError> verify_stream(const HybridVerifyingKey& verifying_key,
                                              ByteView context, MessageInput& input,
                                              ByteView signature);

}  // namespace nemb::sign
