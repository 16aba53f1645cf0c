/**
 * @file nemb.h
 * @brief nemb: hybrid post-quantum encryption and signatures behind a C interface.
 *
 * Every export that can fail returns an int32_t result code (NEMB_OK or one of the NEMB_ERR_*
 * values below) and writes its out-parameters only when it returns NEMB_OK; on any other code the
 * out-parameters are left exactly as the caller passed them. Those exports are declared
 * NEMB_NODISCARD (warn_unused_result where the compiler has it): ignoring the code is a bug.
 *
 * Byte inputs are a pointer and a length: a length of 0 is an empty input (the pointer may then be
 * null), a null pointer with a length above 0 is NEMB_ERR_INVALID_ARGUMENT. Strings are
 * NUL-terminated UTF-8. Bytes handed back live in a NembBuffer that the caller releases with
 * nemb_buffer_free. Every export that can fail returns NEMB_ERR_PANIC if an internal fault is
 * caught at the boundary; the library stays usable afterwards.
 *
 * Ownership: inputs are only read during the call and never kept. A NembBuffer filled by an export
 * belongs to the caller, who releases it once with nemb_buffer_free (never with free()). A handle
 * belongs to the caller from the export that creates it until its *_free function.
 *
 * Thread safety: the library starts no threads, takes no locks and keeps no global state, so every
 * export may run on many threads at once. Handles carry no lock: NembSecretKey and
 * NembSigningIdentity are only read after they are created and may be used by concurrent calls
 * (but not released while another call uses them); NembSpentNonces is changed by
 * nemb_challenge_accept and must not be passed to two calls at the same time.
 */
#ifndef NEMB_H
#define NEMB_H

#include <stddef.h>
#include <stdint.h>

/** @cond INTERNAL */
#if defined(__GNUC__) || defined(__clang__)
#define NEMB_EXPORT __attribute__((visibility("default")))
#define NEMB_NODISCARD __attribute__((warn_unused_result))
#else
#define NEMB_EXPORT
#define NEMB_NODISCARD
#endif

#ifdef __cplusplus
#define NEMB_NOEXCEPT noexcept
extern "C" {
#else
#define NEMB_NOEXCEPT
#endif
/** @endcond */

/**
 * @name Result codes
 * Result codes. Codes 10 to 97 are unused. nemb_error_message gives the fixed text of each.
 * @{
 */
/** 0, "success". */
#define NEMB_OK 0
/** 1, "invalid argument": a null pointer, a size limit, a wrong fixed length, a bad string. */
#define NEMB_ERR_INVALID_ARGUMENT 1
/** 2, "incorrect passphrase, or the key file was modified". */
#define NEMB_ERR_BAD_PASSPHRASE 2
/** 3, "not a NEMB key file"; also a hybrid public key that does not parse. */
#define NEMB_ERR_NOT_KEY_FILE 3
/** 4, "authentication failed; the data was altered". */
#define NEMB_ERR_AUTHENTICATION 4
/** 5, "no matching recipient for this key". */
#define NEMB_ERR_NO_RECIPIENT 5
/** 6, "malformed or corrupt input". */
#define NEMB_ERR_MALFORMED 6
/** 7, "input is too large" (a payload that would need too many chunks). */
#define NEMB_ERR_TOO_LARGE 7
/** 8, "the challenge expired before it was answered". */
#define NEMB_ERR_CHALLENGE_EXPIRED 8
/** 9, "this challenge was already answered". */
#define NEMB_ERR_CHALLENGE_REPLAYED 9
/** 98, "internal error (panic)": an internal fault was caught; the library stays usable. */
#define NEMB_ERR_PANIC 98
/** 99, "internal error": a failure of the environment, such as the random source. */
#define NEMB_ERR_INTERNAL 99
/** @} */

/**
 * @name Sizes and limits
 * Sizes and limits of the exports' inputs and outputs, in bytes unless said otherwise. Use these
 * names rather than the numbers: the library checks every input against them.
 * @{
 */
/** A recipient public key: ML-KEM-768 encapsulation key (1184) || X25519 public key (32). */
#define NEMB_RECIPIENT_PUBLIC_KEY_BYTES 1216
/** A hybrid (signature) public key: Ed25519 public key (32) || ML-DSA-65 public key (1952). */
#define NEMB_HYBRID_PUBLIC_KEY_BYTES 1984
/** A hybrid signature: Ed25519 signature (64) || ML-DSA-65 signature (3309). */
#define NEMB_HYBRID_SIGNATURE_BYTES 3373
/** A recipient seed or a raw identity seed (a secret key file's content). */
#define NEMB_SEED_BYTES 32
/** A key file as nemb_secret_key_protect and nemb_identity_generate write it (the older version
 * still read has 94 bytes). */
#define NEMB_KEY_FILE_BYTES 95
/** The armor text of a recipient public key, as nemb_public_key_armor writes it. */
#define NEMB_ARMOR_BYTES 1667
/** The fewest characters (Unicode scalar values, after NFC) of a passphrase that seals a key. */
#define NEMB_MIN_PASSPHRASE_CHARACTERS 8
/** The largest key, key file or seed argument before its exact size is checked (4096). */
#define NEMB_MAX_KEY_ARGUMENT_BYTES 4096
/** The largest context of nemb_sign_message and nemb_verify_message. */
#define NEMB_MAX_CONTEXT_BYTES 4096
/** The largest message of nemb_sign_message and nemb_verify_message (2^30). */
#define NEMB_MAX_MESSAGE_BYTES 1073741824
/** The largest challenge argument. */
#define NEMB_MAX_CHALLENGE_BYTES 4096
/** The largest identity log or epoch chain argument (16 MiB). */
#define NEMB_MAX_LOG_BYTES 16777216
/** An identity id (the link hash of an identity log's first entry), a log head, a Merkle hash, a
 * device id. */
#define NEMB_HASH_BYTES 32
/** A recovery binding. */
#define NEMB_RECOVERY_BINDING_BYTES 5389
/** An epoch binding. */
#define NEMB_EPOCH_BINDING_BYTES 3509
/** The largest checkpoint text. */
#define NEMB_MAX_CHECKPOINT_BYTES 196608
/** The largest Merkle proof: 64 hashes. */
#define NEMB_MAX_PROOF_BYTES 2048
/** The most recipients one container is encrypted to. */
#define NEMB_MAX_RECIPIENTS 64
/** The largest plaintext of the whole-buffer exports nemb_encrypt and nemb_encrypt_signed (2^30).
 */
#define NEMB_MAX_OBJECT_BYTES 1073741824
/**
 * The largest container nemb_decrypt and nemb_decrypt_verified take: the largest a writer
 * produces for a plaintext of NEMB_MAX_OBJECT_BYTES, signed or not (2^30 + 21 * 16384 + 16 +
 * 1048576 + 16). Larger containers, which the stream exports write, open with nemb_decrypt_stream.
 */
#define NEMB_MAX_CONTAINER_BYTES 1075134496
/** The largest plaintext of the stream exports: 2^32 chunks of 65536 bytes (2^48 bytes). */
#define NEMB_MAX_STREAM_PLAINTEXT_BYTES UINT64_C(281474976710656)
/**
 * The largest container of the stream exports, and of nemb_inspect_container: the largest
 * plaintext in 2^32 chunks with the largest header (2^48 + 21 * 2^32 + 16 + 1048576 + 16).
 */
#define NEMB_MAX_STREAM_CONTAINER_BYTES UINT64_C(281565172072480)
/** The plaintext_len of nemb_encrypt_stream for an input whose length is not known. */
#define NEMB_LENGTH_UNKNOWN UINT64_MAX
/** A fingerprint's text: 64 lower-case hex digits in 16 groups of 4 joined by spaces. */
#define NEMB_FINGERPRINT_TEXT_BYTES 79
/** @} */

/**
 * @name Failure details
 * NembDetail says why a call failed, in more detail than its result code. Exports whose last
 * parameter is `NembDetail* out_detail` (optional: null when not wanted) write it on every
 * return, success included; it is the one out-parameter that a failed call writes. `reason` is
 * NEMB_REASON_NONE with NEMB_OK, otherwise one of the NEMB_REASON_* values below, each documented
 * with the result codes it comes with. nemb_reason_message gives each reason's fixed text, so that
 * every front end explains a failure from the same table.
 *
 * `position` is what the reason's description says it is (an entry's seq, a chunk's or an epoch's
 * index, a count, a size, a version) for the reasons whose description names a position, and 0
 * for every other reason. So 0 is a value ("entry 0", "chunk 0") only for a reason whose
 * description names a position; for any other reason it means nothing.
 *
 * Reasons come in ranges of 100 by family: 1-99 for every family (arguments, callbacks, the
 * random source, internal faults), 100-199 keys and key files, 200-299 encrypted objects, 300-399
 * signatures and challenges, 400-499 identity logs, 500-599 epochs and identity cards, 600-699
 * transparency logs. Later versions may add reasons within these ranges: a caller that meets a
 * value it does not know falls back on the result code and nemb_reason_message's text.
 * @{
 */
/** The call succeeded. */
#define NEMB_REASON_NONE 0
/** An argument failed its check: a null pointer, a size limit, a wrong fixed length or a string
 * that is not UTF-8 (NEMB_ERR_INVALID_ARGUMENT). */
#define NEMB_REASON_ARGUMENT 1
/** The caller's read callback reported a failure (NEMB_ERR_INTERNAL). */
#define NEMB_REASON_READ_FAILED 2
/** The caller's write callback reported a failure (NEMB_ERR_INTERNAL). */
#define NEMB_REASON_WRITE_FAILED 3
/** The caller's rewind callback reported a failure (NEMB_ERR_INTERNAL). */
#define NEMB_REASON_REWIND_FAILED 4
/** The operating system's random source failed (NEMB_ERR_AUTHENTICATION: the encryption
 * exports are the detailed exports that draw randomness, and they keep the code nemb_encrypt
 * gives for it). */
#define NEMB_REASON_RANDOM_FAILED 5
/** An internal fault was caught at the boundary (NEMB_ERR_PANIC): a bug in the library, or
 * memory ran out. */
#define NEMB_REASON_INTERNAL_FAULT 6
/** An input read twice (a signed encryption's plaintext, a message signed from a stream) gave
 * other bytes, or another length, on its second reading: it changed while it was read
 * (NEMB_ERR_INVALID_ARGUMENT). */
#define NEMB_REASON_INPUT_CHANGED 7

/** NembDetail is the failure detail that the newer exports write to their `out_detail`. */
typedef struct NembDetail {
  uint32_t reason;   /**< NEMB_REASON_NONE, or the NEMB_REASON_* value of the failure. */
  uint64_t position; /**< The entry, epoch, chunk or index the reason names; else 0. */
} NembDetail;
/** @} */

/**
 * NembBuffer holds bytes handed to the caller. `len` bytes at `data` are valid; `capacity` is the
 * size of the block the record owns (0: it owns none). An empty buffer has `len` 0 and `capacity`
 * 0; test `len`, not `data`, for emptiness. Text in a NembBuffer is UTF-8 without a NUL.
 *
 * Initialise every NembBuffer with nemb_buffer_empty before passing its address to an export;
 * since failed calls leave it untouched, nemb_buffer_free may then be called on it whatever the
 * outcome.
 */
typedef struct NembBuffer {
  uint8_t* data;   /**< Start of the bytes (null or a placeholder when empty). */
  size_t len;      /**< Number of valid bytes at `data`. */
  size_t capacity; /**< Size of the block the record owns; 0 when it owns none. */
} NembBuffer;

/**
 * @name Opaque handles
 * Opaque handles, released by their matching *_free function.
 * @{
 */
/** A recipient's secret key (one 32-byte recipient seed), released with nemb_secret_key_free. */
typedef struct NembSecretKey NembSecretKey;
/** An opened signing identity (its hybrid signing key), released with
 * nemb_signing_identity_free. */
typedef struct NembSigningIdentity NembSigningIdentity;
/** The set of challenge nonces already accepted, released with nemb_spent_nonces_free. */
typedef struct NembSpentNonces NembSpentNonces;
/** @} */

/* ---- Frame ---- */

/**
 * nemb_buffer_empty returns {NULL, 0, 0}, for initialising NembBuffer variables. Never fails.
 *
 * @return An empty buffer.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NembBuffer nemb_buffer_empty(void) NEMB_NOEXCEPT;

/**
 * nemb_buffer_free overwrites the first `len` bytes with zeros, releases the block and sets the
 * record to {NULL, 0, 0}. A null `buf`, or a record whose `data` is null, is left alone; a second
 * call on the same record therefore does nothing.
 *
 * @param buf The buffer to release; null is accepted. Only buffers filled by the library (or
 *            empty ones) may be passed.
 * @par Thread safety
 * Safe from any thread, but a buffer must not be released while another thread reads it.
 */
NEMB_EXPORT void nemb_buffer_free(NembBuffer* buf) NEMB_NOEXCEPT;

/**
 * nemb_error_message returns the fixed message of a result code as a static NUL-terminated
 * string: "internal error" for 99 and for every value that is not a result code (including
 * negative values). Never returns null; the string must not be freed.
 *
 * @param code Any value; it need not be a result code.
 * @return A static ASCII string, valid for the life of the library.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT const char* nemb_error_message(int32_t code) NEMB_NOEXCEPT;

/**
 * nemb_reason_message returns the fixed text of a failure reason (NembDetail.reason) as a static
 * NUL-terminated ASCII string, a short clause without a capital or a final full stop that front
 * ends can show after their own words ("cannot open the log: " + text). Every value that is not a
 * reason gives "unknown reason". Never returns null; the string must not be freed.
 *
 * @param reason Any value; it need not be a reason.
 * @return A static ASCII string, valid for the life of the library.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT const char* nemb_reason_message(uint32_t reason) NEMB_NOEXCEPT;

/**
 * nemb_version returns the static string "0.9.1". It must not be freed.
 *
 * @return The library's version as a static string.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT const char* nemb_version(void) NEMB_NOEXCEPT;

/**
 * nemb_test_panic raises an internal fault inside the export guard. It lets a caller check that
 * faults are contained at the boundary.
 *
 * @retval NEMB_ERR_PANIC Always; the library stays usable afterwards.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_test_panic(void) NEMB_NOEXCEPT;

/* ---- Recipient keys ---- */

/**
 * nemb_keypair_generate draws a fresh 32-byte recipient seed and returns its handle in
 * *out_secret and the 1216-byte X-Wing public key (ML-KEM-768 encapsulation key || X25519 public
 * key) in *out_public.
 *
 * @param[out] out_secret Receives the new handle; the caller releases it with
 *                        nemb_secret_key_free.
 * @param[out] out_public Receives the 1216-byte public key; the caller releases it with
 *                        nemb_buffer_free.
 * @retval NEMB_OK The key pair was generated.
 * @retval NEMB_ERR_INVALID_ARGUMENT `out_secret` or `out_public` is null.
 * @retval NEMB_ERR_INTERNAL The operating system's random source or the key derivation failed.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_keypair_generate(NembSecretKey** out_secret,
                                                         NembBuffer* out_public) NEMB_NOEXCEPT;

/**
 * nemb_secret_key_public derives the 1216-byte public key of a secret key into *out_public.
 *
 * @param key The secret key; only read.
 * @param[out] out_public Receives the 1216-byte public key; the caller releases it with
 *                        nemb_buffer_free.
 * @retval NEMB_OK The public key was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT `key` or `out_public` is null.
 * @retval NEMB_ERR_INTERNAL The key derivation failed.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one handle may serve concurrent calls.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_secret_key_public(const NembSecretKey* key,
                                                          NembBuffer* out_public) NEMB_NOEXCEPT;

/**
 * nemb_secret_key_free wipes the seed and releases the handle. Null is accepted.
 *
 * @param key The handle to release, or null. It must not be used afterwards.
 * @par Thread safety
 * No other call may be using the handle.
 */
NEMB_EXPORT void nemb_secret_key_free(NembSecretKey* key) NEMB_NOEXCEPT;

/* ---- Public key armor ---- */

/**
 * nemb_public_key_armor writes the 1667-byte text armor of a 1216-byte public key into
 * *out_text (without a NUL). Only the key's length is checked, not its bytes.
 *
 * @param public_key The key bytes.
 * @param public_key_len Must be 1216.
 * @param[out] out_text Receives the armor: "nemb-public-key:", then the padded Base64 in lines of
 *                      64 characters, each line opened by a line feed, and a final line feed. The
 *                      caller releases it with nemb_buffer_free.
 * @retval NEMB_OK The armor was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, or a length other than 1216.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_public_key_armor(const uint8_t* public_key,
                                                         size_t public_key_len,
                                                         NembBuffer* out_text) NEMB_NOEXCEPT;

/**
 * nemb_public_key_dearmor recovers the 1216 key bytes from armored text, with or without its
 * header line, with LF or CRLF line ends.
 *
 * @param text NUL-terminated UTF-8 armor; blank lines are skipped.
 * @param[out] out_public_key Receives the 1216 key bytes; the caller releases them with
 *                            nemb_buffer_free.
 * @retval NEMB_OK The key was decoded.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, text that is not UTF-8, or decoded content
 *                                   that is not 1216 bytes long (the empty text included).
 * @retval NEMB_ERR_MALFORMED The Base64 is not strict: padding, unused bits, white space inside.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_public_key_dearmor(const char* text, NembBuffer* out_public_key) NEMB_NOEXCEPT;

/**
 * nemb_public_key_fingerprint writes the fingerprint of a public key into *out_fingerprint: a
 * short, stable name of the key that people compare by eye, as NEMB_FINGERPRINT_TEXT_BYTES bytes
 * of text (without a NUL), 64 lower-case hex digits of a SHA-256 digest in 16 groups of four
 * joined by single spaces. The key's length says which kind it is:
 * - a 1216-byte recipient public key: SHA-256("NEMB/1.0 recipient fingerprint" || key);
 * - a 1984-byte hybrid public key (a signing identity's, a device's): SHA-256("NEMB/0.6 device id"
 *   || key), the key's device id in identity logs, so a key has the same name in a log and as
 *   the sender of a container.
 * Two keys with the same fingerprint are the same key; a key changed in transit shows a
 * different one.
 *
 * @param public_key The key bytes; only read.
 * @param public_key_len NEMB_RECIPIENT_PUBLIC_KEY_BYTES or NEMB_HYBRID_PUBLIC_KEY_BYTES.
 * @param[out] out_fingerprint Receives the text; the caller releases it with nemb_buffer_free.
 * @retval NEMB_OK The fingerprint was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, another length, or a recipient key that
 *                                   fails the checks of nemb_encrypt (not a sound X-Wing public
 *                                   key).
 * @retval NEMB_ERR_NOT_KEY_FILE A 1984-byte key that does not parse.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_public_key_fingerprint(
    const uint8_t* public_key, size_t public_key_len, NembBuffer* out_fingerprint) NEMB_NOEXCEPT;

/* ---- Checked armor ---- */

/*
 * The checked armor carries a recipient key, a signature key, a signature, a challenge or an
 * answer to one as text, with a checksum that finds a character changed on the way. nemb_armor
 * writes it, byte for byte:
 *
 *   line 1:     HEADER " " CHECKSUM LF
 *   then:       the padded Base64 (RFC 4648, standard alphabet) of the data, in lines of
 *               NEMB_ARMOR_LINE_CHARACTERS (64) characters, the last one holding the rest (1 to
 *               64), each followed by LF; no CR, no blank line, no footer, no NUL.
 *   CHECKSUM:   SHA-256(LABEL || data) as NEMB_ARMOR_CHECKSUM_TEXT_BYTES (79) characters: 64
 *               lower-case hex digits in 16 groups of 4 joined by single spaces (the form of
 *               nemb_public_key_fingerprint's text).
 *
 *   kind                         HEADER                    LABEL                              data
 *   NEMB_ARMOR_RECIPIENT_KEY     "nemb-public-key:"        "NEMB/1.0 recipient fingerprint"   1216
 *   NEMB_ARMOR_SIGNATURE_KEY     "nemb-signature-key:"     "NEMB/0.6 device id"               1984
 *   NEMB_ARMOR_SIGNATURE         "nemb-signature:"         "NEMB/1.0 armor checksum"          3373
 *   NEMB_ARMOR_CHALLENGE_ANSWER  "nemb-challenge-answer:"  "NEMB/1.0 armor checksum"          3373
 *   NEMB_ARMOR_CHALLENGE         "nemb-challenge:"         "NEMB/1.0 armor checksum"     56-4096
 *
 * So the checksum of a key is its fingerprint, which people see in the armor. A recipient key's
 * checked armor is the armor of nemb_public_key_armor with the checksum after the header word on
 * its first line, and nemb_public_key_dearmor, which skips that whole line, reads it unchanged.
 * The text is len(HEADER) + 1 + 79 + 1 + B + ceil(B / 64) bytes for B = 4 * ceil(n / 3) Base64
 * characters of n data bytes (the NEMB_ARMOR_*_TEXT_BYTES below).
 *
 * nemb_dearmor reads what people paste. Each line (ended by LF) loses a leading run of white
 * space and ">" (e-mail quoting, nested or not); the rest is taken as words between runs of
 * Unicode White_Space (the set nemb_public_key_dearmor trims, CR and LF included), so CRLF line
 * ends, blank lines and lines joined by spaces or wrapped anew read alike. A first word that
 * begins with "nemb-" must be a HEADER of the table, of the kind expected. After the HEADER, a word
 * of 4 hex digits (either case) opens the CHECKSUM, which must then be 16 such words; the text
 * may also come without a CHECKSUM (as nemb_public_key_armor writes it) or without a header, and
 * is then read unchecked. The remaining words, joined, must be strict Base64; a CHECKSUM present
 * must match; the data must have the kind's size.
 */

/**
 * @name Kinds of checked armor
 * @{
 */
/** A 1216-byte recipient public key. */
#define NEMB_ARMOR_RECIPIENT_KEY 1
/** A 1984-byte hybrid (signature) public key. */
#define NEMB_ARMOR_SIGNATURE_KEY 2
/** A 3373-byte hybrid signature, as nemb_sign_message makes it. */
#define NEMB_ARMOR_SIGNATURE 3
/** A 3373-byte answer to a challenge, as nemb_challenge_answer makes it. */
#define NEMB_ARMOR_CHALLENGE_ANSWER 4
/** A challenge of NEMB_MIN_CHALLENGE_BYTES to NEMB_MAX_CHALLENGE_BYTES, as nemb_challenge_new makes
 * it. */
#define NEMB_ARMOR_CHALLENGE 5
/** @} */

/**
 * @name Sizes of checked armor
 * @{
 */
/** The Base64 characters of every full line. */
#define NEMB_ARMOR_LINE_CHARACTERS 64
/** The checksum on the header line: 16 groups of 4 hex digits joined by spaces. */
#define NEMB_ARMOR_CHECKSUM_TEXT_BYTES 79
/** The shortest challenge: an empty purpose (32 + 8 + 8 + 8). */
#define NEMB_MIN_CHALLENGE_BYTES 56
/** The text of a recipient key: 16 + 1 + 79 + 1 + 1624 + 26. */
#define NEMB_ARMOR_RECIPIENT_KEY_TEXT_BYTES 1747
/** The text of a signature key: 19 + 1 + 79 + 1 + 2648 + 42. */
#define NEMB_ARMOR_SIGNATURE_KEY_TEXT_BYTES 2790
/** The text of a signature: 15 + 1 + 79 + 1 + 4500 + 71. */
#define NEMB_ARMOR_SIGNATURE_TEXT_BYTES 4667
/** The text of an answer to a challenge: 22 + 1 + 79 + 1 + 4500 + 71. */
#define NEMB_ARMOR_CHALLENGE_ANSWER_TEXT_BYTES 4674
/** The text of the largest challenge: 15 + 1 + 79 + 1 + 5464 + 86. */
#define NEMB_ARMOR_MAX_CHALLENGE_TEXT_BYTES 5646
/** @} */

/**
 * @name Failure reasons of the checked armor
 * NembDetail.reason values 100 to 149; nemb_dearmor gives each with NEMB_ERR_MALFORMED.
 * @{
 */
/** A CHECKSUM came with the text, and the data does not match it: the text was changed on its
 * way (a character, or a line lost). */
#define NEMB_REASON_ARMOR_CHECKSUM_MISMATCH 100
/** The content is not strict Base64. */
#define NEMB_REASON_ARMOR_NOT_BASE64 101
/** The content decodes to a size the kind does not have; `position` is that size. */
#define NEMB_REASON_ARMOR_WRONG_LENGTH 102
/** The first word begins with "nemb-" but is no HEADER of the table. */
#define NEMB_REASON_ARMOR_UNKNOWN_HEADER 103
/** The HEADER is followed by a word of 4 hex digits, but not by 16 of them. */
#define NEMB_REASON_ARMOR_MALFORMED_CHECKSUM 104
/** The text is the armor of a recipient key, not of the kind asked for; `position` is
 * NEMB_ARMOR_RECIPIENT_KEY. The next four name the other kinds the same way. */
#define NEMB_REASON_ARMOR_IS_RECIPIENT_KEY 105
/** The text is the armor of a signature key (`position` NEMB_ARMOR_SIGNATURE_KEY). */
#define NEMB_REASON_ARMOR_IS_SIGNATURE_KEY 106
/** The text is the armor of a signature (`position` NEMB_ARMOR_SIGNATURE). */
#define NEMB_REASON_ARMOR_IS_SIGNATURE 107
/** The text is the armor of an answer (`position` NEMB_ARMOR_CHALLENGE_ANSWER). */
#define NEMB_REASON_ARMOR_IS_CHALLENGE_ANSWER 108
/** The text is the armor of a challenge (`position` NEMB_ARMOR_CHALLENGE). */
#define NEMB_REASON_ARMOR_IS_CHALLENGE 109
/** @} */

/**
 * nemb_armor writes the checked armor of `data` as `kind` (see the layout above) into *out_text,
 * without a NUL. The data is not checked beyond its size: any bytes of the kind's size are
 * armored.
 *
 * @param kind One of the NEMB_ARMOR_* kinds.
 * @param data The bytes; only read.
 * @param data_len The kind's size (for a challenge, NEMB_MIN_CHALLENGE_BYTES to
 *                 NEMB_MAX_CHALLENGE_BYTES).
 * @param[out] out_text Receives the text; the caller releases it with nemb_buffer_free.
 * @param[out] out_detail Optional (null: not wanted); receives the reason on every return.
 * @retval NEMB_OK The text was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, a kind that is none of the above, or a size the
 *                                   kind does not have (NEMB_REASON_ARGUMENT).
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_armor(uint32_t kind, const uint8_t* data, size_t data_len,
                                              NembBuffer* out_text,
                                              NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_dearmor reads a checked armor of `expected_kind` (or the same data without its checksum or
 * header, see above) and writes the data into *out_data. *out_checked receives 1 when a checksum
 * came with the text and matched, 0 when there was none: the data then may have been changed on
 * its way, and a caller that can should say that it could not be checked (or compare a
 * fingerprint). A text with a checksum that does not match is refused.
 *
 * Every failure of the text is NEMB_ERR_MALFORMED with its reason (unlike
 * nemb_public_key_dearmor, which gives NEMB_ERR_INVALID_ARGUMENT for a wrong size): a checksum
 * that does not match (NEMB_REASON_ARMOR_CHECKSUM_MISMATCH, decided before the size, since a text
 * cut short is also changed), a header of another kind (NEMB_REASON_ARMOR_IS_*, naming the kind
 * the text holds, decided first), an unknown header, a malformed checksum, content that is not
 * Base64, data of the wrong size.
 *
 * @param text NUL-terminated UTF-8 text, of any length.
 * @param expected_kind The NEMB_ARMOR_* kind the caller wants.
 * @param[out] out_data Receives the data; the caller releases it with nemb_buffer_free.
 * @param[out] out_checked Optional (null: not wanted); receives 1 or 0 on success.
 * @param[out] out_detail Optional (null: not wanted); receives the reason on every return.
 * @retval NEMB_OK The data was read.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, text that is not UTF-8, or a kind that is
 *                                   none of the above (NEMB_REASON_ARGUMENT).
 * @retval NEMB_ERR_MALFORMED The text is damaged or of another kind (NEMB_REASON_ARMOR_*).
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_dearmor(const char* text, uint32_t expected_kind,
                                                NembBuffer* out_data, uint32_t* out_checked,
                                                NembDetail* out_detail) NEMB_NOEXCEPT;

/* ---- Key files ---- */

/*
 * The key-file format and the passphrase rules for sealing are described at
 * nemb_secret_key_protect, those for opening at nemb_secret_key_open.
 */

/**
 * nemb_secret_key_protect seals the handle's recipient seed under `passphrase` and writes the
 * 95-byte key file into *out_file.
 *
 * Key files hold one 32-byte secret (a recipient seed or an identity seed) in 95 bytes, sealed
 * with ChaCha20-Poly1305 under an Argon2id key (19456 KiB, 2 passes, 1 lane) derived from the NFC
 * form of the passphrase, which must have at least 8 characters (Unicode scalar values counted
 * after NFC). Each call costs one Argon2id derivation.
 *
 * @param key The secret key to seal; only read.
 * @param passphrase NUL-terminated UTF-8, at least 8 characters after NFC normalisation.
 * @param[out] out_file Receives the 95-byte key file; the caller releases it with
 *                      nemb_buffer_free.
 * @retval NEMB_OK The key file was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, or a passphrase that is not UTF-8 or is
 *                                   shorter than 8 characters.
 * @retval NEMB_ERR_MALFORMED The operating system's random source failed while drawing the salt
 *                            or the nonce.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one handle may serve concurrent calls.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_secret_key_protect(const NembSecretKey* key,
                                                           const char* passphrase,
                                                           NembBuffer* out_file) NEMB_NOEXCEPT;

/**
 * nemb_identity_generate draws a fresh 32-byte identity seed, seals it under `passphrase` and
 * writes the 95-byte key file into *out_file; the file is the only copy of the seed. The key file
 * is sealed as nemb_secret_key_protect seals one.
 *
 * @param passphrase NUL-terminated UTF-8, at least 8 characters after NFC normalisation.
 * @param[out] out_file Receives the 95-byte key file of kind identity; the caller releases it
 *                      with nemb_buffer_free and keeps the bytes, since they are the identity.
 * @retval NEMB_OK The identity was generated.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, or a passphrase that is not UTF-8 or is
 *                                   shorter than 8 characters.
 * @retval NEMB_ERR_INTERNAL The random source failed while drawing the seed.
 * @retval NEMB_ERR_MALFORMED The random source failed while drawing the salt or the nonce.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_identity_generate(const char* passphrase,
                                                          NembBuffer* out_file) NEMB_NOEXCEPT;

/**
 * nemb_secret_key_open opens `data` (at most 4096 bytes) as a secret key and returns its handle
 * in *out_secret: a key file holding a recipient seed gives that seed; a key file holding an
 * identity seed, or 32 bytes without the key-file magic (a raw identity seed, for which the
 * passphrase is ignored), give the identity's encryption seed. `passphrase` may be null.
 *
 * Opening tries the NFC form of the passphrase, the passphrase as given and its NFD form, so every
 * canonically equivalent spelling opens a file; each form tried costs one Argon2id derivation with
 * the file's parameters.
 *
 * The file sets those parameters, up to 4 lanes, 262144 KiB and 64 passes, so a 95-byte file made
 * by someone else can hold one call far longer, and with far more memory, than a file this library
 * seals: three full derivations at those limits when the passphrase's three forms differ (the
 * measured costs are in bench/README.md). Open key files you did not make off the main thread, or
 * look at their parameters first (nemb_inspect_key_file, or bytes 9 to 17).
 *
 * @param data A key file, or a raw 32-byte identity seed; only read.
 * @param data_len At most 4096.
 * @param passphrase NUL-terminated UTF-8, or null.
 * @param[out] out_secret Receives the new handle; the caller releases it with
 *                        nemb_secret_key_free.
 * @retval NEMB_OK The key was opened.
 * @retval NEMB_ERR_INVALID_ARGUMENT `data_len` above 4096, a null `out_secret`, a null `data` with
 *                                   a nonzero length, or a passphrase that is not UTF-8 (even with
 *                                   a raw seed).
 * @retval NEMB_ERR_MALFORMED Input that is neither a well-formed key file nor a 32-byte seed:
 *                            input under 8 bytes, input without the magic that is not 32 bytes,
 *                            or a key file of the wrong length, with a key-derivation parameter
 *                            out of range or of an unknown kind.
 * @retval NEMB_ERR_NOT_KEY_FILE A key file of an unsupported version.
 * @retval NEMB_ERR_BAD_PASSPHRASE A key file with a null passphrase, a wrong passphrase, or a
 *                                 modified key file.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_secret_key_open(const uint8_t* data, size_t data_len,
                                                        const char* passphrase,
                                                        NembSecretKey** out_secret) NEMB_NOEXCEPT;

/**
 * nemb_inspect_key writes 1 to *out_is_key_file if `data` has at least 8 bytes and begins with the
 * key-file magic "NEMB-KEY", else 0; nothing else is examined and no passphrase is needed.
 *
 * @param data The bytes to look at; only read.
 * @param data_len At most 4096.
 * @param[out] out_is_key_file Receives 1 or 0.
 * @retval NEMB_OK The answer was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT `data_len` above 4096, a null `out_is_key_file`, or a null
 *                                   `data` with a nonzero length.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_inspect_key(const uint8_t* data, size_t data_len,
                                                    uint32_t* out_is_key_file) NEMB_NOEXCEPT;

/**
 * nemb_key_file_change_passphrase opens a key file of either kind (a recipient key or an
 * identity) with `old_passphrase` and writes into *out_file a new 95-byte key file of the same kind
 * holding the same seed, sealed under `new_passphrase` with a fresh salt and nonce and the current
 * key-derivation costs. Changing the passphrase changes nothing else: an identity stays an
 * identity (its signing key and its encryption key are the same afterwards). The new passphrase
 * follows the rules of nemb_secret_key_protect and is checked first, before the slow opening.
 *
 * @param data The key file; only read.
 * @param data_len At most 4096.
 * @param old_passphrase NUL-terminated UTF-8 passphrase that opens the file.
 * @param new_passphrase NUL-terminated UTF-8 passphrase of at least 8 characters (after NFC).
 * @param[out] out_file Receives the new key file; the caller releases it with nemb_buffer_free.
 * @retval NEMB_OK The new file was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, a size limit, a passphrase that is not UTF-8,
 *                                   or a new passphrase shorter than 8 characters.
 * @retval NEMB_ERR_NOT_KEY_FILE `data` is not a key file (no magic; a raw 32-byte seed is none),
 *                               or of an unsupported version.
 * @retval NEMB_ERR_MALFORMED A key file of the wrong length, with costs out of range or an unknown
 *                            kind; or the random source failed.
 * @retval NEMB_ERR_BAD_PASSPHRASE The old passphrase is wrong, or the file was modified.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread. Opening and sealing each run Argon2id: run it off a user interface thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_key_file_change_passphrase(const uint8_t* data, size_t data_len, const char* old_passphrase,
                                const char* new_passphrase, NembBuffer* out_file) NEMB_NOEXCEPT;

/** @name Kinds of key files (NembKeyFileInfo.kind)
 * @{
 */
/** The key file holds an identity seed: a signing identity and its encryption key. */
#define NEMB_KEY_FILE_IDENTITY 1
/** The key file holds a recipient seed (a key from nemb_keypair_generate). */
#define NEMB_KEY_FILE_RECIPIENT 2
/** @} */

/**
 * NembKeyFileInfo describes a key file as far as it can be read without its passphrase.
 */
typedef struct NembKeyFileInfo {
  /** The file format's version: 2 (95 bytes, written today) or 1 (94 bytes, read only). */
  uint32_t version;
  /** NEMB_KEY_FILE_IDENTITY or NEMB_KEY_FILE_RECIPIENT (version 1 files hold recipient keys). */
  uint32_t kind;
  /** Argon2id lanes recorded in the file. */
  uint32_t lanes;
  /** Argon2id memory in KiB recorded in the file. */
  uint32_t memory_kib;
  /** Argon2id passes recorded in the file. */
  uint32_t iterations;
} NembKeyFileInfo;

/**
 * nemb_inspect_key_file reads a key file's layout without its passphrase and describes it in
 * *out_info: its version, the kind of secret it holds and its key-derivation costs. It checks what
 * nemb_secret_key_open checks before deriving anything, but derives and decrypts nothing: a file
 * it describes may still be modified or need another passphrase.
 *
 * @param data The key file; only read.
 * @param data_len At most NEMB_MAX_KEY_ARGUMENT_BYTES.
 * @param[out] out_info Receives the description.
 * @retval NEMB_OK The key file was described.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer or a size limit.
 * @retval NEMB_ERR_NOT_KEY_FILE No key-file magic (a raw seed, say), or an unsupported version.
 * @retval NEMB_ERR_MALFORMED A key file of the wrong length, with costs out of range or an unknown
 *                            kind.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_inspect_key_file(const uint8_t* data, size_t data_len,
                                                         NembKeyFileInfo* out_info) NEMB_NOEXCEPT;

/**
 * @name Failure reasons of key files (NembDetail.reason)
 * The reasons that nemb_secret_key_open_detailed, nemb_signing_identity_open_detailed and
 * nemb_passphrase_check give, each with the result codes it comes with. Where the two openers give
 * one reason with different codes, the codes are those of nemb_secret_key_open and
 * nemb_signing_identity_open, which keep theirs. Only NEMB_REASON_KEY_FILE_VERSION names a
 * position.
 * @{
 */
/** The data is not a key file: it does not begin with "NEMB-KEY" (NEMB_ERR_NOT_KEY_FILE). */
#define NEMB_REASON_NOT_KEY_FILE 150
/** The data is neither a key file nor a raw 32-byte identity seed: it does not begin with
 * "NEMB-KEY" and is not 32 bytes long (NEMB_ERR_MALFORMED from nemb_secret_key_open_detailed,
 * NEMB_ERR_NOT_KEY_FILE from nemb_signing_identity_open_detailed). */
#define NEMB_REASON_NOT_KEY_FILE_OR_SEED 151
/** The key file is of a version this library does not read (NEMB_ERR_NOT_KEY_FILE); the
 * position is the file's version byte. */
#define NEMB_REASON_KEY_FILE_VERSION 152
/** The key file is damaged: its length does not match its version, or its kind byte is neither 1
 * nor 2 (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_KEY_FILE_DAMAGED 153
/** The key file's key-derivation costs lie outside the accepted ranges (1 to 4 lanes, 8192 to
 * 262144 KiB, 1 to 64 passes), or the derivation itself failed (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_KEY_FILE_COSTS 154
/** No form of the passphrase opens the key file: the passphrase is wrong, or the file was
 * modified; the two cannot be told apart (NEMB_ERR_BAD_PASSPHRASE). */
#define NEMB_REASON_WRONG_PASSPHRASE 155
/** The data is a key file and no passphrase was given (NEMB_ERR_BAD_PASSPHRASE from
 * nemb_secret_key_open_detailed, NEMB_ERR_INVALID_ARGUMENT from
 * nemb_signing_identity_open_detailed: the codes of nemb_secret_key_open and
 * nemb_signing_identity_open). */
#define NEMB_REASON_PASSPHRASE_NEEDED 156
/** The passphrase has fewer than NEMB_MIN_PASSPHRASE_CHARACTERS characters after NFC, too few to
 * seal a key file with (NEMB_ERR_INVALID_ARGUMENT). */
#define NEMB_REASON_PASSPHRASE_TOO_SHORT 157
/** The passphrase is not valid UTF-8 (NEMB_ERR_INVALID_ARGUMENT), from nemb_passphrase_check and
 * from both openers, which check it after their other arguments and whether or not the data needs
 * a passphrase. */
#define NEMB_REASON_PASSPHRASE_NOT_UTF8 158
/** The key file holds a recipient key, not an identity, so it cannot sign
 * (NEMB_ERR_NOT_KEY_FILE). */
#define NEMB_REASON_RECIPIENT_KEY_FILE 159
/** @} */

/**
 * nemb_secret_key_open_detailed is nemb_secret_key_open with a failure detail: the same
 * arguments, checks, result codes and handle, and *out_detail (optional) says why a call failed,
 * with one of the key-file reasons above or NEMB_REASON_ARGUMENT or NEMB_REASON_INTERNAL_FAULT.
 *
 * @param data A key file, or a raw 32-byte identity seed; only read.
 * @param data_len At most NEMB_MAX_KEY_ARGUMENT_BYTES.
 * @param passphrase NUL-terminated UTF-8, or null.
 * @param[out] out_secret Receives the new handle; the caller releases it with
 *                        nemb_secret_key_free.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The key was opened.
 * @retval NEMB_ERR_INVALID_ARGUMENT As for nemb_secret_key_open: a passphrase that is not UTF-8
 *                                   (NEMB_REASON_PASSPHRASE_NOT_UTF8), any other argument
 *                                   (NEMB_REASON_ARGUMENT).
 * @retval NEMB_ERR_MALFORMED NEMB_REASON_NOT_KEY_FILE_OR_SEED, NEMB_REASON_KEY_FILE_DAMAGED or
 *                            NEMB_REASON_KEY_FILE_COSTS.
 * @retval NEMB_ERR_NOT_KEY_FILE NEMB_REASON_KEY_FILE_VERSION.
 * @retval NEMB_ERR_BAD_PASSPHRASE NEMB_REASON_PASSPHRASE_NEEDED or NEMB_REASON_WRONG_PASSPHRASE.
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_secret_key_open_detailed(const uint8_t* data, size_t data_len, const char* passphrase,
                              NembSecretKey** out_secret, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_passphrase_check says whether `passphrase` may seal a key file, by the rules that
 * nemb_secret_key_protect, nemb_identity_generate and nemb_key_file_change_passphrase apply: valid
 * UTF-8 of at least NEMB_MIN_PASSPHRASE_CHARACTERS characters once in NFC. It derives nothing and
 * costs microseconds, so a front end can refuse a new passphrase before it is typed a second time
 * or an Argon2id derivation starts.
 *
 * @param passphrase NUL-terminated string.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The passphrase may seal a key file.
 * @retval NEMB_ERR_INVALID_ARGUMENT `passphrase` is null (NEMB_REASON_ARGUMENT), not UTF-8
 *                                   (NEMB_REASON_PASSPHRASE_NOT_UTF8) or too short
 *                                   (NEMB_REASON_PASSPHRASE_TOO_SHORT).
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_passphrase_check(const char* passphrase,
                                                         NembDetail* out_detail) NEMB_NOEXCEPT;

/* ---- Encrypted objects ---- */

/**
 * nemb_encrypt encrypts `plaintext` (at most 1073741824 bytes; null allowed when the length is 0)
 * to `recipient_count` recipients (1 to 64), whose 1216-byte public keys lie back to back at
 * `recipients`, with an optional `file_name` and `label` (null: absent), and stores the container
 * in *out_container. The codes are decided in the order listed.
 *
 * @param plaintext The object's data; only read.
 * @param plaintext_len At most 1073741824.
 * @param recipients `recipient_count` public keys of 1216 bytes each, back to back; only read.
 * @param recipient_count 1 to 64.
 * @param file_name Optional NUL-terminated UTF-8 file name stored encrypted in the container
 *                  (1 to 255 bytes, portable: no control characters, none of < > : " / \ | ? *,
 *                  not ending in a space or a dot, not a reserved device name such as CON); null
 *                  for none.
 * @param label Optional NUL-terminated label of 1 to 255 printable ASCII characters, stored
 *              encrypted; null for none.
 * @param[out] out_container Receives the container; the caller releases it with
 *                           nemb_buffer_free.
 * @retval NEMB_OK The container was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A plaintext above the limit, a recipient count of 0 or above
 *                                   64, a null `out_container` or `recipients`, a null
 *                                   `plaintext` with a nonzero length, a recipient key that is not
 *                                   a sound X-Wing public key (an X25519 part of low order or not
 *                                   canonical, an ML-KEM part that fails the modulus check), or a
 *                                   `file_name` or `label` that is not UTF-8.
 * @retval NEMB_ERR_MALFORMED `file_name` is not a portable file name, or `label` is not 1 to 255
 *                            printable ASCII characters.
 * @retval NEMB_ERR_AUTHENTICATION The random source or an encapsulation failed.
 * @retval NEMB_ERR_TOO_LARGE The payload would need 2^32 chunks (not reachable within the limit).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_encrypt(const uint8_t* plaintext, size_t plaintext_len,
                                                const uint8_t* recipients, size_t recipient_count,
                                                const char* file_name, const char* label,
                                                NembBuffer* out_container) NEMB_NOEXCEPT;

/**
 * nemb_decrypt decrypts a container (at most 1075134496 bytes, the largest a writer produces for
 * the largest object; null allowed when the length is 0) with the recipient key `key`, which is
 * only read. On success *out_file_name and *out_label (each optional: null means not wanted)
 * receive the metadata's file name and label as UTF-8 without a NUL, or an empty buffer when the
 * container has none, and *out_plaintext the object's data. Any sender signature the container
 * carries is verified, and nothing about it is returned. On failure nothing decrypted is handed
 * out.
 *
 * @param container The container; only read.
 * @param container_len At most 1075134496.
 * @param key The recipient's secret key; only read.
 * @param[out] out_plaintext Receives the object's data; the caller releases it with
 *                           nemb_buffer_free, which wipes it.
 * @param[out] out_file_name Optional; receives the stored file name (empty if none). Released
 *                           with nemb_buffer_free.
 * @param[out] out_label Optional; receives the stored label (empty if none). Released with
 *                       nemb_buffer_free.
 * @retval NEMB_OK The whole container verified and was decrypted.
 * @retval NEMB_ERR_INVALID_ARGUMENT A container above the limit, a null `key` or `out_plaintext`,
 *                                   or a null `container` with a nonzero length.
 * @retval NEMB_ERR_NO_RECIPIENT No recipient entry opens with this key and authenticates the
 *                               header: the key is not a recipient, or the prefix, the header or
 *                               its MAC was changed (any such change shows up here).
 * @retval NEMB_ERR_AUTHENTICATION The metadata or a payload chunk fails to open: it was altered.
 * @retval NEMB_ERR_MALFORMED An input shorter than its header, a malformed prefix, header or
 *                            metadata, a truncated or extended payload, a bad chunk, or a sender
 *                            signature that is invalid, missing or not allowed.
 * @retval NEMB_ERR_TOO_LARGE The payload has 2^32 chunks (not reachable within the limit).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one key may serve concurrent calls.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_decrypt(const uint8_t* container, size_t container_len,
                                                const NembSecretKey* key, NembBuffer* out_plaintext,
                                                NembBuffer* out_file_name,
                                                NembBuffer* out_label) NEMB_NOEXCEPT;

/**
 * nemb_encrypt_signed is nemb_encrypt with a sender: it writes the same container, but signed by
 * `sender`, so that each recipient can learn and check who sent it (nemb_decrypt_verified,
 * nemb_decrypt_stream). The prefix's flags byte is 1 and the metadata, which only the recipients
 * can open, carries the sender's 1984-byte hybrid public key and a 3373-byte hybrid signature
 * under the context "NEMB/1.0 container" over a transcript of the container's prefix, recipient
 * entries, metadata and the SHA-256 and length of the plaintext. Encryption therefore reads the
 * plaintext twice (once to hash it). The signature is deterministic, so the container is as
 * random as nemb_encrypt's and no less. The container is larger than an unsigned one for the same
 * inputs by the signer entry, 5366 bytes (1 + 1 + 1 + (3 + 1984) + (3 + 3373): map key, array
 * head, algorithm, the key and the signature with their heads), plus 0 to 4 bytes where the
 * length heads of the sealed metadata and of the header record grow: 5368 bytes for one recipient
 * without file name and label. Every signed container of a plaintext of at most
 * NEMB_MAX_OBJECT_BYTES stays within NEMB_MAX_CONTAINER_BYTES. nemb_decrypt opens the container
 * too (and checks the signature, but does not say who made it).
 *
 * @param plaintext The object's data; only read.
 * @param plaintext_len At most NEMB_MAX_OBJECT_BYTES.
 * @param recipients `recipient_count` public keys of 1216 bytes each, back to back; only read.
 * @param recipient_count 1 to NEMB_MAX_RECIPIENTS.
 * @param file_name Optional file name, as for nemb_encrypt; null for none.
 * @param label Optional label, as for nemb_encrypt; null for none.
 * @param sender The signing identity that signs the container; required, only read.
 * @param[out] out_container Receives the container; the caller releases it with
 *                           nemb_buffer_free.
 * @retval NEMB_OK The signed container was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT As for nemb_encrypt, or a null `sender` (checked after the
 *                                   recipients).
 * @retval NEMB_ERR_MALFORMED `file_name` or `label` breaks its rules.
 * @retval NEMB_ERR_AUTHENTICATION The random source or an encapsulation failed.
 * @retval NEMB_ERR_TOO_LARGE The payload would need 2^32 chunks (not reachable within the limit).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one identity may serve concurrent calls.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_encrypt_signed(const uint8_t* plaintext, size_t plaintext_len, const uint8_t* recipients,
                    size_t recipient_count, const char* file_name, const char* label,
                    const NembSigningIdentity* sender, NembBuffer* out_container) NEMB_NOEXCEPT;

/**
 * nemb_decrypt_verified is nemb_decrypt that also tells who signed the container and can require
 * a particular sender. nemb_decrypt verifies a sender signature against whatever key the
 * container itself carries, so it does not authenticate the sender: any recipient of an object
 * (who holds its object key) can re-sign it with a key of their own. Pass the key you expect in
 * `expected_sender` (a device key from a verified identity log, say), or compare *out_sender
 * with the keys you trust.
 *
 * Everything nemb_decrypt does, in the same order, and then: with an `expected_sender`, the
 * container must be signed, and by exactly that key (its whole encoding is compared); this is
 * decided only after the signature has verified. On success *out_sender (optional) receives the
 * verified signer's 1984-byte key, or an empty buffer when the container is unsigned.
 *
 * @param container The container; only read.
 * @param container_len At most NEMB_MAX_CONTAINER_BYTES.
 * @param key The recipient's secret key; only read.
 * @param expected_sender Optional: the 1984-byte hybrid public key the container must be signed
 *                        by; null with length 0 accepts any sender or none.
 * @param expected_sender_len 0 or NEMB_HYBRID_PUBLIC_KEY_BYTES.
 * @param[out] out_plaintext Receives the object's data; released with nemb_buffer_free.
 * @param[out] out_file_name Optional; receives the stored file name (empty if none).
 * @param[out] out_label Optional; receives the stored label (empty if none).
 * @param[out] out_sender Optional; receives the verified signer's public key, empty when the
 *                        container is unsigned. Released with nemb_buffer_free.
 * @retval NEMB_OK The whole container verified, was decrypted, and its sender is acceptable.
 * @retval NEMB_ERR_INVALID_ARGUMENT As for nemb_decrypt, or an `expected_sender` of another length
 *                                   than 0 or 1984, or null with a nonzero length.
 * @retval NEMB_ERR_NOT_KEY_FILE `expected_sender` is not a valid hybrid public key.
 * @retval NEMB_ERR_NO_RECIPIENT As for nemb_decrypt.
 * @retval NEMB_ERR_AUTHENTICATION As for nemb_decrypt, or the container is unsigned or signed by
 *                                 another key than `expected_sender`.
 * @retval NEMB_ERR_MALFORMED As for nemb_decrypt: an invalid sender signature stays this code,
 *                            with an `expected_sender` too.
 * @retval NEMB_ERR_TOO_LARGE As for nemb_decrypt.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one key may serve concurrent calls.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_decrypt_verified(
    const uint8_t* container, size_t container_len, const NembSecretKey* key,
    const uint8_t* expected_sender, size_t expected_sender_len, NembBuffer* out_plaintext,
    NembBuffer* out_file_name, NembBuffer* out_label, NembBuffer* out_sender) NEMB_NOEXCEPT;

/**
 * @name Payload states of an inspected container
 * NembContainerInfo.payload_state, how far the chunk stream is well formed (nothing is opened).
 * @{
 */
/** Chunks up to a final chunk that ends the container. */
#define NEMB_PAYLOAD_COMPLETE 0
/** The container ends inside its outer header, its payload salt, a chunk head or a chunk. */
#define NEMB_PAYLOAD_CUT_SHORT 1
/** A chunk head breaks the chunk size rules, or bytes follow the final chunk. */
#define NEMB_PAYLOAD_MALFORMED 2
/** @} */

/**
 * NembContainerInfo describes a container as far as it can be read without a key.
 */
typedef struct NembContainerInfo {
  /** The prefix's version byte: 1 as written (format 1.0), 2 for format 0.5; other nonzero values
   * are read as format 1.0. */
  uint32_t version_byte;
  /** 1 when the container carries a sender signature (flags bit 0, or format 0.5), else 0. Who
   * signed is inside the encrypted metadata. */
  uint32_t is_signed;
  /** The number of recipient entries in the header, of every type (0 if the header is cut). */
  uint64_t recipient_count;
  /** The prefix and the outer header: 16 + the header length the prefix announces. */
  uint64_t header_len;
  /** Everything after the outer header: the payload salt and the chunks. */
  uint64_t payload_len;
  /** The chunks whose heads and lengths are well formed. */
  uint64_t chunk_count;
  /** The plaintext length those chunks announce (the object's size when the payload is complete).
   */
  uint64_t plaintext_len;
  /** NEMB_PAYLOAD_COMPLETE, NEMB_PAYLOAD_CUT_SHORT or NEMB_PAYLOAD_MALFORMED. */
  uint32_t payload_state;
} NembContainerInfo;

/**
 * nemb_inspect_container reads a container without a key and describes it in *out_info: its
 * format, whether it is signed, its recipients, sizes and chunks. It decodes the prefix and the
 * header strictly and walks the chunk heads, but opens and authenticates nothing, so a container
 * it describes may still fail to decrypt (for example after a change to its header or a chunk);
 * and it learns nothing secret. A container cut short inside its header is described from its
 * prefix, with NEMB_PAYLOAD_CUT_SHORT. For a container in a file, nemb_inspect_container_at
 * reads only what the description needs.
 *
 * @param container The container bytes; only read.
 * @param container_len At most NEMB_MAX_STREAM_CONTAINER_BYTES.
 * @param[out] out_info Receives the description.
 * @retval NEMB_OK The container was described.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer or a size limit.
 * @retval NEMB_ERR_MALFORMED Not a container: fewer than 16 bytes, a wrong prefix, or a header that
 *                            does not decode.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_inspect_container(
    const uint8_t* container, size_t container_len, NembContainerInfo* out_info) NEMB_NOEXCEPT;

/* ---- Streamed objects ---- */

/*
 * The stream exports encrypt and decrypt objects of any size (up to 2^48 bytes) in constant
 * memory: data moves through callbacks of the caller's. The containers are the same bytes the
 * whole-buffer exports write, and every container opens with every decryption export (within its
 * size limit). A callback reports failure by returning a nonzero value, and the export then stops;
 * the callback's own value is not passed on (keep what you need in its context). Callbacks run on
 * the calling thread, only during the call; the library keeps no callback or context after it
 * returns. A callback may call other exports, but must not touch the stream the call is working on
 * (its buffers and contexts) otherwise than as its role says.
 */

/**
 * NembReadCallback reads up to `capacity` bytes of input into `buf` and sets *got to the number
 * read; *got = 0 means the end of the input (it is then not called again, unless rewound). It may
 * return fewer bytes than asked for before the end. Returns 0 on success, nonzero on failure (a
 * *got above `capacity` counts as a failure too).
 */
typedef int32_t (*NembReadCallback)(void* ctx, uint8_t* buf, size_t capacity, size_t* got);

/** NembWriteCallback takes all `len` bytes at `data`; returns 0 on success, nonzero on failure. */
typedef int32_t (*NembWriteCallback)(void* ctx, const uint8_t* data, size_t len);

/**
 * NembRewindCallback restarts the input at its first byte, so that the next read returns the same
 * bytes again; returns 0 on success, nonzero if the input cannot go back.
 */
typedef int32_t (*NembRewindCallback)(void* ctx);

/**
 * NembReadAtCallback reads input at a position, as pread does: up to `capacity` bytes from byte
 * `offset` of the input into `buf`, setting *got to the number read. It may return fewer bytes
 * than asked for; the library then asks for the rest. The library asks only for bytes below the
 * length the caller announced, in any order, so *got = 0 means that the input ended before that
 * length. Returns 0 on success, nonzero on failure; a *got of 0, or above `capacity`, counts as a
 * failure too.
 */
typedef int32_t (*NembReadAtCallback)(void* ctx, uint64_t offset, uint8_t* buf, size_t capacity,
                                      size_t* got);

/**
 * nemb_encrypt_stream encrypts the plaintext that `read` gives to the recipients, with an
 * optional file name and label and an optional sender, and hands the container to `write` in
 * pieces (the header, then one 64 KiB chunk after another). The container is byte for byte the
 * one nemb_encrypt (no sender) or nemb_encrypt_signed (a sender) writes for the same plaintext.
 *
 * `plaintext_len` is the plaintext's length when the caller knows it (a regular file): the input
 * must then give exactly that many bytes. NEMB_LENGTH_UNKNOWN reads the input to its end (a pipe).
 * Any length up to NEMB_MAX_STREAM_PLAINTEXT_BYTES is accepted.
 *
 * Without a sender the input is read once. With one, the signature sits in the header, before the
 * payload, and covers the plaintext's SHA-256: the input is read to its end, rewound with
 * `rewind` (required then), and read again; the second reading must give the same bytes. A caller
 * whose input cannot go back (a pipe) copies it to a private temporary file first.
 *
 * Nothing is written before every argument has been checked. After a failure, whatever was
 * written is not a valid container (its final chunk is never written then) and must be discarded.
 * Memory stays constant whatever the size: the header and two chunks.
 *
 * @param read The input's read callback; required.
 * @param rewind The input's rewind callback; required with a `sender`, otherwise unused (may be
 *               null).
 * @param input_ctx Passed to `read` and `rewind`.
 * @param plaintext_len The plaintext's length, or NEMB_LENGTH_UNKNOWN.
 * @param recipients `recipient_count` public keys of 1216 bytes each, back to back; only read.
 * @param recipient_count 1 to NEMB_MAX_RECIPIENTS.
 * @param file_name Optional file name, as for nemb_encrypt; null for none.
 * @param label Optional label, as for nemb_encrypt; null for none.
 * @param sender Optional signing identity that signs the container; null for an unsigned one.
 * @param write The output's write callback; required.
 * @param output_ctx Passed to `write`.
 * @retval NEMB_OK The whole container was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT As for nemb_encrypt; a null `read` or `write`; a `sender`
 *                                   without `rewind`; an input longer or shorter than
 *                                   `plaintext_len` (once the difference shows), or different on
 *                                   its second reading.
 * @retval NEMB_ERR_MALFORMED `file_name` or `label` breaks its rules.
 * @retval NEMB_ERR_AUTHENTICATION The random source or an encapsulation failed.
 * @retval NEMB_ERR_TOO_LARGE The plaintext is longer than NEMB_MAX_STREAM_PLAINTEXT_BYTES: a
 *                            larger `plaintext_len` before anything is read, a longer input of
 *                            unknown length once the limit is passed.
 * @retval NEMB_ERR_INTERNAL A callback failed (returned nonzero).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one identity may serve concurrent calls.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_encrypt_stream(
    NembReadCallback read, NembRewindCallback rewind, void* input_ctx, uint64_t plaintext_len,
    const uint8_t* recipients, size_t recipient_count, const char* file_name, const char* label,
    const NembSigningIdentity* sender, NembWriteCallback write, void* output_ctx) NEMB_NOEXCEPT;

/**
 * nemb_decrypt_stream decrypts the container that `read` gives with the recipient key `key` and
 * hands the plaintext to `write`, with the checks and order of nemb_decrypt_verified: the optional
 * `expected_sender` and the out-parameters are the same. There is no size limit.
 *
 * The header is read and authenticated first; then each 64 KiB chunk of plaintext goes to `write`
 * as soon as that chunk has authenticated, except the final chunk, which is written only once the
 * end of the input, the sender signature and the expected sender have passed. If the header
 * already shows that the container cannot pass (a sender signature that is missing, misplaced or
 * not allowed, or a container not signed by `expected_sender`), nothing is written at all.
 * Truncation of the stream, a change to a later chunk and the sender signature can only be found
 * at the end, so when the call fails, plaintext written before the failure is incomplete or
 * unauthenticated and the caller MUST discard it (write to a temporary file and keep it only on
 * NEMB_OK). When no partial output may ever exist, use nemb_decrypt_verified.
 *
 * Memory stays constant whatever the size: the header (at most 1 MiB), one chunk and the key.
 *
 * @param read The input's read callback; required.
 * @param input_ctx Passed to `read`.
 * @param key The recipient's secret key; only read.
 * @param expected_sender Optional expected sender, as for nemb_decrypt_verified.
 * @param expected_sender_len 0 or NEMB_HYBRID_PUBLIC_KEY_BYTES.
 * @param write The output's write callback; required.
 * @param output_ctx Passed to `write`.
 * @param[out] out_file_name Optional; receives the stored file name (empty if none).
 * @param[out] out_label Optional; receives the stored label (empty if none).
 * @param[out] out_sender Optional; receives the verified signer's public key, empty when the
 *                        container is unsigned.
 * @retval NEMB_OK The whole container verified and all its plaintext was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null `read`, `key` or `write`, or a bad `expected_sender`
 *                                   length.
 * @retval NEMB_ERR_NOT_KEY_FILE `expected_sender` is not a valid hybrid public key.
 * @retval NEMB_ERR_NO_RECIPIENT As for nemb_decrypt.
 * @retval NEMB_ERR_AUTHENTICATION As for nemb_decrypt_verified.
 * @retval NEMB_ERR_MALFORMED As for nemb_decrypt.
 * @retval NEMB_ERR_TOO_LARGE The payload has 2^32 chunks without a final one.
 * @retval NEMB_ERR_INTERNAL A callback failed (returned nonzero).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one key may serve concurrent calls.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_decrypt_stream(NembReadCallback read, void* input_ctx, const NembSecretKey* key,
                    const uint8_t* expected_sender, size_t expected_sender_len,
                    NembWriteCallback write, void* output_ctx, NembBuffer* out_file_name,
                    NembBuffer* out_label, NembBuffer* out_sender) NEMB_NOEXCEPT;

/**
 * @name Failure reasons of encrypted objects (NembDetail.reason)
 * The reasons that the detailed encryption and decryption exports give, each with the result code
 * it comes with; where a reason names a chunk, the position is the chunk's index, counted from 0
 * (a chunk of 65536 bytes of plaintext starts at 65536 times its index). The reasons that name a
 * position are NEMB_REASON_CUT_SHORT, NEMB_REASON_BAD_CHUNK, NEMB_REASON_CHUNK_CHANGED,
 * NEMB_REASON_TRAILING_DATA, NEMB_REASON_RECIPIENT_KEY_REFUSED and NEMB_REASON_RECIPIENT_COUNT.
 * Besides these the exports give NEMB_REASON_ARGUMENT, NEMB_REASON_RANDOM_FAILED (with
 * NEMB_ERR_AUTHENTICATION), NEMB_REASON_READ_FAILED, NEMB_REASON_WRITE_FAILED and
 * NEMB_REASON_REWIND_FAILED (a callback of the caller's failed, NEMB_ERR_INTERNAL) and
 * NEMB_REASON_INTERNAL_FAULT.
 * @{
 */
/** The input does not begin with a container prefix: wrong magic, reserved or fixed byte, flags,
 * or header length (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_NOT_A_CONTAINER 200
/** The container ends inside its prefix or its header (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_HEADER_CUT_SHORT 201
/** The container's header does not decode strictly, or uses what its format does not allow
 * (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_HEADER_MALFORMED 202
/** No recipient entry opens with this key and authenticates the header: the key is not a
 * recipient, or the prefix, header or header MAC was changed (NEMB_ERR_NO_RECIPIENT). */
#define NEMB_REASON_NO_RECIPIENT 203
/** The encrypted metadata does not authenticate: it was changed (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_METADATA_CHANGED 204
/** The metadata authenticated but does not decode strictly, or uses what its format does not
 * allow (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_METADATA_MALFORMED 205
/** The container is cut short after its header: inside its payload salt or a chunk, or right
 * after a chunk that is not the final one (NEMB_ERR_MALFORMED). The position is the number of
 * whole chunks before the cut. */
#define NEMB_REASON_CUT_SHORT 206
/** A chunk's kind or length breaks the chunk rules (NEMB_ERR_MALFORMED); the position is the
 * chunk's index. */
#define NEMB_REASON_BAD_CHUNK 207
/** A chunk does not authenticate: it was changed, moved, replaced or relabelled as final
 * (NEMB_ERR_AUTHENTICATION); the position is the chunk's index. */
#define NEMB_REASON_CHUNK_CHANGED 208
/** Bytes follow the final chunk (NEMB_ERR_MALFORMED); the position is the final chunk's index.
 */
#define NEMB_REASON_TRAILING_DATA 209
/** The payload needs more than 2^32 chunks, more than NEMB_MAX_STREAM_PLAINTEXT_BYTES
 * (NEMB_ERR_TOO_LARGE). */
#define NEMB_REASON_TOO_MANY_CHUNKS 210
/** The sender signature does not verify, or its key does not parse (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_SENDER_SIGNATURE_INVALID 211
/** The container carries a sender signature both in its header and in its metadata
 * (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_SENDER_SIGNATURE_TWICE 212
/** The container carries a sender signature but is not marked as signed (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_SENDER_SIGNATURE_UNEXPECTED 213
/** The container is marked as signed but carries no sender signature (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_SENDER_SIGNATURE_MISSING 214
/** The container verified and is signed, but by another key than the one `expected_sender`
 * names, by its key or its device id (NEMB_ERR_AUTHENTICATION); the detailed decryptions give
 * the signer's key out in *out_sender. */
#define NEMB_REASON_SENDER_MISMATCH 215
/** The container verified but is not signed, and `expected_sender` was given
 * (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_NOT_SIGNED 216
/** The input gave more or fewer bytes than `plaintext_len` (NEMB_ERR_INVALID_ARGUMENT). */
#define NEMB_REASON_LENGTH_MISMATCH 217
/** `file_name` is not a portable file name (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_FILE_NAME_REFUSED 219
/** `label` is not 1 to 255 printable ASCII characters (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_LABEL_REFUSED 220
/** A recipient public key is not a sound X-Wing public key: an X25519 part of low order or not
 * canonical, or an ML-KEM part that fails the modulus check (NEMB_ERR_INVALID_ARGUMENT); the
 * position is the key's index in `recipients`, counted from 0. */
#define NEMB_REASON_RECIPIENT_KEY_REFUSED 221
/** Asked to encrypt to fewer than 1 or more than NEMB_MAX_RECIPIENTS recipients; the position is
 * the `recipient_count` given (NEMB_ERR_INVALID_ARGUMENT, the code of nemb_encrypt): an argument
 * error of its own, decided after the plaintext's size limit and before any other argument. */
#define NEMB_REASON_RECIPIENT_COUNT 222
/** Sealing the object key to a recipient failed (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_WRAP_FAILED 223
/** `expected_sender` is 1984 bytes long but not a signature public key (NEMB_ERR_NOT_KEY_FILE). */
#define NEMB_REASON_EXPECTED_SENDER_KEY 224
/** @} */

/**
 * nemb_encrypt_detailed is nemb_encrypt, or nemb_encrypt_signed when `sender` is not null, with a
 * failure detail: the same checks in the same order, the same result codes and the same container,
 * and *out_detail (optional) says why a call failed: which recipient key was refused
 * (NEMB_REASON_RECIPIENT_KEY_REFUSED with its index), whether the file name or the label broke its
 * rules, or an object reason above.
 *
 * @param plaintext The object's data; only read.
 * @param plaintext_len At most NEMB_MAX_OBJECT_BYTES.
 * @param recipients `recipient_count` public keys of 1216 bytes each, back to back; only read.
 * @param recipient_count 1 to NEMB_MAX_RECIPIENTS.
 * @param file_name Optional file name, as for nemb_encrypt; null for none.
 * @param label Optional label, as for nemb_encrypt; null for none.
 * @param sender Optional signing identity that signs the container; null for an unsigned one.
 * @param[out] out_container Receives the container; the caller releases it with
 *                           nemb_buffer_free.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The container was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT NEMB_REASON_ARGUMENT, NEMB_REASON_RECIPIENT_COUNT or
 *                                   NEMB_REASON_RECIPIENT_KEY_REFUSED.
 * @retval NEMB_ERR_MALFORMED NEMB_REASON_FILE_NAME_REFUSED or NEMB_REASON_LABEL_REFUSED.
 * @retval NEMB_ERR_AUTHENTICATION NEMB_REASON_RANDOM_FAILED or NEMB_REASON_WRAP_FAILED.
 * @retval NEMB_ERR_TOO_LARGE NEMB_REASON_TOO_MANY_CHUNKS (not reachable within the limit).
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread; one identity may serve concurrent calls.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_encrypt_detailed(const uint8_t* plaintext, size_t plaintext_len, const uint8_t* recipients,
                      size_t recipient_count, const char* file_name, const char* label,
                      const NembSigningIdentity* sender, NembBuffer* out_container,
                      NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_decrypt_detailed is nemb_decrypt_verified with a failure detail: the same checks in the
 * same order, the same result codes and outputs, and *out_detail (optional) says why a call failed
 * and, for a damaged payload, at which chunk. The expected sender may also be given by its 32-byte
 * device id, SHA-256("NEMB/0.6 device id" || key), the digest whose text
 * nemb_public_key_fingerprint gives for a signature public key (its signing fingerprint): the
 * container's signer is then compared by its device id, with the same outcomes as for its key,
 * so a caller that knows only the fingerprint reads the container once. With
 * NEMB_REASON_SENDER_MISMATCH or
 * NEMB_REASON_NOT_SIGNED, and only then, a failed call also writes *out_sender (when not null):
 * the container verified in full, so the key it received is the container's verified signer
 * (empty when it is unsigned), to name in a refusal; *out_plaintext and the metadata stay
 * untouched.
 *
 * @param container The container; only read.
 * @param container_len At most NEMB_MAX_CONTAINER_BYTES.
 * @param key The recipient's secret key; only read.
 * @param expected_sender Optional: the sender the container must be signed by, as its 1984-byte
 *                        signature public key (as for nemb_decrypt_verified) or as its 32-byte
 *                        device id.
 * @param expected_sender_len 0, NEMB_HASH_BYTES (a device id) or NEMB_HYBRID_PUBLIC_KEY_BYTES.
 * @param[out] out_plaintext Receives the object's data; released with nemb_buffer_free.
 * @param[out] out_file_name Optional; receives the stored file name (empty if none).
 * @param[out] out_label Optional; receives the stored label (empty if none).
 * @param[out] out_sender Optional; receives the verified signer's public key (empty when the
 *                        container is unsigned), on success and on a sender refusal.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The whole container verified, was decrypted, and its sender is acceptable.
 * @retval NEMB_ERR_INVALID_ARGUMENT NEMB_REASON_ARGUMENT.
 * @retval NEMB_ERR_NOT_KEY_FILE NEMB_REASON_EXPECTED_SENDER_KEY.
 * @retval NEMB_ERR_NO_RECIPIENT NEMB_REASON_NO_RECIPIENT.
 * @retval NEMB_ERR_AUTHENTICATION NEMB_REASON_METADATA_CHANGED, NEMB_REASON_CHUNK_CHANGED,
 *                                 NEMB_REASON_SENDER_MISMATCH or NEMB_REASON_NOT_SIGNED.
 * @retval NEMB_ERR_MALFORMED A reason of the container's layout, metadata or sender signature.
 * @retval NEMB_ERR_TOO_LARGE NEMB_REASON_TOO_MANY_CHUNKS.
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread; one key may serve concurrent calls.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_decrypt_detailed(const uint8_t* container, size_t container_len, const NembSecretKey* key,
                      const uint8_t* expected_sender, size_t expected_sender_len,
                      NembBuffer* out_plaintext, NembBuffer* out_file_name, NembBuffer* out_label,
                      NembBuffer* out_sender, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_encrypt_stream_detailed is nemb_encrypt_stream with a failure detail: the same arguments,
 * checks, result codes and output, and *out_detail (optional) says why a call failed. A callback
 * that failed is told apart from the library: NEMB_REASON_READ_FAILED, NEMB_REASON_WRITE_FAILED
 * or NEMB_REASON_REWIND_FAILED name the callback; an input that did not give `plaintext_len`
 * bytes is NEMB_REASON_LENGTH_MISMATCH, and one that changed between the two readings of a signed
 * encryption NEMB_REASON_INPUT_CHANGED.
 *
 * @param read The input's read callback; required.
 * @param rewind The input's rewind callback; required with a `sender`.
 * @param input_ctx Passed to `read` and `rewind`.
 * @param plaintext_len The plaintext's length, or NEMB_LENGTH_UNKNOWN.
 * @param recipients `recipient_count` public keys of 1216 bytes each, back to back; only read.
 * @param recipient_count 1 to NEMB_MAX_RECIPIENTS.
 * @param file_name Optional file name, as for nemb_encrypt; null for none.
 * @param label Optional label, as for nemb_encrypt; null for none.
 * @param sender Optional signing identity that signs the container; null for an unsigned one.
 * @param write The output's write callback; required.
 * @param output_ctx Passed to `write`.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The whole container was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT NEMB_REASON_ARGUMENT, NEMB_REASON_RECIPIENT_COUNT,
 *                                   NEMB_REASON_RECIPIENT_KEY_REFUSED, NEMB_REASON_LENGTH_MISMATCH
 *                                   or NEMB_REASON_INPUT_CHANGED.
 * @retval NEMB_ERR_MALFORMED NEMB_REASON_FILE_NAME_REFUSED or NEMB_REASON_LABEL_REFUSED.
 * @retval NEMB_ERR_AUTHENTICATION NEMB_REASON_RANDOM_FAILED or NEMB_REASON_WRAP_FAILED.
 * @retval NEMB_ERR_TOO_LARGE NEMB_REASON_TOO_MANY_CHUNKS.
 * @retval NEMB_ERR_INTERNAL NEMB_REASON_READ_FAILED, NEMB_REASON_WRITE_FAILED or
 *                           NEMB_REASON_REWIND_FAILED.
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread; one identity may serve concurrent calls.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_encrypt_stream_detailed(
    NembReadCallback read, NembRewindCallback rewind, void* input_ctx, uint64_t plaintext_len,
    const uint8_t* recipients, size_t recipient_count, const char* file_name, const char* label,
    const NembSigningIdentity* sender, NembWriteCallback write, void* output_ctx,
    NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_decrypt_stream_detailed is nemb_decrypt_stream with a failure detail: the same arguments,
 * checks, result codes and output, and *out_detail (optional) says why a call failed, at which
 * chunk for a damaged payload, and whether a callback failed (NEMB_REASON_READ_FAILED,
 * NEMB_REASON_WRITE_FAILED). As with nemb_decrypt_detailed, the expected sender may also be given
 * by its 32-byte device id, compared before the final chunk is written exactly as a key is (a
 * container whose header shows another signer, or none, gives out nothing at all), and
 * NEMB_REASON_SENDER_MISMATCH and NEMB_REASON_NOT_SIGNED also write *out_sender (when not null)
 * with the container's verified signer (empty when unsigned); nothing was written to `write`
 * then.
 *
 * @param read The input's read callback; required.
 * @param input_ctx Passed to `read`.
 * @param key The recipient's secret key; only read.
 * @param expected_sender Optional expected sender, its key or its device id, as for
 *                        nemb_decrypt_detailed.
 * @param expected_sender_len 0, NEMB_HASH_BYTES (a device id) or NEMB_HYBRID_PUBLIC_KEY_BYTES.
 * @param write The output's write callback; required.
 * @param output_ctx Passed to `write`.
 * @param[out] out_file_name Optional; receives the stored file name (empty if none).
 * @param[out] out_label Optional; receives the stored label (empty if none).
 * @param[out] out_sender Optional; receives the verified signer's public key (empty when the
 *                        container is unsigned), on success and on a sender refusal.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The whole container verified and all its plaintext was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT NEMB_REASON_ARGUMENT.
 * @retval NEMB_ERR_NOT_KEY_FILE NEMB_REASON_EXPECTED_SENDER_KEY.
 * @retval NEMB_ERR_NO_RECIPIENT NEMB_REASON_NO_RECIPIENT.
 * @retval NEMB_ERR_AUTHENTICATION As for nemb_decrypt_detailed.
 * @retval NEMB_ERR_MALFORMED As for nemb_decrypt_detailed.
 * @retval NEMB_ERR_TOO_LARGE NEMB_REASON_TOO_MANY_CHUNKS.
 * @retval NEMB_ERR_INTERNAL NEMB_REASON_READ_FAILED or NEMB_REASON_WRITE_FAILED.
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread; one key may serve concurrent calls.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_decrypt_stream_detailed(
    NembReadCallback read, void* input_ctx, const NembSecretKey* key,
    const uint8_t* expected_sender, size_t expected_sender_len, NembWriteCallback write,
    void* output_ctx, NembBuffer* out_file_name, NembBuffer* out_label, NembBuffer* out_sender,
    NembDetail* out_detail) NEMB_NOEXCEPT;

/* ---- Containers inspected in place ---- */

/**
 * nemb_inspect_container_at is nemb_inspect_container for a container that the caller reads at
 * the offsets asked for (a file, with pread): it gives the same result code and the same
 * description as nemb_inspect_container gives for the `container_len` bytes that `read_at` gives.
 * It reads only the prefix, the header (at most 16 + 1048576 bytes) and the 5-byte head of each
 * chunk, passing over the chunks' sealed bytes, and holds no more than the header at a time, so a
 * container of any size is described in constant memory and without a mapping of the file, which
 * would end the process if the file shrank meanwhile. `read_at` is called only during the call,
 * on the calling thread; the library keeps neither it nor `ctx` afterwards.
 *
 * @param read_at The input's positioned read callback; required.
 * @param ctx Passed to `read_at`.
 * @param container_len The container's length in bytes, at most NEMB_MAX_STREAM_CONTAINER_BYTES.
 * @param[out] out_info Receives the description; untouched on failure.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The container was described (NEMB_REASON_NONE).
 * @retval NEMB_ERR_INVALID_ARGUMENT A null `read_at` or `out_info`, or a `container_len` above the
 *                                   limit (NEMB_REASON_ARGUMENT); nothing is read.
 * @retval NEMB_ERR_MALFORMED Not a container, as for nemb_inspect_container: fewer than 16 bytes
 *                            (NEMB_REASON_HEADER_CUT_SHORT), a wrong prefix
 *                            (NEMB_REASON_NOT_A_CONTAINER), or a header that does not decode
 *                            (NEMB_REASON_HEADER_MALFORMED).
 * @retval NEMB_ERR_INTERNAL `read_at` failed, or the input ended before `container_len`
 *                           (NEMB_REASON_READ_FAILED).
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_inspect_container_at(NembReadAtCallback read_at, void* ctx,
                                                             uint64_t container_len,
                                                             NembContainerInfo* out_info,
                                                             NembDetail* out_detail) NEMB_NOEXCEPT;

/* ---- Transparency logs ---- */

/**
 * nemb_transparency_verify_inclusion checks a Merkle inclusion proof of an RFC 9162 (RFC 6962)
 * SHA-256 tree: that the 32-byte `leaf_hash` is the leaf at `leaf_index` in the tree of
 * `tree_size` leaves whose root is the 32-byte `root`. The leaf hash is taken as given; the
 * function never hashes leaf data. `proof` is the concatenation of the proof hashes from the leaf
 * upwards: a multiple of 32 bytes, at most 2048 (64 hashes); it may be null when `proof_len` is 0.
 *
 * @param leaf_hash The leaf hash, SHA-256(0x00 || entry).
 * @param leaf_hash_len Must be 32.
 * @param leaf_index The leaf's index, from 0.
 * @param tree_size The number of leaves of the tree, as a verified checkpoint gives it.
 * @param proof The proof hashes, back to back.
 * @param proof_len A multiple of 32, at most 2048.
 * @param root The tree's root hash.
 * @param root_len Must be 32.
 * @retval NEMB_OK The proof verifies.
 * @retval NEMB_ERR_INVALID_ARGUMENT Before any hashing: a null hash pointer, a hash length other
 *                                   than 32, a proof length above 2048 or not a multiple of 32, or
 *                                   a null proof with a nonzero length.
 * @retval NEMB_ERR_AUTHENTICATION The proof does not verify; so does every index at or beyond the
 *                                 tree size, and a tree size of 0.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_transparency_verify_inclusion(
    const uint8_t* leaf_hash, size_t leaf_hash_len, uint64_t leaf_index, uint64_t tree_size,
    const uint8_t* proof, size_t proof_len, const uint8_t* root, size_t root_len) NEMB_NOEXCEPT;

/**
 * nemb_transparency_verify_inclusion_detailed is nemb_transparency_verify_inclusion with a failure
 * detail: the same arguments, checks and result codes, and *out_detail (optional) says why a
 * proof was refused: an index at or beyond the tree size (NEMB_REASON_PROOF_INDEX, its position
 * the index), or a proof that does not lead to `root` (NEMB_REASON_PROOF_MISMATCH).
 *
 * @param leaf_hash The leaf hash, SHA-256(0x00 || entry).
 * @param leaf_hash_len Must be 32.
 * @param leaf_index The leaf's index, from 0.
 * @param tree_size The number of leaves of the tree.
 * @param proof The proof hashes, back to back.
 * @param proof_len A multiple of 32, at most 2048.
 * @param root The tree's root hash.
 * @param root_len Must be 32.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The proof verifies (NEMB_REASON_NONE).
 * @retval NEMB_ERR_INVALID_ARGUMENT As for nemb_transparency_verify_inclusion
 *                                   (NEMB_REASON_ARGUMENT).
 * @retval NEMB_ERR_AUTHENTICATION NEMB_REASON_PROOF_INDEX or NEMB_REASON_PROOF_MISMATCH.
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_transparency_verify_inclusion_detailed(
    const uint8_t* leaf_hash, size_t leaf_hash_len, uint64_t leaf_index, uint64_t tree_size,
    const uint8_t* proof, size_t proof_len, const uint8_t* root, size_t root_len,
    NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_transparency_verify_consistency checks a Merkle consistency proof: that the tree of
 * `old_size` leaves with the 32-byte root `old_root` is a prefix of the tree of `new_size` leaves
 * with the 32-byte root `new_root`. `proof` is as for nemb_transparency_verify_inclusion. Equal
 * sizes verify with an empty proof and equal roots. A proof is limited to 64 hashes, so a
 * consistency proof that needs 65 (possible only between tree sizes above 2^63) is refused.
 *
 * @param old_size The size of the older tree.
 * @param new_size The size of the newer tree.
 * @param proof The proof hashes, back to back.
 * @param proof_len A multiple of 32, at most 2048.
 * @param old_root The older tree's root hash.
 * @param old_root_len Must be 32.
 * @param new_root The newer tree's root hash.
 * @param new_root_len Must be 32.
 * @retval NEMB_OK The proof verifies.
 * @retval NEMB_ERR_INVALID_ARGUMENT Before any hashing: the argument errors listed for
 *                                   nemb_transparency_verify_inclusion.
 * @retval NEMB_ERR_AUTHENTICATION The proof does not verify; so does every old size of 0 or above
 *                                 the new size, and a proof that would need 65 hashes.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_transparency_verify_consistency(uint64_t old_size, uint64_t new_size, const uint8_t* proof,
                                     size_t proof_len, const uint8_t* old_root, size_t old_root_len,
                                     const uint8_t* new_root, size_t new_root_len) NEMB_NOEXCEPT;

/**
 * nemb_transparency_verify_consistency_detailed is nemb_transparency_verify_consistency with a
 * failure detail: the same arguments, checks and result codes, and *out_detail (optional) says
 * why a proof was refused: an old size of 0 or above the new size (NEMB_REASON_PROOF_SIZES), or a
 * proof that does not lead to both roots (NEMB_REASON_PROOF_MISMATCH, also for a proof that would
 * need 65 hashes).
 *
 * @param old_size The size of the older tree.
 * @param new_size The size of the newer tree.
 * @param proof The proof hashes, back to back.
 * @param proof_len A multiple of 32, at most 2048.
 * @param old_root The older tree's root hash.
 * @param old_root_len Must be 32.
 * @param new_root The newer tree's root hash.
 * @param new_root_len Must be 32.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The proof verifies (NEMB_REASON_NONE).
 * @retval NEMB_ERR_INVALID_ARGUMENT As for nemb_transparency_verify_consistency
 *                                   (NEMB_REASON_ARGUMENT).
 * @retval NEMB_ERR_AUTHENTICATION NEMB_REASON_PROOF_SIZES or NEMB_REASON_PROOF_MISMATCH.
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_transparency_verify_consistency_detailed(
    uint64_t old_size, uint64_t new_size, const uint8_t* proof, size_t proof_len,
    const uint8_t* old_root, size_t old_root_len, const uint8_t* new_root, size_t new_root_len,
    NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_checkpoint_verify checks a transparency log's signed checkpoint text and returns its tree
 * head. The text must be in its one canonical form: the origin line, the tree size in plain
 * decimal, the padded Base64 of the 32-byte root hash, a blank line, then 1 to 32 signature lines
 * "<em dash> <key name> <Base64 of key ID || signature>", at most 196608 bytes, each line ended by
 * LF. The origin must equal `key_name`, and every signature line by `key_name` with the key ID of
 * `public_key` (the log's 1984-byte hybrid public key) must be a valid hybrid signature of the
 * body; at least one such line is needed. Other lines are skipped. On success *out_tree_size
 * receives the tree size and *out_root a new 32-byte buffer with the root hash. The codes are
 * decided in the order listed: the whole form is checked before any signature.
 *
 * @param text The checkpoint text; only read.
 * @param text_len At most 196608.
 * @param key_name NUL-terminated name of the log, which the checkpoint's origin must equal.
 * @param public_key The log's 1984-byte hybrid public key.
 * @param public_key_len At most 4096; a valid key has 1984.
 * @param[out] out_tree_size Receives the tree size.
 * @param[out] out_root Receives the 32-byte root hash; the caller releases it with
 *                      nemb_buffer_free.
 * @retval NEMB_OK The checkpoint verified.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null `key_name`, `out_tree_size` or `out_root`, a public key
 *                                   above 4096 bytes, a text above 196608 bytes, a null pointer
 *                                   with a nonzero length, or a `key_name` that is not UTF-8.
 * @retval NEMB_ERR_NOT_KEY_FILE The public key is not a valid 1984-byte hybrid public key (an
 *                               empty one included).
 * @retval NEMB_ERR_MALFORMED The text breaks a rule of its canonical form.
 * @retval NEMB_ERR_AUTHENTICATION The origin differs from `key_name`, no line is by the expected
 *                                 key, or a line by it does not verify.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_checkpoint_verify(
    const uint8_t* text, size_t text_len, const char* key_name, const uint8_t* public_key,
    size_t public_key_len, uint64_t* out_tree_size, NembBuffer* out_root) NEMB_NOEXCEPT;

/**
 * nemb_checkpoint_verify_detailed is nemb_checkpoint_verify with a failure detail: the same
 * arguments, checks, order, result codes and outputs, and *out_detail (optional) says why a
 * checkpoint was refused: a log key that does not parse (NEMB_REASON_LOG_KEY), a text that breaks
 * its canonical form (NEMB_REASON_CHECKPOINT_MALFORMED), an origin that is not `key_name`
 * (NEMB_REASON_CHECKPOINT_ORIGIN), no signature line by the log's key
 * (NEMB_REASON_CHECKPOINT_UNSIGNED), or a line by it that does not verify
 * (NEMB_REASON_CHECKPOINT_SIGNATURE).
 *
 * @param text The checkpoint text; only read.
 * @param text_len At most NEMB_MAX_CHECKPOINT_BYTES.
 * @param key_name NUL-terminated name of the log, which the checkpoint's origin must equal.
 * @param public_key The log's 1984-byte hybrid public key.
 * @param public_key_len At most NEMB_MAX_KEY_ARGUMENT_BYTES; a valid key has 1984.
 * @param[out] out_tree_size Receives the tree size.
 * @param[out] out_root Receives the 32-byte root hash; the caller releases it with
 *                      nemb_buffer_free.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The checkpoint verified (NEMB_REASON_NONE).
 * @retval NEMB_ERR_INVALID_ARGUMENT As for nemb_checkpoint_verify (NEMB_REASON_ARGUMENT).
 * @retval NEMB_ERR_NOT_KEY_FILE NEMB_REASON_LOG_KEY.
 * @retval NEMB_ERR_MALFORMED NEMB_REASON_CHECKPOINT_MALFORMED.
 * @retval NEMB_ERR_AUTHENTICATION NEMB_REASON_CHECKPOINT_ORIGIN, NEMB_REASON_CHECKPOINT_UNSIGNED or
 *                                 NEMB_REASON_CHECKPOINT_SIGNATURE.
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_checkpoint_verify_detailed(
    const uint8_t* text, size_t text_len, const char* key_name, const uint8_t* public_key,
    size_t public_key_len, uint64_t* out_tree_size, NembBuffer* out_root,
    NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_checkpoint_parse reads a checkpoint text as nemb_checkpoint_verify reads it before it looks
 * at any key: every rule of its one canonical form (the body's three lines, a blank line, 1 to 32
 * signature lines, at most NEMB_MAX_CHECKPOINT_BYTES). It checks no signature and knows no log, so
 * what it writes proves nothing: anyone can write a checkpoint in this form for any origin, size
 * and root. It tells a checkpoint from other text and shows what one claims; only
 * nemb_checkpoint_verify with the log's key and name makes the claim the log's.
 *
 * @param text The checkpoint text; only read.
 * @param text_len At most NEMB_MAX_CHECKPOINT_BYTES.
 * @param[out] out_origin Receives the origin line (printable ASCII, without its LF); the caller
 *                        releases it with nemb_buffer_free.
 * @param[out] out_tree_size Receives the tree size the text claims.
 * @param[out] out_root Receives the 32-byte root hash the text claims; the caller releases it with
 *                      nemb_buffer_free.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The text is in the canonical form of a checkpoint (NEMB_REASON_NONE).
 * @retval NEMB_ERR_INVALID_ARGUMENT A null out-parameter, a text above NEMB_MAX_CHECKPOINT_BYTES or
 *                                   a null `text` with a nonzero length (NEMB_REASON_ARGUMENT).
 * @retval NEMB_ERR_MALFORMED The text breaks a rule of the form
 *                            (NEMB_REASON_CHECKPOINT_MALFORMED).
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_checkpoint_parse(const uint8_t* text, size_t text_len,
                                                         NembBuffer* out_origin,
                                                         uint64_t* out_tree_size,
                                                         NembBuffer* out_root,
                                                         NembDetail* out_detail) NEMB_NOEXCEPT;

/* ---- Running a transparency log ---- */

/*
 * A transparency log runs as a C2SP tlog-tiles log: the caller stores its tiles, its entry
 * bundles and its latest signed checkpoint as static files (any web server can serve them to
 * standard tlog-tiles clients), and the library computes every byte of them, keeping nothing
 * between calls. The tree is that of RFC 6962: an entry of 1 to NEMB_MAX_TLOG_ENTRY_BYTES bytes
 * has the leaf hash SHA-256(0x00 || entry), and the proofs made here verify with
 * nemb_transparency_verify_inclusion and nemb_transparency_verify_consistency.
 *
 * Tiles. The level-L tile N holds up to 256 consecutive hashes of level L: the leaf hashes at
 * level 0, and above it the hash of each full tile of the level below. A tile of 256 hashes is
 * full; the rightmost tile of a level is partial (a width of 1 to 255 hashes) and is stored at a
 * path of its own for each width. The entry bundle N holds the entries of the level-0 tile N,
 * each as be16(length) || entry. nemb_tlog_tile_path gives the path of each below the log's
 * prefix. A full tile or bundle never changes once a checkpoint covers it; keep every partial one
 * that a published checkpoint needs (clients of that checkpoint read them), and never delete
 * tiles.
 *
 * The exports that read tiles name the log's size `tree_size`, the size of the store's latest
 * checkpoint (as nemb_checkpoint_verify gives it), and read each tile they need with the width
 * that size gives it, through the caller's NembTileReadCallback. Memory does not grow with the
 * log: at most a few tiles per level (8 KiB each) and one entry bundle, besides the call's own
 * arguments.
 */

/**
 * @name Transparency log sizes and kinds
 * @{
 */
/** The hashes of a full tile. */
#define NEMB_TLOG_TILE_WIDTH 256
/** A full tile: 256 hashes of 32 bytes. */
#define NEMB_TLOG_FULL_TILE_BYTES 8192
/** The largest entry, the most a bundle's be16 length prefix says; entries have at least 1 byte. */
#define NEMB_MAX_TLOG_ENTRY_BYTES 65535
/** The largest entry bundle: 256 entries of the largest size, each with its 2-byte prefix. */
#define NEMB_MAX_TLOG_BUNDLE_BYTES 16777472
/** The largest tile level in a path (a log below 2^64 entries has tiles up to level 7). */
#define NEMB_MAX_TLOG_TILE_LEVEL 63
/** The largest extra data of a tlog-proof. */
#define NEMB_MAX_TLOG_PROOF_EXTRA_BYTES 4096
/** The largest tlog-proof text: its lines with the largest extra data, index and 64 hashes, and
 * the largest checkpoint. */
#define NEMB_MAX_TLOG_PROOF_BYTES 205010
/** An identity head entry (see nemb_tlog_identity_head_encode). */
#define NEMB_TLOG_IDENTITY_HEAD_BYTES 126
/** The largest verifier key text: a 256-byte name, two "+", 8 hex digits and the Base64 of a
 * typed hybrid key. */
#define NEMB_MAX_VERIFIER_KEY_BYTES 2938
/** NembTile.kind of a tile of hashes, at "tile/<L>/<N>[.p/<W>]". */
#define NEMB_TILE_HASHES 1
/** NembTile.kind of an entry bundle, at "tile/entries/<N>[.p/<W>]". */
#define NEMB_TILE_ENTRIES 2
/** nemb_checkpoint_sign flag: add the line by the log's Ed25519 checkpoint key. */
#define NEMB_CHECKPOINT_ED25519 1
/** The signed-note type of the log's Ed25519 checkpoint key. */
#define NEMB_NOTE_KEY_ED25519 1
/** The signed-note type of the log's hybrid key, 0xFF followed by "NEMB/1.0 nemb-sign". */
#define NEMB_NOTE_KEY_HYBRID 255
/** @} */

/**
 * @name Failure reasons of the transparency family
 * NembDetail.reason values 600 to 699, with the result code each comes with. The reasons that
 * name a position are NEMB_REASON_PROOF_INDEX, NEMB_REASON_LOG_SIZE, NEMB_REASON_LOG_ENTRY_SIZE,
 * NEMB_REASON_TILE_SIZE, NEMB_REASON_BUNDLE_MALFORMED, NEMB_REASON_BUNDLE_MISMATCH and
 * NEMB_REASON_TILE_MISMATCH.
 * @{
 */
/** The checkpoint text is not in its canonical form (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_CHECKPOINT_MALFORMED 600
/** The checkpoint's origin is not the log's name (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_CHECKPOINT_ORIGIN 601
/** No signature line of the checkpoint is by the log's key (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_CHECKPOINT_UNSIGNED 602
/** A signature line by the log's key does not verify (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_CHECKPOINT_SIGNATURE 603
/** The log's public key is not a valid 1984-byte hybrid public key (NEMB_ERR_NOT_KEY_FILE). */
#define NEMB_REASON_LOG_KEY 604
/** The entry's index is not below the checkpoint's tree size (NEMB_ERR_AUTHENTICATION); the
 * position is the index. */
#define NEMB_REASON_PROOF_INDEX 605
/** The old tree size is 0 or above the new one (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_PROOF_SIZES 606
/** The proof does not lead to the expected root (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_PROOF_MISMATCH 607
/** The origin is not a valid log name (NEMB_ERR_INVALID_ARGUMENT). */
#define NEMB_REASON_LOG_ORIGIN 608
/** A size or index beyond the log, or a log that would grow past 2^64 - 1 entries
 * (NEMB_ERR_INVALID_ARGUMENT); the position is the size or index refused. */
#define NEMB_REASON_LOG_SIZE 609
/** An entry to append is empty or longer than NEMB_MAX_TLOG_ENTRY_BYTES
 * (NEMB_ERR_INVALID_ARGUMENT); the position is its place in the batch, from 0. */
#define NEMB_REASON_LOG_ENTRY_SIZE 610
/** A tile from the store does not hold exactly its width of hashes (NEMB_ERR_MALFORMED); the
 * position is the tile's index. */
#define NEMB_REASON_TILE_SIZE 611
/** An entry bundle from the store does not hold exactly its width of entries of 1 to 65535
 * bytes (NEMB_ERR_MALFORMED); the position is the bundle's index. */
#define NEMB_REASON_BUNDLE_MALFORMED 612
/** An entry of a bundle does not hash to its leaf in the level-0 tile
 * (NEMB_ERR_AUTHENTICATION); the position is the entry's index in the log. */
#define NEMB_REASON_BUNDLE_MISMATCH 613
/** A full tile does not hash to its entry in the tile above (NEMB_ERR_AUTHENTICATION); the
 * position is the full tile's index. */
#define NEMB_REASON_TILE_MISMATCH 614
/** The store's tiles do not hash to the expected root: a stale tree size or root, or a changed
 * store (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_ROOT_MISMATCH 615
/** The tlog-proof text is not in its canonical form (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_TLOG_PROOF_MALFORMED 616
/** The identity head entry is not in its one form (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_IDENTITY_HEAD_MALFORMED 617
/** An epoch head without epochs, or epochs without an epoch head (NEMB_ERR_INVALID_ARGUMENT). */
#define NEMB_REASON_IDENTITY_HEAD_EPOCHS 618
/** The verifier key is not a valid name+key ID+key text (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_VERIFIER_KEY_MALFORMED 619
/** @} */

/**
 * NembTile names one tile or entry bundle of a log: `kind` NEMB_TILE_HASHES or NEMB_TILE_ENTRIES,
 * `level` 0 to NEMB_MAX_TLOG_TILE_LEVEL (0 for bundles), `index` its number within the level and
 * `width` 1 to 256 (256: full).
 */
typedef struct NembTile {
  uint32_t kind;  /**< NEMB_TILE_HASHES or NEMB_TILE_ENTRIES. */
  uint32_t level; /**< The tile's level; 0 for an entry bundle. */
  uint64_t index; /**< The tile's index within its level. */
  uint32_t width; /**< Hashes or entries in it, 1 to 256. */
} NembTile;

/**
 * NembTileReadCallback reads the stored tile `tile` whole into `buf` and sets *got to its length.
 * `capacity` is the most it can have: exactly width * 32 bytes for a tile of hashes (anything else
 * the library refuses as NEMB_REASON_TILE_SIZE), width * 65537 for a bundle. Returns 0 on success,
 * nonzero when the tile cannot be read or is longer than `capacity` (a *got above `capacity`
 * counts as a failure too).
 */
typedef int32_t (*NembTileReadCallback)(void* ctx, const NembTile* tile, uint8_t* buf,
                                        size_t capacity, size_t* got);

/**
 * NembTileWriteCallback stores all `len` bytes at `data` as the tile `tile` (at
 * nemb_tlog_tile_path's path), replacing what is stored there; returns 0 on success, nonzero on
 * failure. The bytes are valid only during the call.
 */
typedef int32_t (*NembTileWriteCallback)(void* ctx, const NembTile* tile, const uint8_t* data,
                                         size_t len);

/**
 * NembEntryCallback takes the log's entry at `index` (`entry_len` bytes, valid only during the
 * call); returns 0 to go on, nonzero to stop.
 */
typedef int32_t (*NembEntryCallback)(void* ctx, uint64_t index, const uint8_t* entry,
                                     size_t entry_len);

/**
 * nemb_tlog_tile_path writes the path of a tile or bundle below the log's prefix, without a
 * leading slash, into *out_path (ASCII, without a NUL): "tile/<L>/<N>" or "tile/entries/<N>",
 * followed by ".p/<W>" for a partial one, N in groups of three digits of which all but the last
 * begin with "x" (index 1234067 is "x001/x234/067"). For example tile 5 of level 1 with 17
 * hashes is "tile/1/005.p/17".
 *
 * @param tile The tile; only read.
 * @param[out] out_path Receives the path; the caller releases it with nemb_buffer_free.
 * @param[out] out_detail Optional: receives the failure detail (see NembDetail).
 * @retval NEMB_OK The path was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, a kind that is not NEMB_TILE_HASHES or
 *                                   NEMB_TILE_ENTRIES, a width of 0 or above 256, a level above
 *                                   NEMB_MAX_TLOG_TILE_LEVEL, or a bundle of a level other than 0.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_tlog_tile_path(const NembTile* tile, NembBuffer* out_path,
                                                       NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_tlog_leaf_hash writes the 32-byte leaf hash of an entry, SHA-256(0x00 || entry), into
 * *out_hash: the `leaf_hash` that nemb_transparency_verify_inclusion takes for the entry.
 *
 * @param entry The entry; only read.
 * @param entry_len 1 to NEMB_MAX_TLOG_ENTRY_BYTES.
 * @param[out] out_hash Receives the hash; the caller releases it with nemb_buffer_free.
 * @param[out] out_detail Optional: receives the failure detail.
 * @retval NEMB_OK The hash was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, or an entry of 0 or more than 65535 bytes.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_tlog_leaf_hash(const uint8_t* entry, size_t entry_len,
                                                       NembBuffer* out_hash,
                                                       NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_tlog_append adds `entry_count` entries to the log of `tree_size` entries whose root the
 * caller expects to be `root`, hands every tile and bundle that the larger log needs to `write`,
 * and writes the root of the log of tree_size + entry_count entries to *out_root. Sign that root
 * with nemb_checkpoint_sign and store the checkpoint only after the call returned NEMB_OK: the
 * checkpoint is what makes the new tiles part of the log.
 *
 * Verify first: before anything is written, the partial tile of each level and the partial
 * bundle of the log as stored (at most one per level) are read; every entry of that bundle must
 * hash to its leaf and the tiles must hash to `root`, so a tree size and root that are not the
 * store's (a stale checkpoint, a changed store) are refused and nothing is written. Then come the
 * writes, in this order: each bundle and tile that became full, as soon as it did (the bundle
 * before its level-0 tile, a level before the one above it), then the new partial bundle and the
 * new partial tiles, from level 0 up. A partial tile that the new entries do not change is not
 * written again. No earlier tile or bundle is rewritten, and none is to be deleted. If the call
 * fails after writing began, what it wrote belongs to no checkpoint: the next append from the
 * same tree size overwrites it.
 *
 * @param tree_size The log's size, the store's latest checkpoint's.
 * @param root That checkpoint's 32-byte root hash.
 * @param root_len Must be 32.
 * @param entries `entry_count` pointers to the entries, in log order; only read.
 * @param entry_lens Their lengths, each 1 to NEMB_MAX_TLOG_ENTRY_BYTES.
 * @param entry_count The number of entries; 0 only checks the store.
 * @param read Reads the stored tiles; required.
 * @param write Stores tiles; required.
 * @param store_ctx Passed to `read` and `write`.
 * @param[out] out_root Receives the new 32-byte root; released with nemb_buffer_free.
 * @param[out] out_detail Optional: receives the failure detail.
 * @retval NEMB_OK Every tile was written and *out_root holds the new root.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer (`entries` and `entry_lens` may be null only
 *                                   with no entries, an entry only with length 0), a root that is
 *                                   not 32 bytes; an entry of 0 or more than 65535 bytes
 *                                   (NEMB_REASON_LOG_ENTRY_SIZE), or more entries than the log
 *                                   can take (NEMB_REASON_LOG_SIZE), decided before any read.
 * @retval NEMB_ERR_MALFORMED A stored tile or bundle that does not have its form.
 * @retval NEMB_ERR_AUTHENTICATION The store does not match `tree_size` and `root`.
 * @retval NEMB_ERR_INTERNAL A callback failed (NEMB_REASON_READ_FAILED, NEMB_REASON_WRITE_FAILED).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one writer per store (hold the store's lock from reading its checkpoint
 * to storing the new one).
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_tlog_append(uint64_t tree_size, const uint8_t* root,
                                                    size_t root_len, const uint8_t* const* entries,
                                                    const size_t* entry_lens, size_t entry_count,
                                                    NembTileReadCallback read,
                                                    NembTileWriteCallback write, void* store_ctx,
                                                    NembBuffer* out_root,
                                                    NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_tlog_root writes the root of the first `size` entries of the log of `tree_size` entries
 * into *out_root, read from the tiles (at most one per level); the root of 0 entries, SHA-256 of
 * nothing, reads none. A checkpoint of size 0 (a new log) signs that root.
 *
 * @param tree_size The log's size.
 * @param size The tree whose root is wanted, at most `tree_size`.
 * @param read Reads the stored tiles; required.
 * @param store_ctx Passed to `read`.
 * @param[out] out_root Receives the 32-byte root; released with nemb_buffer_free.
 * @param[out] out_detail Optional: receives the failure detail.
 * @retval NEMB_OK The root was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, or `size` above `tree_size`
 *                                   (NEMB_REASON_LOG_SIZE).
 * @retval NEMB_ERR_MALFORMED A stored tile that does not have its width.
 * @retval NEMB_ERR_INTERNAL The read callback failed.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_tlog_root(uint64_t tree_size, uint64_t size,
                                                  NembTileReadCallback read, void* store_ctx,
                                                  NembBuffer* out_root,
                                                  NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_tlog_prove_inclusion writes the inclusion proof of entry `index` in the tree of the first
 * `size` entries of the log of `tree_size` entries into *out_proof: the hashes from the leaf's
 * sibling up, back to back, as nemb_transparency_verify_inclusion takes them (empty for a tree of
 * one entry). It reads at most two tiles per level, and checks nothing against a root: verify
 * the proof with the root of a verified checkpoint.
 *
 * @param tree_size The log's size.
 * @param index The entry, below `size`.
 * @param size The tree the proof is for, at most `tree_size`.
 * @param read Reads the stored tiles; required.
 * @param store_ctx Passed to `read`.
 * @param[out] out_proof Receives the proof (at most NEMB_MAX_PROOF_BYTES); released with
 *                       nemb_buffer_free.
 * @param[out] out_detail Optional: receives the failure detail.
 * @retval NEMB_OK The proof was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, or not index < size <= tree_size
 *                                   (NEMB_REASON_LOG_SIZE).
 * @retval NEMB_ERR_MALFORMED A stored tile that does not have its width.
 * @retval NEMB_ERR_INTERNAL The read callback failed.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_tlog_prove_inclusion(uint64_t tree_size, uint64_t index,
                                                             uint64_t size,
                                                             NembTileReadCallback read,
                                                             void* store_ctx, NembBuffer* out_proof,
                                                             NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_tlog_prove_consistency writes the consistency proof from the first `old_size` to the first
 * `new_size` entries of the log of `tree_size` entries into *out_proof, as
 * nemb_transparency_verify_consistency takes it (empty for equal sizes). Like
 * nemb_tlog_prove_inclusion it checks nothing against a root.
 *
 * @param tree_size The log's size.
 * @param old_size The older tree, at least 1.
 * @param new_size The newer tree, from `old_size` to `tree_size`.
 * @param read Reads the stored tiles; required.
 * @param store_ctx Passed to `read`.
 * @param[out] out_proof Receives the proof; released with nemb_buffer_free.
 * @param[out] out_detail Optional: receives the failure detail.
 * @retval NEMB_OK The proof was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, or not 0 < old_size <= new_size <= tree_size
 *                                   (NEMB_REASON_LOG_SIZE).
 * @retval NEMB_ERR_MALFORMED A stored tile that does not have its width.
 * @retval NEMB_ERR_INTERNAL The read callback failed.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_tlog_prove_consistency(
    uint64_t tree_size, uint64_t old_size, uint64_t new_size, NembTileReadCallback read,
    void* store_ctx, NembBuffer* out_proof, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_tlog_check reads every tile and bundle of the log of `tree_size` entries, each once, and
 * checks the whole store against `root`: each bundle's entries hash to the leaves of its level-0
 * tile, each full tile hashes to its entry in the tile above, and the rightmost tiles hash to
 * `root`. Each entry is handed to `on_entry` (optional), in order, once its bundle and tile have
 * matched; the store as a whole is sound only when the call returns NEMB_OK. The time is that of
 * hashing the whole log once.
 *
 * @param tree_size The log's size, as its verified checkpoint gives it.
 * @param root That checkpoint's 32-byte root hash.
 * @param root_len Must be 32.
 * @param read Reads the stored tiles; required.
 * @param store_ctx Passed to `read`.
 * @param on_entry Optional: takes each entry.
 * @param entry_ctx Passed to `on_entry`.
 * @param[out] out_detail Optional: receives the failure detail, with the first tile, bundle or
 *                        entry that failed.
 * @retval NEMB_OK The whole store matches the root.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null `read` or `root`, or a root that is not 32 bytes.
 * @retval NEMB_ERR_MALFORMED A stored tile or bundle that does not have its form.
 * @retval NEMB_ERR_AUTHENTICATION A bundle, tile or root that does not match.
 * @retval NEMB_ERR_INTERNAL A callback failed (NEMB_REASON_READ_FAILED, or
 *                           NEMB_REASON_WRITE_FAILED for `on_entry`).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_tlog_check(uint64_t tree_size, const uint8_t* root,
                                                   size_t root_len, NembTileReadCallback read,
                                                   void* store_ctx, NembEntryCallback on_entry,
                                                   void* entry_ctx,
                                                   NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_checkpoint_sign writes the signed checkpoint of a log's tree head into *out_text: the
 * canonical checkpoint text (the origin, the tree size in plain decimal, the Base64 of the root,
 * a blank line) with the hybrid signature line by `log_identity` under the context
 * "NEMB/1.0 checkpoint" and the origin as key name, which nemb_checkpoint_verify accepts with the
 * identity's public key. With NEMB_CHECKPOINT_ED25519 in `flags` a second line follows: a
 * standard C2SP signed-note Ed25519 signature (type 0x01, RFC 8032 over the checkpoint body) by
 * the log's Ed25519 checkpoint key, for clients and witnesses that know only Ed25519 (and that
 * nemb_checkpoint_verify skips). Signing is deterministic.
 *
 * The Ed25519 checkpoint key is derived from the identity's signing seed, the seed its hybrid key
 * is derived from (signing seed = HMAC-SHA-256(identity seed, "NEMB/0.5 identity signing" ||
 * 0x01)), under a label of its own: its RFC 8032 private key is HMAC-SHA-256(signing seed,
 * "NEMB/1.1 checkpoint ed25519" || 0x01). It is neither the hybrid key's Ed25519 half nor
 * computable from any public key; nemb_checkpoint_verifier_key gives its verifier key.
 *
 * A log signs only checkpoints it can prove consistent with every one it signed before: sign the
 * root that nemb_tlog_append (or nemb_tlog_root, for a new log) returned for the store.
 *
 * @param origin NUL-terminated name of the log: 1 to 256 printable ASCII characters without
 *               spaces or "+".
 * @param tree_size The tree size.
 * @param root The 32-byte root hash.
 * @param root_len Must be 32.
 * @param log_identity The log's signing identity; only read.
 * @param flags 0 or NEMB_CHECKPOINT_ED25519.
 * @param[out] out_text Receives the checkpoint text; released with nemb_buffer_free.
 * @param[out] out_detail Optional: receives the failure detail.
 * @retval NEMB_OK The checkpoint was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, a root that is not 32 bytes, an unknown flag,
 *                                   an origin that is not UTF-8, or one that is not a valid log
 *                                   name (NEMB_REASON_LOG_ORIGIN).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one identity may serve concurrent calls.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_checkpoint_sign(const char* origin, uint64_t tree_size,
                                                        const uint8_t* root, size_t root_len,
                                                        const NembSigningIdentity* log_identity,
                                                        uint32_t flags, NembBuffer* out_text,
                                                        NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_checkpoint_verifier_key writes the C2SP verifier key of one of the log's two checkpoint
 * keys into *out_text (ASCII, without a NUL): "<origin>+<key ID>+<Base64 of the typed key>", the
 * key ID as 8 lower-case hex digits (the first 4 bytes of SHA-256(origin || 0x0A || typed key)),
 * the typed key 0x01 || the 32-byte Ed25519 checkpoint key for NEMB_NOTE_KEY_ED25519, or 0xFF ||
 * "NEMB/1.0 nemb-sign" || the 1984-byte hybrid public key for NEMB_NOTE_KEY_HYBRID. These are the
 * keys the signature lines of nemb_checkpoint_sign name, and what tlog-tiles clients and witnesses
 * are configured with.
 *
 * @param origin NUL-terminated name of the log, as for nemb_checkpoint_sign.
 * @param log_identity The log's signing identity; only read.
 * @param key_type NEMB_NOTE_KEY_ED25519 or NEMB_NOTE_KEY_HYBRID.
 * @param[out] out_text Receives the verifier key; released with nemb_buffer_free.
 * @param[out] out_detail Optional: receives the failure detail.
 * @retval NEMB_OK The verifier key was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, an unknown key type, an origin that is not
 *                                   UTF-8 or not a valid log name (NEMB_REASON_LOG_ORIGIN).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one identity may serve concurrent calls.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_checkpoint_verifier_key(
    const char* origin, const NembSigningIdentity* log_identity, uint32_t key_type,
    NembBuffer* out_text, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_checkpoint_verifier_key_parse reads a verifier key strictly (the form
 * nemb_checkpoint_verifier_key writes, of either type) and writes its name to *out_name, its type
 * to *out_key_type and its public key (32 or 1984 bytes, without the type) to *out_public_key.
 * The key ID must be the one the name and key give; an Ed25519 key must be a curve point and a
 * hybrid key must parse. A hybrid verifier key gives the `key_name` and `public_key` of
 * nemb_checkpoint_verify and nemb_tlog_proof_verify.
 *
 * @param text NUL-terminated verifier key, at most NEMB_MAX_VERIFIER_KEY_BYTES bytes.
 * @param[out] out_name Receives the name; released with nemb_buffer_free.
 * @param[out] out_key_type Receives NEMB_NOTE_KEY_ED25519 or NEMB_NOTE_KEY_HYBRID.
 * @param[out] out_public_key Receives the public key; released with nemb_buffer_free.
 * @param[out] out_detail Optional: receives the failure detail.
 * @retval NEMB_OK The verifier key was read.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, or a text above the limit or not UTF-8.
 * @retval NEMB_ERR_MALFORMED The text is not a valid verifier key
 *                            (NEMB_REASON_VERIFIER_KEY_MALFORMED).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_checkpoint_verifier_key_parse(
    const char* text, NembBuffer* out_name, uint32_t* out_key_type, NembBuffer* out_public_key,
    NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_tlog_proof_make writes a C2SP tlog-proof of entry `index` into *out_proof: the text
 * "c2sp.org/tlog-proof@v1", an "extra <Base64>" line when `extra` is given, "index <index>", the
 * Base64 of each inclusion proof hash on a line of its own (from the leaf's sibling up), an empty
 * line and `checkpoint` verbatim, each line ended by LF. Such a proof lets anyone check offline
 * that an entry is in the log (nemb_tlog_proof_verify).
 *
 * Verify first: `checkpoint` must verify as nemb_checkpoint_verify requires against `origin` and
 * `public_key`, and the proof, built from the tiles at the checkpoint's tree size, must lead from
 * the leaf the level-0 tile holds to the checkpoint's root; otherwise nothing is written.
 *
 * @param checkpoint The log's checkpoint text, as stored; only read.
 * @param checkpoint_len At most NEMB_MAX_CHECKPOINT_BYTES.
 * @param origin NUL-terminated name of the log.
 * @param public_key The log's 1984-byte hybrid public key.
 * @param public_key_len At most NEMB_MAX_KEY_ARGUMENT_BYTES.
 * @param index The entry, below the checkpoint's tree size.
 * @param extra Optional opaque data for the proof's extra line, which nothing authenticates;
 *              null with length 0 for none.
 * @param extra_len 0 to NEMB_MAX_TLOG_PROOF_EXTRA_BYTES.
 * @param read Reads the stored tiles; required.
 * @param store_ctx Passed to `read`.
 * @param[out] out_proof Receives the proof text; released with nemb_buffer_free.
 * @param[out] out_detail Optional: receives the failure detail.
 * @retval NEMB_OK The proof was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, a size limit, an origin that is not UTF-8, or
 *                                   an index at or beyond the tree size (NEMB_REASON_LOG_SIZE).
 * @retval NEMB_ERR_NOT_KEY_FILE The public key does not parse (NEMB_REASON_LOG_KEY).
 * @retval NEMB_ERR_MALFORMED A checkpoint, tile or bundle that does not have its form.
 * @retval NEMB_ERR_AUTHENTICATION The checkpoint does not verify, or the tiles do not lead to its
 *                                 root (NEMB_REASON_ROOT_MISMATCH).
 * @retval NEMB_ERR_INTERNAL The read callback failed.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_tlog_proof_make(const uint8_t* checkpoint, size_t checkpoint_len, const char* origin,
                     const uint8_t* public_key, size_t public_key_len, uint64_t index,
                     const uint8_t* extra, size_t extra_len, NembTileReadCallback read,
                     void* store_ctx, NembBuffer* out_proof, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_tlog_proof_verify checks a tlog-proof offline: that `entry` is the entry at the proof's
 * index in the log named `origin` with the hybrid public key `public_key`. The proof text must be
 * in its canonical form (as nemb_tlog_proof_make writes it; extra data of 1 to 4096 bytes, at most
 * 64 hashes); its checkpoint must verify as nemb_checkpoint_verify requires; and the inclusion
 * proof of SHA-256(0x00 || entry) at the index must lead to the checkpoint's root. On success the
 * optional out-parameters receive the index, the checkpoint's tree size and the extra data (empty
 * when the proof has none), which nothing authenticates.
 *
 * @param proof The tlog-proof text; only read.
 * @param proof_len At most NEMB_MAX_TLOG_PROOF_BYTES.
 * @param entry The entry; only read.
 * @param entry_len 1 to NEMB_MAX_TLOG_ENTRY_BYTES.
 * @param origin NUL-terminated name of the log.
 * @param public_key The log's 1984-byte hybrid public key.
 * @param public_key_len At most NEMB_MAX_KEY_ARGUMENT_BYTES.
 * @param[out] out_index Optional: receives the entry's index.
 * @param[out] out_tree_size Optional: receives the checkpoint's tree size.
 * @param[out] out_extra Optional: receives the extra data; released with nemb_buffer_free.
 * @param[out] out_detail Optional: receives the failure detail.
 * @retval NEMB_OK The entry is in the log.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null `origin` or pointer with a nonzero length, a size limit,
 *                                   or an origin that is not UTF-8; an entry of 0 or more than
 *                                   65535 bytes (NEMB_REASON_LOG_ENTRY_SIZE).
 * @retval NEMB_ERR_NOT_KEY_FILE The public key does not parse (decided before the text is read).
 * @retval NEMB_ERR_MALFORMED The proof text or its checkpoint is not in its canonical form.
 * @retval NEMB_ERR_AUTHENTICATION The checkpoint does not verify, or the proof does not lead to
 *                                 its root (a different entry, a changed hash or index).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_tlog_proof_verify(
    const uint8_t* proof, size_t proof_len, const uint8_t* entry, size_t entry_len,
    const char* origin, const uint8_t* public_key, size_t public_key_len, uint64_t* out_index,
    uint64_t* out_tree_size, NembBuffer* out_extra, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * NembIdentityHead is the state of an identity that an identity head entry records: the identity
 * id (the link hash of its log's first entry), the log head (that of the last entry), the hash of
 * its epoch chain's last epoch (32 zero bytes when it has no epoch) and its number of epochs.
 */
typedef struct NembIdentityHead {
  uint8_t identity_id[32]; /**< The identity id. */
  uint8_t log_head[32];    /**< The identity log's head. */
  uint8_t epoch_head[32];  /**< The last epoch's hash, or 32 zero bytes with no epochs. */
  uint64_t epoch_count;    /**< The number of epochs. */
} NembIdentityHead;

/**
 * nemb_tlog_identity_head_encode writes the identity head entry of `head` into *out_entry, a log
 * entry that records an identity's state in a transparency log. Its layout,
 * NEMB_TLOG_IDENTITY_HEAD_BYTES (126) bytes: the 22 ASCII bytes "NEMB/1.1 identity head", the
 * identity id (32), the log head (32), the epoch head (32) and be64(epoch count) (8). The epoch
 * head is 32 zero bytes exactly when the count is 0.
 *
 * @param head The four values; only read.
 * @param[out] out_entry Receives the 126-byte entry; released with nemb_buffer_free.
 * @param[out] out_detail Optional: receives the failure detail.
 * @retval NEMB_OK The entry was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, or an epoch head of zeros with a count above 0
 *                                   or another one with a count of 0
 *                                   (NEMB_REASON_IDENTITY_HEAD_EPOCHS).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_tlog_identity_head_encode(
    const NembIdentityHead* head, NembBuffer* out_entry, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_tlog_identity_head_decode reads an identity head entry strictly into *out_head: exactly
 * 126 bytes, the tag, and an epoch head of zeros exactly when the count is 0. Nothing in it is
 * verified against the identity: compare its values with a verified identity log and epoch chain.
 *
 * @param entry The entry; only read.
 * @param entry_len At most NEMB_MAX_TLOG_ENTRY_BYTES.
 * @param[out] out_head Receives the four values.
 * @param[out] out_detail Optional: receives the failure detail.
 * @retval NEMB_OK The entry was read.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer or a size limit.
 * @retval NEMB_ERR_MALFORMED The bytes are not an identity head entry
 *                            (NEMB_REASON_IDENTITY_HEAD_MALFORMED).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_tlog_identity_head_decode(const uint8_t* entry, size_t entry_len, NembIdentityHead* out_head,
                               NembDetail* out_detail) NEMB_NOEXCEPT;

/* ---- Signing identities ---- */

/**
 * nemb_signing_identity_open opens a signing identity from `data`: either a key file of kind
 * identity (opened with `passphrase`) or a raw 32-byte identity seed. `passphrase` is optional
 * (null allowed); a raw seed ignores it. On success *out_identity receives a handle holding the
 * identity's hybrid signing key (Ed25519 with ML-DSA-65); release it with
 * nemb_signing_identity_free.
 *
 * Opening costs the key file's Argon2id derivations and one key derivation; open an identity once
 * and keep the handle for many signatures. The file sets the derivations' parameters, within the
 * limits given at nemb_secret_key_open, so one made by someone else can hold a call as long as
 * described there. Open identity files you did not make off the main thread.
 *
 * @param data An identity key file, or a raw 32-byte identity seed; only read.
 * @param data_len At most 4096.
 * @param passphrase NUL-terminated UTF-8, or null for a raw seed.
 * @param[out] out_identity Receives the new handle; the caller releases it with
 *                          nemb_signing_identity_free.
 * @retval NEMB_OK The identity was opened.
 * @retval NEMB_ERR_INVALID_ARGUMENT `data_len` above 4096, a null `out_identity`, a null `data`
 *                                   with a nonzero length, a passphrase that is not UTF-8 (even
 *                                   with a raw seed), or a key file with a null passphrase.
 * @retval NEMB_ERR_BAD_PASSPHRASE A wrong passphrase or a modified key file.
 * @retval NEMB_ERR_NOT_KEY_FILE A key file holding a recipient seed, an unsupported key-file
 *                               version, or data that is neither a key file nor exactly 32 bytes.
 * @retval NEMB_ERR_MALFORMED A damaged key file.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_signing_identity_open(const uint8_t* data, size_t data_len, const char* passphrase,
                           NembSigningIdentity** out_identity) NEMB_NOEXCEPT;

/**
 * nemb_signing_identity_public writes the identity's 1984-byte hybrid public key (Ed25519 public
 * key || ML-DSA-65 public key) into *out_public_key.
 *
 * @param identity The identity; only read.
 * @param[out] out_public_key Receives the 1984-byte public key; the caller releases it with
 *                            nemb_buffer_free.
 * @retval NEMB_OK The public key was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT `identity` or `out_public_key` is null.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one handle may serve concurrent calls.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_signing_identity_public(
    const NembSigningIdentity* identity, NembBuffer* out_public_key) NEMB_NOEXCEPT;

/**
 * nemb_signing_identity_free wipes the identity's keys and releases the handle. Null is fine.
 *
 * @param identity The handle to release, or null. It must not be used afterwards.
 * @par Thread safety
 * No other call may be using the handle.
 */
NEMB_EXPORT void nemb_signing_identity_free(NembSigningIdentity* identity) NEMB_NOEXCEPT;

/**
 * nemb_signing_identity_open_detailed is nemb_signing_identity_open with a failure detail: the
 * same arguments, checks, result codes and handle, and *out_detail (optional) says why a call
 * failed, with a key-file reason (NEMB_REASON_NOT_KEY_FILE_OR_SEED to
 * NEMB_REASON_RECIPIENT_KEY_FILE) or NEMB_REASON_ARGUMENT or NEMB_REASON_INTERNAL_FAULT.
 *
 * @param data An identity key file, or a raw 32-byte identity seed; only read.
 * @param data_len At most NEMB_MAX_KEY_ARGUMENT_BYTES.
 * @param passphrase NUL-terminated UTF-8, or null.
 * @param[out] out_identity Receives the new handle; the caller releases it with
 *                          nemb_signing_identity_free.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The identity was opened.
 * @retval NEMB_ERR_INVALID_ARGUMENT NEMB_REASON_ARGUMENT, a passphrase that is not UTF-8
 *                                   (NEMB_REASON_PASSPHRASE_NOT_UTF8), or a key file without a
 *                                   passphrase (NEMB_REASON_PASSPHRASE_NEEDED).
 * @retval NEMB_ERR_BAD_PASSPHRASE NEMB_REASON_WRONG_PASSPHRASE.
 * @retval NEMB_ERR_NOT_KEY_FILE NEMB_REASON_RECIPIENT_KEY_FILE, NEMB_REASON_KEY_FILE_VERSION or
 *                               NEMB_REASON_NOT_KEY_FILE_OR_SEED.
 * @retval NEMB_ERR_MALFORMED NEMB_REASON_KEY_FILE_DAMAGED or NEMB_REASON_KEY_FILE_COSTS.
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_signing_identity_open_detailed(
    const uint8_t* data, size_t data_len, const char* passphrase,
    NembSigningIdentity** out_identity, NembDetail* out_detail) NEMB_NOEXCEPT;

/* ---- Message signatures ---- */

/**
 * nemb_sign_message writes the 3373-byte hybrid signature (Ed25519 || ML-DSA-65) of `message`
 * under `context` into *out_signature; both halves sign be64(context_len) || context || message,
 * and signing is deterministic.
 *
 * @param identity The signing identity; only read.
 * @param context What the signature is for; at most 4096 bytes, not beginning with "NEMB/".
 * @param context_len Its length; 0 for the empty context.
 * @param message The message; only read.
 * @param message_len At most 1073741824.
 * @param[out] out_signature Receives the 3373-byte signature; the caller releases it with
 *                           nemb_buffer_free.
 * @retval NEMB_OK The signature was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A context above 4096 bytes, a message above 1073741824 bytes,
 *                                   a null `identity` or `out_signature`, a null pointer with a
 *                                   nonzero length, or a context that begins with the reserved
 *                                   bytes "NEMB/".
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one handle may sign on several threads at once.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_sign_message(const NembSigningIdentity* identity,
                                                     const uint8_t* context, size_t context_len,
                                                     const uint8_t* message, size_t message_len,
                                                     NembBuffer* out_signature) NEMB_NOEXCEPT;

/**
 * nemb_verify_message checks a hybrid signature of `message` under `context` by the 1984-byte
 * hybrid public key; both halves must be valid. Reserved contexts may be verified.
 *
 * @param public_key The signer's 1984-byte hybrid public key.
 * @param public_key_len Must be 1984.
 * @param context The context the signature was made under.
 * @param context_len At most 4096.
 * @param message The message.
 * @param message_len At most 1073741824.
 * @param signature The 3373-byte signature; never null.
 * @param signature_len Must be 3373.
 * @retval NEMB_OK The signature verifies.
 * @retval NEMB_ERR_INVALID_ARGUMENT A public key or context above 4096 bytes, a message above
 *                                   1073741824 bytes, a null pointer with a nonzero length, a null
 *                                   `signature` (even with length 0), a public key that is not
 *                                   1984 bytes or a signature that is not 3373 bytes.
 * @retval NEMB_ERR_NOT_KEY_FILE The public key does not parse: its Ed25519 part is not a curve
 *                               point.
 * @retval NEMB_ERR_AUTHENTICATION Either half of the signature is invalid.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_verify_message(const uint8_t* public_key,
                                                       size_t public_key_len,
                                                       const uint8_t* context, size_t context_len,
                                                       const uint8_t* message, size_t message_len,
                                                       const uint8_t* signature,
                                                       size_t signature_len) NEMB_NOEXCEPT;

/* ---- Message signatures of streamed messages ---- */

/**
 * @name Failure reasons of signatures and challenges
 * NembDetail.reason values 300 to 399, with the result code each goes with.
 * @{
 */
/** The context begins with "NEMB/", kept for the library's own signatures
 * (NEMB_ERR_INVALID_ARGUMENT). */
#define NEMB_REASON_RESERVED_CONTEXT 300
/** The public key does not parse as a hybrid public key: its Ed25519 part is not a curve point
 * (NEMB_ERR_NOT_KEY_FILE). */
#define NEMB_REASON_SIGNATURE_KEY_INVALID 301
/** The signature does not verify with this public key, context and message; which half failed
 * is not said (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_SIGNATURE_INVALID 302
/** The bytes are not a challenge (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_CHALLENGE_MALFORMED 303
/** @} */

/**
 * nemb_sign_stream signs the message that `read` gives under `context`, as nemb_sign_message
 * signs it: for the same identity, context and message the 3373 bytes are the same. There is no
 * size limit (messages of up to 2^64 - 1 bytes) and memory stays the same whatever the size (one
 * 64 KiB buffer), so files far larger than memory are signed without being held.
 *
 * The Ed25519 half needs the message twice: the input is read to its end, rewound with `rewind`
 * and read again, and the second reading must give the same bytes. It is checked against the
 * first before anything is signed, and a difference (in length, or in content, found with
 * Poly1305 under a secret key) fails with NEMB_ERR_INVALID_ARGUMENT and
 * NEMB_REASON_INPUT_CHANGED: a signature made from two different readings would reveal the
 * identity's Ed25519 key to whoever holds two of them. A caller whose input cannot go back (a
 * pipe) copies it to a private temporary file first. Callbacks follow the rules of the streamed
 * objects above.
 *
 * @param identity The signing identity; only read.
 * @param context What the signature is for; at most NEMB_MAX_CONTEXT_BYTES, not beginning with
 *                "NEMB/".
 * @param context_len Its length; 0 for the empty context.
 * @param read The message's read callback; required.
 * @param rewind The message's rewind callback; required.
 * @param input_ctx Passed to `read` and `rewind`.
 * @param[out] out_signature Receives the 3373-byte signature; the caller releases it with
 *                           nemb_buffer_free.
 * @param[out] out_detail Optional (null: not wanted); receives the reason on every return.
 * @retval NEMB_OK The signature was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit or a null pointer or callback
 *                                   (NEMB_REASON_ARGUMENT); a reserved context
 *                                   (NEMB_REASON_RESERVED_CONTEXT, decided before anything is
 *                                   read); a second reading that differs
 *                                   (NEMB_REASON_INPUT_CHANGED).
 * @retval NEMB_ERR_INTERNAL A callback failed (NEMB_REASON_READ_FAILED,
 *                           NEMB_REASON_REWIND_FAILED).
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread; one handle may sign on several threads at once.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_sign_stream(const NembSigningIdentity* identity,
                                                    const uint8_t* context, size_t context_len,
                                                    NembReadCallback read,
                                                    NembRewindCallback rewind, void* input_ctx,
                                                    NembBuffer* out_signature,
                                                    NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_verify_stream checks a hybrid signature of the message that `read` gives under `context`
 * by the 1984-byte hybrid public key, reading the message once; it decides as
 * nemb_verify_message decides for the same message, with the same argument rules, and has no size
 * limit (messages of up to 2^64 - 1 bytes) in constant memory. The key and the sizes are checked
 * before anything is read; the whole message is read even for a signature that cannot verify.
 *
 * @param public_key The signer's 1984-byte hybrid public key.
 * @param public_key_len Must be NEMB_HYBRID_PUBLIC_KEY_BYTES (at most
 *                       NEMB_MAX_KEY_ARGUMENT_BYTES is looked at).
 * @param context The context the signature was made under; at most NEMB_MAX_CONTEXT_BYTES.
 * @param context_len Its length.
 * @param read The message's read callback; required.
 * @param input_ctx Passed to `read`.
 * @param signature The 3373-byte signature; never null.
 * @param signature_len Must be NEMB_HYBRID_SIGNATURE_BYTES.
 * @param[out] out_detail Optional (null: not wanted); receives the reason on every return.
 * @retval NEMB_OK The signature verifies.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer or callback, or a wrong length
 *                                   (NEMB_REASON_ARGUMENT).
 * @retval NEMB_ERR_NOT_KEY_FILE The public key does not parse (NEMB_REASON_SIGNATURE_KEY_INVALID).
 * @retval NEMB_ERR_AUTHENTICATION The signature does not verify (NEMB_REASON_SIGNATURE_INVALID).
 * @retval NEMB_ERR_INTERNAL The read callback failed (NEMB_REASON_READ_FAILED).
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_verify_stream(const uint8_t* public_key,
                                                      size_t public_key_len, const uint8_t* context,
                                                      size_t context_len, NembReadCallback read,
                                                      void* input_ctx, const uint8_t* signature,
                                                      size_t signature_len,
                                                      NembDetail* out_detail) NEMB_NOEXCEPT;

/* ---- Challenge-response ---- */

/**
 * nemb_challenge_new writes a new challenge into *out_challenge: a fresh 32-byte random nonce,
 * be64(n), the n bytes of `purpose` (no terminator), be64(issued_at) and be64(lifetime), 56 + n
 * bytes in all. Times are in the caller's own unit.
 *
 * @param purpose NUL-terminated UTF-8 text saying what the challenge is for; may be empty. A
 *                purpose above 4040 bytes makes a challenge that cannot be answered.
 * @param issued_at The issue time, in the caller's unit (the library reads no clock).
 * @param lifetime How long an answer is accepted, in the same unit.
 * @param[out] out_challenge Receives the challenge; the caller releases it with
 *                           nemb_buffer_free.
 * @retval NEMB_OK The challenge was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null `purpose` or `out_challenge`, or a purpose that is not
 *                                   UTF-8 (an empty purpose is fine).
 * @retval NEMB_ERR_INTERNAL The operating system's random source failed.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_challenge_new(const char* purpose, uint64_t issued_at,
                                                      uint64_t lifetime,
                                                      NembBuffer* out_challenge) NEMB_NOEXCEPT;

/**
 * nemb_challenge_inspect decodes a challenge, so that whoever answers it can see what they sign:
 * *out_purpose receives its purpose (UTF-8, without a NUL), *out_issued_at its issue time and
 * *out_lifetime its lifetime (it is valid until issued_at + lifetime, in the issuer's time units).
 * Nothing is verified: anyone can write a challenge.
 *
 * @param challenge The challenge bytes; only read.
 * @param challenge_len At most NEMB_MAX_CHALLENGE_BYTES.
 * @param[out] out_purpose Receives the purpose; the caller releases it with nemb_buffer_free.
 * @param[out] out_issued_at Receives the issue time.
 * @param[out] out_lifetime Receives the lifetime.
 * @retval NEMB_OK The challenge was decoded.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer or a size limit.
 * @retval NEMB_ERR_MALFORMED The bytes are not a challenge.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_challenge_inspect(const uint8_t* challenge,
                                                          size_t challenge_len,
                                                          NembBuffer* out_purpose,
                                                          uint64_t* out_issued_at,
                                                          uint64_t* out_lifetime) NEMB_NOEXCEPT;

/**
 * nemb_challenge_answer signs the challenge bytes with the identity under the context
 * "NEMB/0.5 challenge" and writes the 3373-byte answer into *out_signature. The times are not
 * looked at.
 *
 * @param identity The answering identity; only read.
 * @param challenge The challenge bytes.
 * @param challenge_len At most 4096.
 * @param[out] out_signature Receives the 3373-byte answer; the caller releases it with
 *                           nemb_buffer_free.
 * @retval NEMB_OK The answer was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A challenge above 4096 bytes, a null `identity` or
 *                                   `out_signature`, or a null `challenge` with a nonzero length.
 * @retval NEMB_ERR_MALFORMED The challenge bytes do not decode.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one handle may serve concurrent calls.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_challenge_answer(const NembSigningIdentity* identity,
                                                         const uint8_t* challenge,
                                                         size_t challenge_len,
                                                         NembBuffer* out_signature) NEMB_NOEXCEPT;

/**
 * nemb_challenge_accept accepts an answer to a challenge once, at time `now`; the codes are
 * decided in the order listed. A successful call records the nonce in `spent`. Before the replay
 * check, every entry whose challenge expired before `now` is forgotten.
 *
 * Pass only challenges this application issued itself (with nemb_challenge_new) and is still
 * waiting for: the library cannot tell. A challenge made by anyone else is accepted just the same
 * once it is correctly answered, and its nonce, window and lifetime are that party's choice; one
 * whose issued_at + lifetime reaches 2^64 - 1 stays in `spent` until it is released. The cost of a
 * call grows with the logarithm of the number of remembered nonces (see nemb_spent_nonces_new).
 *
 * @param spent The set of nonces already accepted; changed on success (and purged of expired
 *              entries once the signature verified).
 * @param challenge The challenge bytes as made by nemb_challenge_new.
 * @param challenge_len At most 4096.
 * @param signature The 3373-byte answer.
 * @param signature_len Must be 3373.
 * @param public_key The answering identity's 1984-byte hybrid public key.
 * @param public_key_len Must be 1984.
 * @param now The current time, in the challenge's unit.
 * @retval NEMB_OK The answer was accepted and its nonce recorded.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null `spent`, a challenge above 4096 bytes, a null
 *                                   `challenge` with a nonzero length, a null `public_key` or
 *                                   `signature`, a signature that is not 3373 bytes or a public
 *                                   key that is not 1984 bytes.
 * @retval NEMB_ERR_MALFORMED The challenge does not decode.
 * @retval NEMB_ERR_NOT_KEY_FILE The public key does not parse.
 * @retval NEMB_ERR_CHALLENGE_EXPIRED `now` is past issued_at + lifetime (a sum above 2^64 - 1
 *                                    never expires; `now` equal to it is in time).
 * @retval NEMB_ERR_AUTHENTICATION The answer is not this key's signature of this challenge.
 * @retval NEMB_ERR_CHALLENGE_REPLAYED The nonce was accepted before and is still remembered.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread, but one `spent` set must not be passed to two calls at the same time.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_challenge_accept(NembSpentNonces* spent, const uint8_t* challenge, size_t challenge_len,
                      const uint8_t* signature, size_t signature_len, const uint8_t* public_key,
                      size_t public_key_len, uint64_t now) NEMB_NOEXCEPT;

/**
 * nemb_spent_nonces_new returns a new, empty set of spent challenge nonces for
 * nemb_challenge_accept; release it with nemb_spent_nonces_free.
 *
 * The set has no size limit: it holds one entry for every accepted answer whose challenge had not
 * expired at the last call that purged it, about 136 to 256 bytes each (136 to 256 MB for a
 * million). Expired entries are released by the next accepting call that reaches its purge. Pass
 * nemb_challenge_accept only challenges this application issued (see there): otherwise whoever
 * can get answers accepted decides how many entries there are and how long they stay.
 *
 * @return The new set, owned by the caller, or null only if memory is exhausted.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD NembSpentNonces* nemb_spent_nonces_new(void) NEMB_NOEXCEPT;

/**
 * nemb_spent_nonces_free releases a set of spent nonces. Null is accepted.
 *
 * @param spent The set to release, or null. It must not be used afterwards.
 * @par Thread safety
 * No other call may be using the set.
 */
NEMB_EXPORT void nemb_spent_nonces_free(NembSpentNonces* spent) NEMB_NOEXCEPT;

/* ---- Identity logs ---- */

/*
 * The identity log format is described at nemb_identity_verify.
 */

/**
 * nemb_identity_verify replays `log` against `recovery_key` and writes the number of devices
 * trusted after its last entry to *out_device_count.
 *
 * An identity log is the CBOR array of an identity's signed entries (Create, AddDevice,
 * RemoveDevice, Recover), each chained to the one before by its link hash; the link hash of the
 * first entry is the identity id, that of the last the head. The log is replayed in full on every
 * call. Hybrid public keys (recovery and device keys) are 1984 bytes.
 *
 * This anchors nothing without a pinned id: the recovery key is consulted only on Recover
 * entries, so any valid hybrid key verifies a log without Recover entries, whoever made it. To
 * decide whether to trust a log, use nemb_identity_verify_pinned with the identity id learnt once
 * and the identity's recovery binding; pass a recovery key here only once that has accepted the
 * binding (nemb_recovery_binding_key gives its key).
 *
 * @param log The identity log; at most 16777216 bytes and 100000 entries.
 * @param log_len Its length.
 * @param recovery_key The identity's 1984-byte recovery public key.
 * @param recovery_key_len At most 4096.
 * @param[out] out_device_count Receives the number of trusted devices.
 * @retval NEMB_OK The log verified.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null `out_device_count`, a log above 16777216 bytes, a key
 *                                   above 4096 bytes or a null pointer with a nonzero length.
 * @retval NEMB_ERR_NOT_KEY_FILE The recovery key does not parse (decided before the log is read).
 * @retval NEMB_ERR_MALFORMED The log is not in its canonical form.
 * @retval NEMB_ERR_AUTHENTICATION The replay failed: an empty log, a broken link, a bad signature,
 *                                 an entry its signer may not make, a key payload that is not a
 *                                 1984-byte key.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_identity_verify(const uint8_t* log, size_t log_len,
                                                        const uint8_t* recovery_key,
                                                        size_t recovery_key_len,
                                                        uint64_t* out_device_count) NEMB_NOEXCEPT;

/**
 * nemb_identity_verify_detailed is nemb_identity_verify with a failure detail and the number of
 * the log's Recover entries: the same arguments, checks, order and result codes, and
 * *out_detail (optional) says why a call failed, with the identity reasons (the entry for a replay
 * that stops at one). The recovery key is consulted only on Recover entries, so
 * *out_recovery_count says whether this call checked the key at all: with 0, any valid key
 * verifies the log, and nothing ties it to an identity.
 *
 * @param log The identity log; at most NEMB_MAX_LOG_BYTES.
 * @param log_len Its length.
 * @param recovery_key The identity's 1984-byte recovery public key.
 * @param recovery_key_len At most NEMB_MAX_KEY_ARGUMENT_BYTES.
 * @param[out] out_device_count Receives the number of trusted devices.
 * @param[out] out_recovery_count Optional (null: not wanted); receives the number of Recover
 *                                entries.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The log verified (NEMB_REASON_NONE).
 * @retval NEMB_ERR_INVALID_ARGUMENT As for nemb_identity_verify (NEMB_REASON_ARGUMENT).
 * @retval NEMB_ERR_NOT_KEY_FILE The recovery key does not parse, decided before the log is read
 *                               (NEMB_REASON_IDENTITY_INVALID_RECOVERY_KEY).
 * @retval NEMB_ERR_MALFORMED The log is not in its canonical form
 *                            (NEMB_REASON_IDENTITY_MALFORMED_LOG, _TOO_MANY_ENTRIES or
 *                            _LABEL_TOO_LONG).
 * @retval NEMB_ERR_AUTHENTICATION The replay failed, with its reason (NEMB_REASON_IDENTITY_*
 *                                 410 to 420).
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_identity_verify_detailed(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_key, size_t recovery_key_len,
    uint64_t* out_device_count, uint64_t* out_recovery_count, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_identity_head verifies `log` as nemb_identity_verify does and writes its 32-byte head (the
 * link hash of the last entry) into *out_head.
 *
 * Like nemb_identity_verify, this anchors nothing without a pinned id: the recovery key is
 * consulted only on Recover entries, so any valid key verifies a log without them. Decide trust
 * with nemb_identity_verify_pinned (the identity id learnt once and the recovery binding) first.
 *
 * @param log The identity log; at most 16777216 bytes.
 * @param log_len Its length.
 * @param recovery_key The identity's 1984-byte recovery public key.
 * @param recovery_key_len At most 4096.
 * @param[out] out_head Receives the 32-byte head; the caller releases it with nemb_buffer_free.
 * @retval NEMB_OK The log verified.
 * @retval NEMB_ERR_INVALID_ARGUMENT As for nemb_identity_verify, with a null `out_head`.
 * @retval NEMB_ERR_NOT_KEY_FILE As for nemb_identity_verify: the recovery key does not parse.
 * @retval NEMB_ERR_MALFORMED As for nemb_identity_verify: the log is not in its canonical form.
 * @retval NEMB_ERR_AUTHENTICATION As for nemb_identity_verify: the replay failed.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_identity_head(const uint8_t* log, size_t log_len,
                                                      const uint8_t* recovery_key,
                                                      size_t recovery_key_len,
                                                      NembBuffer* out_head) NEMB_NOEXCEPT;

/**
 * nemb_identity_verify_pinned verifies `log` against the identity id the caller pinned, through
 * the identity's 5389-byte recovery binding (identity id || recovery key || signature by the
 * identity's first device), and writes the number of trusted devices to *out_device_count.
 *
 * @param log The identity log; at most 16777216 bytes.
 * @param log_len Its length.
 * @param recovery_binding The identity's recovery binding.
 * @param recovery_binding_len 5389.
 * @param identity_id The 32-byte identity id the caller pinned when it first saw the identity.
 * @param identity_id_len Must be 32.
 * @param[out] out_device_count Receives the number of trusted devices.
 * @retval NEMB_OK The log verified against the pinned id.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null `out_device_count`, a null `identity_id` or an
 *                                   `identity_id_len` other than 32, a log above 16777216 bytes,
 *                                   a binding above 5389 bytes or a null pointer with a nonzero
 *                                   length.
 * @retval NEMB_ERR_MALFORMED A binding that is not 5389 bytes or whose recovery key does not
 *                            parse, or a log that is not canonical.
 * @retval NEMB_ERR_AUTHENTICATION The binding is for another identity id than the pinned one or
 *                                 the log's, its signature does not verify, or the replay fails.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_identity_verify_pinned(const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
                            size_t recovery_binding_len, const uint8_t* identity_id,
                            size_t identity_id_len, uint64_t* out_device_count) NEMB_NOEXCEPT;

/**
 * nemb_identity_verify_pinned_detailed is nemb_identity_verify_pinned with a failure detail: the
 * same arguments, checks, order and result codes, and *out_detail (optional) says why a call
 * failed: a malformed binding or log, a binding for another identity
 * (NEMB_REASON_IDENTITY_MISMATCH) or whose signature does not verify
 * (NEMB_REASON_IDENTITY_BAD_BINDING), or the replay's reason and the entry it stopped at.
 *
 * @param log The identity log; at most NEMB_MAX_LOG_BYTES.
 * @param log_len Its length.
 * @param recovery_binding The identity's recovery binding.
 * @param recovery_binding_len NEMB_RECOVERY_BINDING_BYTES.
 * @param identity_id The 32-byte identity id the caller pinned.
 * @param identity_id_len Must be 32.
 * @param[out] out_device_count Receives the number of trusted devices.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The log verified against the pinned id (NEMB_REASON_NONE).
 * @retval NEMB_ERR_INVALID_ARGUMENT As for nemb_identity_verify_pinned (NEMB_REASON_ARGUMENT).
 * @retval NEMB_ERR_MALFORMED NEMB_REASON_IDENTITY_MALFORMED_RECOVERY_BINDING, or a log that is not
 *                            canonical (NEMB_REASON_IDENTITY_MALFORMED_LOG, _TOO_MANY_ENTRIES or
 *                            _LABEL_TOO_LONG).
 * @retval NEMB_ERR_AUTHENTICATION NEMB_REASON_IDENTITY_MISMATCH, NEMB_REASON_IDENTITY_BAD_BINDING
 *                                 or a replay reason (NEMB_REASON_IDENTITY_* 410 to 420).
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_identity_verify_pinned_detailed(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
    size_t recovery_binding_len, const uint8_t* identity_id, size_t identity_id_len,
    uint64_t* out_device_count, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_recovery_binding_key writes the 1984-byte recovery public key that a 5389-byte recovery
 * binding names (its bytes 32 to 2015) to *out_recovery_key. It only parses: the key is the
 * identity's once nemb_identity_verify_pinned() has accepted the same binding with the log and the
 * pinned id; pass it then to nemb_identity_head() or nemb_identity_trusts_device().
 *
 * @param recovery_binding The identity's recovery binding.
 * @param recovery_binding_len 5389.
 * @param[out] out_recovery_key Receives the recovery public key (1984 bytes).
 * @retval NEMB_OK The key was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null `out_recovery_key`, a binding above 5389 bytes or a
 *                                   null pointer with a nonzero length.
 * @retval NEMB_ERR_MALFORMED A binding that is not 5389 bytes or whose recovery key does not
 *                            parse.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_recovery_binding_key(const uint8_t* recovery_binding, size_t recovery_binding_len,
                          NembBuffer* out_recovery_key) NEMB_NOEXCEPT;

/**
 * nemb_identity_trusts_device verifies `log` against `recovery_key` and writes 1 to *out_trusted
 * if `device_key` belongs to a device trusted after the last entry, else 0 (also for a device
 * that was removed or that a recovery replaced). Both keys are parsed before the log is read.
 *
 * Like nemb_identity_verify, this anchors nothing without a pinned id: the recovery key is
 * consulted only on Recover entries, so any valid key verifies a log without them, and such a log
 * trusts whatever devices its maker chose. Decide trust with nemb_identity_verify_pinned (the
 * identity id learnt once and the recovery binding) first, then ask this with the key
 * nemb_recovery_binding_key reads from that binding.
 *
 * @param log The identity log; at most 16777216 bytes.
 * @param log_len Its length.
 * @param recovery_key The identity's 1984-byte recovery public key.
 * @param recovery_key_len At most 4096.
 * @param device_key The device's 1984-byte hybrid public key.
 * @param device_key_len At most 4096.
 * @param[out] out_trusted Receives 1 if the device is trusted, else 0.
 * @retval NEMB_OK The log verified and the answer was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT As for nemb_identity_verify, with a null `out_trusted` and a
 *                                   device key above 4096 bytes.
 * @retval NEMB_ERR_NOT_KEY_FILE The recovery key or the device key does not parse.
 * @retval NEMB_ERR_MALFORMED As for nemb_identity_verify: the log is not in its canonical form.
 * @retval NEMB_ERR_AUTHENTICATION As for nemb_identity_verify: the replay failed.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_identity_trusts_device(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_key, size_t recovery_key_len,
    const uint8_t* device_key, size_t device_key_len, uint32_t* out_trusted) NEMB_NOEXCEPT;

/**
 * nemb_identity_trusts_device_detailed is nemb_identity_trusts_device with a failure detail: the
 * same arguments, checks, order, result codes and answer, and *out_detail (optional) says why a
 * call failed, naming which key does not parse. It anchors no more than
 * nemb_identity_trusts_device does.
 *
 * @param log The identity log; at most NEMB_MAX_LOG_BYTES.
 * @param log_len Its length.
 * @param recovery_key The identity's 1984-byte recovery public key.
 * @param recovery_key_len At most NEMB_MAX_KEY_ARGUMENT_BYTES.
 * @param device_key The device's 1984-byte hybrid public key.
 * @param device_key_len At most NEMB_MAX_KEY_ARGUMENT_BYTES.
 * @param[out] out_trusted Receives 1 if the device is trusted, else 0.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The log verified and the answer was written (NEMB_REASON_NONE).
 * @retval NEMB_ERR_INVALID_ARGUMENT As for nemb_identity_trusts_device (NEMB_REASON_ARGUMENT).
 * @retval NEMB_ERR_NOT_KEY_FILE The recovery key (NEMB_REASON_IDENTITY_INVALID_RECOVERY_KEY) or the
 *                               device key (NEMB_REASON_IDENTITY_INVALID_DEVICE_KEY) does not
 *                               parse, decided in this order before the log is read.
 * @retval NEMB_ERR_MALFORMED As for nemb_identity_verify_detailed.
 * @retval NEMB_ERR_AUTHENTICATION As for nemb_identity_verify_detailed.
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_identity_trusts_device_detailed(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_key, size_t recovery_key_len,
    const uint8_t* device_key, size_t device_key_len, uint32_t* out_trusted,
    NembDetail* out_detail) NEMB_NOEXCEPT;

/* ---- Epochs ---- */

/*
 * The epoch chain format is described at nemb_epoch_verify, epoch bindings at
 * nemb_epoch_verify_bound.
 */

/**
 * nemb_epoch_verify checks every epoch of `chain` and writes the number of epochs (0 for an empty
 * chain) to *out_epoch_count.
 *
 * An epoch chain is the CBOR array of an identity's epochs, at most 16777216 bytes and 1000000
 * epochs: each holds its index, a 1216-byte public key and its hash, which commits to the hash of
 * the epoch before. This check alone does not tie the chain to an identity; see
 * nemb_epoch_verify_bound.
 *
 * @param chain The epoch chain.
 * @param chain_len At most 16777216.
 * @param[out] out_epoch_count Receives the number of epochs.
 * @retval NEMB_OK The chain verified.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null `out_epoch_count`, a chain above 16777216 bytes or a
 *                                   null `chain` with a nonzero length.
 * @retval NEMB_ERR_MALFORMED The chain is not in its canonical form.
 * @retval NEMB_ERR_AUTHENTICATION An index, key length or hash is wrong.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_epoch_verify(const uint8_t* chain, size_t chain_len,
                                                     uint64_t* out_epoch_count) NEMB_NOEXCEPT;

/**
 * nemb_epoch_public_key verifies the whole chain as nemb_epoch_verify does and then writes a copy
 * of the 1216-byte public key of epoch `epoch` (counted from 0) into *out_public_key.
 *
 * @param chain The epoch chain.
 * @param chain_len At most 16777216.
 * @param epoch The epoch's index, from 0.
 * @param[out] out_public_key Receives the 1216-byte recipient public key; the caller releases it
 *                            with nemb_buffer_free.
 * @retval NEMB_OK The chain verified and the key was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT As for nemb_epoch_verify, with a null `out_public_key`; or an
 *                                   `epoch` that is not below the number of epochs, decided after
 *                                   the chain verified.
 * @retval NEMB_ERR_MALFORMED As for nemb_epoch_verify: the chain is not in its canonical form.
 * @retval NEMB_ERR_AUTHENTICATION As for nemb_epoch_verify: an index, key length or hash is wrong.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_epoch_public_key(const uint8_t* chain, size_t chain_len,
                                                         uint64_t epoch,
                                                         NembBuffer* out_public_key) NEMB_NOEXCEPT;

/**
 * nemb_epoch_verify_bound opens the identity as nemb_identity_verify_pinned does (with its codes),
 * then checks that `epoch_binding` binds `chain` to it: the binding names the identity, a link
 * hash found in the log, the hash of the chain's last epoch and the chain's epoch count, and is
 * signed by a device trusted after the log's last entry. On success *out_epoch_count receives the
 * number of epochs. The checks run in this order: every argument (the pinned opening's
 * included), the pinned opening, the form of the chain and of the epoch binding, then the binding.
 *
 * @param log The identity log; at most 16777216 bytes.
 * @param log_len Its length.
 * @param recovery_binding The identity's 5389-byte recovery binding.
 * @param recovery_binding_len 5389.
 * @param identity_id The pinned 32-byte identity id.
 * @param identity_id_len Must be 32.
 * @param chain The epoch chain.
 * @param chain_len At most 16777216.
 * @param epoch_binding The 3509-byte epoch binding.
 * @param epoch_binding_len 3509.
 * @param[out] out_epoch_count Receives the number of epochs.
 * @retval NEMB_OK The identity, the chain and the binding verified.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null `out_epoch_count`, an epoch binding above 3509 bytes, a
 *                                   chain above 16777216 bytes, a null pointer with a nonzero
 *                                   length, or any argument error of nemb_identity_verify_pinned.
 * @retval NEMB_ERR_MALFORMED As for nemb_identity_verify_pinned (a malformed recovery binding or
 *                            log); then a chain that is not canonical or an epoch binding that
 *                            is not exactly 3509 bytes.
 * @retval NEMB_ERR_AUTHENTICATION As for nemb_identity_verify_pinned (the identity does not
 *                                 verify); then a binding that does not hold.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_epoch_verify_bound(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
    size_t recovery_binding_len, const uint8_t* identity_id, size_t identity_id_len,
    const uint8_t* chain, size_t chain_len, const uint8_t* epoch_binding, size_t epoch_binding_len,
    uint64_t* out_epoch_count) NEMB_NOEXCEPT;

/**
 * nemb_epoch_verify_bound_detailed is nemb_epoch_verify_bound with a failure detail: the same
 * arguments, checks, order and result codes, and *out_detail (optional) says why a call failed:
 * the reason of the pinned opening as nemb_identity_verify_pinned_detailed gives it, then a chain
 * that is not canonical (NEMB_REASON_EPOCH_MALFORMED_CHAIN, NEMB_REASON_EPOCH_TOO_MANY), an epoch
 * binding of the wrong size (NEMB_REASON_EPOCH_MALFORMED_BINDING), then the bound check: a binding
 * for another identity (NEMB_REASON_IDENTITY_MISMATCH), one that does not match the chain or the
 * log (NEMB_REASON_EPOCH_NOT_BOUND), one by a device not trusted after the log's last entry
 * (NEMB_REASON_EPOCH_UNTRUSTED_SIGNER) or whose signature does not verify
 * (NEMB_REASON_IDENTITY_BAD_BINDING).
 *
 * @param log The identity log; at most NEMB_MAX_LOG_BYTES.
 * @param log_len Its length.
 * @param recovery_binding The identity's recovery binding.
 * @param recovery_binding_len NEMB_RECOVERY_BINDING_BYTES.
 * @param identity_id The pinned 32-byte identity id.
 * @param identity_id_len Must be 32.
 * @param chain The epoch chain.
 * @param chain_len At most NEMB_MAX_LOG_BYTES.
 * @param epoch_binding The epoch binding.
 * @param epoch_binding_len NEMB_EPOCH_BINDING_BYTES.
 * @param[out] out_epoch_count Receives the number of epochs.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The identity, the chain and the binding verified (NEMB_REASON_NONE).
 * @retval NEMB_ERR_INVALID_ARGUMENT As for nemb_epoch_verify_bound (NEMB_REASON_ARGUMENT).
 * @retval NEMB_ERR_MALFORMED As for nemb_epoch_verify_bound, with the reasons above.
 * @retval NEMB_ERR_AUTHENTICATION As for nemb_epoch_verify_bound, with the reasons above.
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_epoch_verify_bound_detailed(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
    size_t recovery_binding_len, const uint8_t* identity_id, size_t identity_id_len,
    const uint8_t* chain, size_t chain_len, const uint8_t* epoch_binding, size_t epoch_binding_len,
    uint64_t* out_epoch_count, NembDetail* out_detail) NEMB_NOEXCEPT;

/* ---- Identity log failure reasons ---- */

/**
 * @name Identity log failure reasons
 * The reasons (NembDetail.reason) of the identity and epoch exports, 400 to 499 and, for the
 * epochs, 500 to 506 and 510, with the result code each goes with. Where a reason names an entry,
 * NembDetail.position is its seq (for a producer, the seq of the entry it would have made); the
 * reasons that name one are NEMB_REASON_IDENTITY_LATER_CREATE, _SEQUENCE_MISMATCH,
 * _LINK_MISMATCH, _UNKNOWN_SIGNER, _BAD_ENTRY_SIGNATURE, _KEY_PAYLOAD_SIZE,
 * _DEVICE_ALREADY_TRUSTED, _UNKNOWN_DEVICE and _LAST_DEVICE. A reason that names an epoch gives
 * its index, and the others say what their position is.
 * @{
 */
/** The log is not in its canonical form (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_IDENTITY_MALFORMED_LOG 400
/** The log has more than 100000 entries, or would have; the position is the count, as the log
 * declares it or as it would be (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_IDENTITY_TOO_MANY_ENTRIES 401
/** A device label is longer than NEMB_MAX_DEVICE_LABEL_BYTES (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_IDENTITY_LABEL_TOO_LONG 402
/** The recovery binding is not 5389 bytes long, or its recovery key does not parse
 * (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_IDENTITY_MALFORMED_RECOVERY_BINDING 403
/** A recovery key argument does not parse as a hybrid public key (NEMB_ERR_NOT_KEY_FILE). */
#define NEMB_REASON_IDENTITY_INVALID_RECOVERY_KEY 404
/** A device key argument does not parse as a hybrid public key (NEMB_ERR_NOT_KEY_FILE). */
#define NEMB_REASON_IDENTITY_INVALID_DEVICE_KEY 405
/** The log has no entries (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_EMPTY_LOG 410
/** The log's first entry is not a Create (NEMB_ERR_AUTHENTICATION); it names no position, since
 * the entry is always the first. */
#define NEMB_REASON_IDENTITY_FIRST_NOT_CREATE 411
/** A Create entry stands after the first entry; the position is its seq
 * (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_LATER_CREATE 412
/** An entry's seq is not its place in the log; the position is that place, counted from 0
 * (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_SEQUENCE_MISMATCH 413
/** An entry's link is not the hash of its content and signature; the position is its seq
 * (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_LINK_MISMATCH 414
/** An entry's signer is not a key that may sign it: not a trusted device (AddDevice,
 * RemoveDevice), not the recovery key (Recover), not its own key (Create); the position is its
 * seq. Producers give it for a signing identity that is none of these, with the seq of the entry
 * it would have signed (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_UNKNOWN_SIGNER 415
/** An entry's signature does not verify, or the key it carries does not parse; the position is
 * its seq (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_BAD_ENTRY_SIGNATURE 416
/** The key an entry carries is not 1984 bytes long; the position is its seq
 * (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_KEY_PAYLOAD_SIZE 417
/** The device to add (or to recover onto) is already trusted; the position is the seq of the
 * entry that adds it (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_DEVICE_ALREADY_TRUSTED 418
/** The device to remove is not trusted; the position is the seq of the entry that removes it
 * (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_UNKNOWN_DEVICE 419
/** The device to remove is the only trusted device; the position is the seq of the entry that
 * removes it (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_LAST_DEVICE 420
/** The recovery binding names another identity than the pinned id or the log
 * (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_MISMATCH 430
/** A binding's signature does not verify, or the first entry's key does not parse
 * (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_BAD_BINDING 431
/** The epoch binding does not match the epoch chain or the identity log
 * (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_EPOCH_NOT_BOUND 500
/** The epoch binding is not 3509 bytes long (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_EPOCH_MALFORMED_BINDING 501
/** The epoch chain is not in its canonical form (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_EPOCH_MALFORMED_CHAIN 502
/** The epoch chain has more than 1000000 epochs, or would have; the position is the count, as the
 * chain declares it or as it would be (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_EPOCH_TOO_MANY 503
/** An epoch's index is not its place in the chain; the position is that place, counted from 0
 * (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_EPOCH_INDEX_MISMATCH 504
/** An epoch's public key is not 1216 bytes long; the position is the epoch's index
 * (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_EPOCH_KEY_LENGTH 505
/** An epoch's hash is not the hash of its key and the epoch before; the position is the epoch's
 * index (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_EPOCH_HASH_MISMATCH 506
/** The epoch binding is signed, or is to be signed, by a key that is not a device trusted after
 * the log's last entry: never one of the identity's devices, or removed since, or dropped by a
 * recovery (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_EPOCH_UNTRUSTED_SIGNER 510
/** The log's head is not the `expected_head` the caller gave: the log changed since the caller
 * read it, and nothing was signed (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_STALE_HEAD 460
/** The log would grow past NEMB_MAX_LOG_BYTES, which no verifier takes; the position is the size
 * it would have (NEMB_ERR_INVALID_ARGUMENT). */
#define NEMB_REASON_IDENTITY_LOG_TOO_LARGE 461
/** The signing identity is not the device whose key the log's Create entry carries
 * (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_NOT_CREATOR 462
/** The enrolment request breaks its layout or is not in its canonical form (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_IDENTITY_MALFORMED_REQUEST 463
/** The enrolment request's signature does not verify (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_BAD_REQUEST_SIGNATURE 464
/** The enrolment request names another identity id (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY 465
/** @} */

/* ---- Identity ids ---- */

/**
 * nemb_identity_id writes the identity id that `log` names, the 32-byte link hash stored in its
 * first entry, into *out_id. The log is decoded strictly, as the verifiers decode it, but nothing
 * is replayed: no signature and no link hash is checked, so the id proves nothing about the log,
 * which anyone can write for an identity id of their choosing. It is the value to compare with
 * the identity id the identity's owner gives, or to pin; nemb_identity_verify_pinned then decides
 * whether the log is that identity's.
 *
 * @param log The identity log; at most NEMB_MAX_LOG_BYTES.
 * @param log_len Its length.
 * @param[out] out_id Receives the 32-byte identity id; the caller releases it with
 *                    nemb_buffer_free. Untouched on failure.
 * @param[out] out_detail Optional (null: not wanted); written on every return.
 * @retval NEMB_OK The id was written (NEMB_REASON_NONE).
 * @retval NEMB_ERR_INVALID_ARGUMENT A null `out_id`, a log above NEMB_MAX_LOG_BYTES or a null `log`
 *                                   with a nonzero length (NEMB_REASON_ARGUMENT).
 * @retval NEMB_ERR_MALFORMED The log is not in its canonical form
 *                            (NEMB_REASON_IDENTITY_MALFORMED_LOG,
 * NEMB_REASON_IDENTITY_TOO_MANY_ENTRIES or NEMB_REASON_IDENTITY_LABEL_TOO_LONG).
 * @retval NEMB_ERR_AUTHENTICATION The log has no entries, as for nemb_identity_verify
 *                                 (NEMB_REASON_IDENTITY_EMPTY_LOG).
 * @retval NEMB_ERR_PANIC An internal fault was caught (NEMB_REASON_INTERNAL_FAULT).
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_identity_id(const uint8_t* log, size_t log_len,
                                                    NembBuffer* out_id,
                                                    NembDetail* out_detail) NEMB_NOEXCEPT;

/* ---- Making identity logs ---- */

/*
 * These exports make what the identity exports verify: a new identity log, its recovery binding,
 * a device's enrolment request, and the entries that add, remove and recover devices. They build
 * and sign every byte under the library's own contexts themselves (the entry message, the
 * binding's message, the request's message); no caller chooses the bytes signed under a "NEMB/"
 * context. Each reports a NembDetail and returns the code a verifier gives for the same fault.
 *
 * An export that extends a log first opens it as nemb_identity_verify_pinned() does, pinned to the
 * identity id that the recovery binding names (so the binding must still be the first device's,
 * for the log's id), and refuses a log that does not open with that function's codes. It then
 * refuses, before signing anything, a log whose head is not `expected_head` (the head the caller
 * last read: NEMB_ERR_AUTHENTICATION with NEMB_REASON_IDENTITY_STALE_HEAD), so that two writers
 * working from one stored log cannot fork it, and every entry a verifier would refuse. The new log
 * is the input log with one entry appended (seq, prev, signer, link and signature as a verifier
 * recomputes them), every entry head declaring the item count the input log declares.
 *
 * Enrolment request: a new device's consent to join an identity. An AddDevice or Recover entry is
 * signed only by an existing device or the recovery key, so the log cannot show that the new key's
 * owner agreed; nemb_identity_add_device() and nemb_identity_recover() therefore accept a new key
 * only in a request that its own key signed. The request is one CBOR item of the library's profile
 * (every head in its shortest form; any other form is refused), NEMB_MIN_ENROLMENT_REQUEST_BYTES
 * to NEMB_MAX_ENROLMENT_REQUEST_BYTES long:
 *
 *   0x84                               an array of 4 items:
 *   0x59 0x07 0xC0 || 1984 bytes       the new device's hybrid public key
 *   0x58 0x20 || 32 bytes              the identity id it agrees to join
 *   a text head || 0 to 256 bytes      its label, UTF-8
 *   0x59 0x0D 0x2D || 3373 bytes       its hybrid signature, under the context
 *                                      "NEMB/1.1 device enrolment", of
 *                                      public key || identity id || be64(label length) || label
 *
 * The check is made when the entry is signed: a verifier of the log sees only the entry.
 */

/**
 * @name Identity log sizes and events
 * @{
 */
/** The longest label of a device (in an identity log entry or an enrolment request), in bytes. */
#define NEMB_MAX_DEVICE_LABEL_BYTES 256
/** The most entries an identity log holds. */
#define NEMB_MAX_LOG_ENTRIES 100000
/** The shortest enrolment request (an empty label). */
#define NEMB_MIN_ENROLMENT_REQUEST_BYTES 5399
/** The longest enrolment request (a label of 256 bytes). */
#define NEMB_MAX_ENROLMENT_REQUEST_BYTES 5657
/** The event of a Create entry, as in an identity log and its history. */
#define NEMB_IDENTITY_EVENT_CREATE 1
/** The event of an AddDevice entry. */
#define NEMB_IDENTITY_EVENT_ADD_DEVICE 2
/** The event of a RemoveDevice entry. */
#define NEMB_IDENTITY_EVENT_REMOVE_DEVICE 3
/** The event of a Recover entry. */
#define NEMB_IDENTITY_EVENT_RECOVER 4
/** @} */

/**
 * @name Identity records
 * What nemb_identity_devices(), nemb_identity_history() and
 * nemb_device_enrolment_request_inspect() write: plain C structs that a caller reads in place,
 * without parsing. Their layout is fixed: the fields in the order declared, no padding between
 * them, and the size given here (the padding at the end is zero in every record the library
 * writes). A NembBuffer of records holds an array of them, len being the number of records times
 * the record's size; its storage is suitably aligned for the record type.
 *
 * A label is `label_len` bytes of UTF-8 followed by a NUL, and the rest of `label` is zero. A log
 * written by another program may carry a label that holds a NUL itself: take `label_len` bytes
 * rather than reading up to the first NUL.
 * @{
 */
/** sizeof(NembIdentitySummary). */
#define NEMB_IDENTITY_SUMMARY_BYTES 80
/** sizeof(NembDevice): 2285 bytes of fields and 3 of padding. */
#define NEMB_DEVICE_BYTES 2288
/** sizeof(NembHistoryEntry): 337 bytes of fields and 7 of padding. */
#define NEMB_HISTORY_ENTRY_BYTES 344
/** sizeof(NembEnrolmentRequestInfo): 2309 bytes of fields and 3 of padding. */
#define NEMB_ENROLMENT_REQUEST_INFO_BYTES 2312
/** @} */

/**
 * NembIdentitySummary is an identity as nemb_identity_devices() finds it. Offsets: identity_id 0,
 * head 32, entry_count 64, device_count 72.
 */
typedef struct NembIdentitySummary {
  /** The identity id: the link hash of the log's Create entry. */
  uint8_t identity_id[NEMB_HASH_BYTES];
  /** The log's head (its last entry's link): the `expected_head` of the log's next change. */
  uint8_t head[NEMB_HASH_BYTES];
  /** The log's number of entries. */
  uint64_t entry_count;
  /** The number of trusted devices: the NembDevice records listed with the summary. */
  uint64_t device_count;
} NembIdentitySummary;

/**
 * NembDevice is a device trusted after a log's last entry. Offsets: added 0, device_id 8,
 * public_key 40, label_len 2024, label 2028.
 */
typedef struct NembDevice {
  /** The seq of the entry that made the device trusted (its Create, AddDevice or Recover). */
  uint64_t added;
  /** The device id: the digest that the signing fingerprint of its key shows. */
  uint8_t device_id[NEMB_HASH_BYTES];
  /** The device's hybrid public key. */
  uint8_t public_key[NEMB_HYBRID_PUBLIC_KEY_BYTES];
  /** The length of the label in bytes, 0 to NEMB_MAX_DEVICE_LABEL_BYTES. */
  uint32_t label_len;
  /** The label of entry `added`, UTF-8, followed by a NUL. */
  char label[NEMB_MAX_DEVICE_LABEL_BYTES + 1];
} NembDevice;

/**
 * NembHistoryEntry is one entry of a log as its history shows it. Offsets: seq 0, event 8,
 * device_id 12, signer_id 44, label_len 76, label 80.
 */
typedef struct NembHistoryEntry {
  /** The entry's seq, its position in the log. */
  uint64_t seq;
  /** Its event: a NEMB_IDENTITY_EVENT_* value. */
  uint32_t event;
  /** The id of the device the entry creates, adds, removes or recovers onto. */
  uint8_t device_id[NEMB_HASH_BYTES];
  /** The id of the key that signed it: a device, or the recovery key for a Recover. */
  uint8_t signer_id[NEMB_HASH_BYTES];
  /** The length of the label in bytes, 0 to NEMB_MAX_DEVICE_LABEL_BYTES (0 for a RemoveDevice). */
  uint32_t label_len;
  /** The entry's label, UTF-8, followed by a NUL. */
  char label[NEMB_MAX_DEVICE_LABEL_BYTES + 1];
} NembHistoryEntry;

/**
 * NembEnrolmentRequestInfo is what an enrolment request asks, as
 * nemb_device_enrolment_request_inspect() reads it. Offsets: identity_id 0, device_id 32,
 * public_key 64, label_len 2048, label 2052.
 */
typedef struct NembEnrolmentRequestInfo {
  /** The identity id the new device agrees to join. */
  uint8_t identity_id[NEMB_HASH_BYTES];
  /** The new device's id: the digest that the signing fingerprint of its key shows. */
  uint8_t device_id[NEMB_HASH_BYTES];
  /** The new device's hybrid public key, which signed the request. */
  uint8_t public_key[NEMB_HYBRID_PUBLIC_KEY_BYTES];
  /** The length of the label in bytes, 0 to NEMB_MAX_DEVICE_LABEL_BYTES. */
  uint32_t label_len;
  /** The label the new entry will carry, UTF-8, followed by a NUL. */
  char label[NEMB_MAX_DEVICE_LABEL_BYTES + 1];
} NembEnrolmentRequestInfo;

/**
 * nemb_identity_create writes a new identity log to *out_log: one Create entry (seq 0, a 7-item
 * head) that carries the first device's hybrid public key and `label`, signed by that device. Its
 * link hash is the identity id; make the identity's recovery binding next, with
 * nemb_recovery_binding_create().
 *
 * @param first_device The identity's first device; only read.
 * @param label The device's label: UTF-8, at most NEMB_MAX_DEVICE_LABEL_BYTES bytes; may be "".
 * @param[out] out_log Receives the log; the caller releases it with nemb_buffer_free.
 * @param[out] out_detail Optional (null when not wanted); receives the reason on every return.
 * @retval NEMB_OK The log was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, or a label that is not UTF-8.
 * @retval NEMB_ERR_MALFORMED The label is longer than 256 bytes
 *         (NEMB_REASON_IDENTITY_LABEL_TOO_LONG).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_identity_create(const NembSigningIdentity* first_device,
                                                        const char* label, NembBuffer* out_log,
                                                        NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_recovery_binding_create writes the identity's 5389-byte recovery binding to *out_binding:
 * identity id || recovery key || signature by the first device under "NEMB/1.0 recovery binding".
 * `log` must replay against `recovery_key` as nemb_identity_verify() checks it (with its codes,
 * the key parsed before the log is read), and `first_device` must be the device whose key the
 * log's Create entry carries, trusted still or not.
 *
 * @param log The identity log (any length of it; normally the one entry nemb_identity_create
 *            wrote).
 * @param log_len At most NEMB_MAX_LOG_BYTES.
 * @param first_device The device that created the identity; only read.
 * @param recovery_key The 1984-byte hybrid public key to bind as the recovery key.
 * @param recovery_key_len At most NEMB_MAX_KEY_ARGUMENT_BYTES.
 * @param[out] out_binding Receives the binding; the caller releases it with nemb_buffer_free.
 * @param[out] out_detail Optional (null when not wanted); receives the reason on every return.
 * @retval NEMB_OK The binding was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit or a null pointer.
 * @retval NEMB_ERR_NOT_KEY_FILE The recovery key does not parse
 *         (NEMB_REASON_IDENTITY_INVALID_RECOVERY_KEY).
 * @retval NEMB_ERR_MALFORMED The log is not in its canonical form.
 * @retval NEMB_ERR_AUTHENTICATION The log does not replay against the recovery key, or
 *         `first_device` did not create it (NEMB_REASON_IDENTITY_NOT_CREATOR).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_recovery_binding_create(
    const uint8_t* log, size_t log_len, const NembSigningIdentity* first_device,
    const uint8_t* recovery_key, size_t recovery_key_len, NembBuffer* out_binding,
    NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_device_enrolment_request writes the enrolment request of `new_device` to *out_request: its
 * hybrid public key, the identity id it agrees to join and its label, signed by it under
 * "NEMB/1.1 device enrolment" (layout above). A device of the identity, or its recovery key, then
 * enrols it with nemb_identity_add_device() or nemb_identity_recover(); the label is the one the
 * new entry carries.
 *
 * @param new_device The device that asks to join; only read.
 * @param identity_id The 32-byte id of the identity to join.
 * @param identity_id_len Must be 32.
 * @param label The device's label: UTF-8, at most NEMB_MAX_DEVICE_LABEL_BYTES bytes; may be "".
 * @param[out] out_request Receives the request; the caller releases it with nemb_buffer_free.
 * @param[out] out_detail Optional (null when not wanted); receives the reason on every return.
 * @retval NEMB_OK The request was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, an id length other than 32, or a label that
 *         is not UTF-8.
 * @retval NEMB_ERR_MALFORMED The label is longer than 256 bytes
 *         (NEMB_REASON_IDENTITY_LABEL_TOO_LONG).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_device_enrolment_request(
    const NembSigningIdentity* new_device, const uint8_t* identity_id, size_t identity_id_len,
    const char* label, NembBuffer* out_request, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_device_enrolment_request_inspect reads an enrolment request as nemb_identity_add_device()
 * does (in its canonical form only), checks that the key it carries signed it, and writes what it
 * asks to *out_info: the identity id it names, the new device's id and key, and its label. Show
 * these before the request is approved ("add the device "phone", signing fingerprint ..."), for
 * the person to compare the fingerprint with the one the new device shows. Whether the request
 * names the identity it is meant for, and whether its key is trusted already, is left to
 * nemb_identity_add_device() and nemb_identity_recover(), which check both before they enrol it.
 *
 * @param request The enrolment request.
 * @param request_len At most NEMB_MAX_ENROLMENT_REQUEST_BYTES.
 * @param[out] out_info Receives the request's fields; written only on success.
 * @param[out] out_detail Optional (null when not wanted); receives the reason on every return.
 * @retval NEMB_OK The request verified and *out_info was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, or a request over its size limit.
 * @retval NEMB_ERR_MALFORMED The request is not in its canonical form
 *         (NEMB_REASON_IDENTITY_MALFORMED_REQUEST).
 * @retval NEMB_ERR_AUTHENTICATION Its signature does not verify under the key it carries
 *         (NEMB_REASON_IDENTITY_BAD_REQUEST_SIGNATURE).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_device_enrolment_request_inspect(
    const uint8_t* request, size_t request_len, NembEnrolmentRequestInfo* out_info,
    NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_identity_add_device appends an AddDevice entry, signed by `signer`, that trusts the device
 * of `request`, and writes the new log to *out_log. In this order, after the argument checks: the
 * log must open pinned to the binding's identity id (nemb_identity_verify_pinned()'s
 * NEMB_ERR_MALFORMED and NEMB_ERR_AUTHENTICATION); its head must be `expected_head`; the request
 * must be in its canonical form (NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_MALFORMED_REQUEST),
 * verify (NEMB_REASON_IDENTITY_BAD_REQUEST_SIGNATURE), name the log's identity id
 * (NEMB_REASON_IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY) and carry a key that is not trusted
 * (NEMB_REASON_IDENTITY_DEVICE_ALREADY_TRUSTED); the log must have room for one more entry
 * (NEMB_ERR_MALFORMED, NEMB_REASON_IDENTITY_TOO_MANY_ENTRIES); `signer` must be a trusted device
 * (NEMB_REASON_IDENTITY_UNKNOWN_SIGNER); the new log may not pass NEMB_MAX_LOG_BYTES
 * (NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_IDENTITY_LOG_TOO_LARGE). The reasons without a code
 * named are NEMB_ERR_AUTHENTICATION; where a reason names the new entry, the detail's position is
 * its seq.
 *
 * @param log The identity log, as last stored; at most NEMB_MAX_LOG_BYTES.
 * @param log_len Its length.
 * @param recovery_binding The identity's recovery binding.
 * @param recovery_binding_len NEMB_RECOVERY_BINDING_BYTES.
 * @param expected_head The 32-byte head the caller read with the log (the last entry's link).
 * @param expected_head_len Must be 32.
 * @param signer A trusted device of the identity; only read.
 * @param request The new device's enrolment request.
 * @param request_len At most NEMB_MAX_ENROLMENT_REQUEST_BYTES.
 * @param[out] out_log Receives the new log; the caller releases it with nemb_buffer_free.
 * @param[out] out_detail Optional (null when not wanted); receives the reason on every return.
 * @retval NEMB_OK The new log was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer, a wrong head length, or a log
 *         that would grow too large.
 * @retval NEMB_ERR_MALFORMED A malformed log, binding or request, or a full log.
 * @retval NEMB_ERR_AUTHENTICATION The log does not open, its head is not the expected one, or
 *         the request or the signer is refused.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_identity_add_device(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
    size_t recovery_binding_len, const uint8_t* expected_head, size_t expected_head_len,
    const NembSigningIdentity* signer, const uint8_t* request, size_t request_len,
    NembBuffer* out_log, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_identity_recover appends a Recover entry, signed by the identity's recovery key, that
 * replaces every trusted device with the device of `request`, and writes the new log to *out_log.
 * The checks and codes are those of nemb_identity_add_device(), except that the signer must be
 * the recovery key the binding names (NEMB_REASON_IDENTITY_UNKNOWN_SIGNER otherwise). A request
 * whose key is trusted already is refused too (NEMB_REASON_IDENTITY_DEVICE_ALREADY_TRUSTED):
 * remove the other devices instead.
 *
 * @param log The identity log, as last stored; at most NEMB_MAX_LOG_BYTES.
 * @param log_len Its length.
 * @param recovery_binding The identity's recovery binding.
 * @param recovery_binding_len NEMB_RECOVERY_BINDING_BYTES.
 * @param expected_head The 32-byte head the caller read with the log.
 * @param expected_head_len Must be 32.
 * @param recovery The signing identity of the recovery key; only read.
 * @param request The new device's enrolment request.
 * @param request_len At most NEMB_MAX_ENROLMENT_REQUEST_BYTES.
 * @param[out] out_log Receives the new log; the caller releases it with nemb_buffer_free.
 * @param[out] out_detail Optional (null when not wanted); receives the reason on every return.
 * @retval NEMB_OK The new log was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer, a wrong head length, or a log
 *         that would grow too large.
 * @retval NEMB_ERR_MALFORMED A malformed log, binding or request, or a full log.
 * @retval NEMB_ERR_AUTHENTICATION The log does not open, its head is not the expected one, or
 *         the request or the recovery key is refused.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_identity_recover(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
    size_t recovery_binding_len, const uint8_t* expected_head, size_t expected_head_len,
    const NembSigningIdentity* recovery, const uint8_t* request, size_t request_len,
    NembBuffer* out_log, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_identity_remove_device appends a RemoveDevice entry, signed by `signer`, that removes the
 * device `device_id`, and writes the new log to *out_log. The log is opened and its head checked
 * as for nemb_identity_add_device(); then the log must have room for one more entry, `signer`
 * must be a trusted device (NEMB_REASON_IDENTITY_UNKNOWN_SIGNER), the device must be trusted
 * (NEMB_REASON_IDENTITY_UNKNOWN_DEVICE) and not the only one (NEMB_REASON_IDENTITY_LAST_DEVICE),
 * each NEMB_ERR_AUTHENTICATION; and the new log may not pass NEMB_MAX_LOG_BYTES. A device may
 * remove itself while another remains.
 *
 * @param log The identity log, as last stored; at most NEMB_MAX_LOG_BYTES.
 * @param log_len Its length.
 * @param recovery_binding The identity's recovery binding.
 * @param recovery_binding_len NEMB_RECOVERY_BINDING_BYTES.
 * @param expected_head The 32-byte head the caller read with the log.
 * @param expected_head_len Must be 32.
 * @param signer A trusted device of the identity; only read.
 * @param device_id The 32-byte device id to remove (as nemb_identity_devices() lists it).
 * @param device_id_len Must be 32.
 * @param[out] out_log Receives the new log; the caller releases it with nemb_buffer_free.
 * @param[out] out_detail Optional (null when not wanted); receives the reason on every return.
 * @retval NEMB_OK The new log was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer, a wrong head or id length, or a
 *         log that would grow too large.
 * @retval NEMB_ERR_MALFORMED A malformed log or binding, or a full log.
 * @retval NEMB_ERR_AUTHENTICATION The log does not open, its head is not the expected one, or
 *         the signer or the device is refused.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_identity_remove_device(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
    size_t recovery_binding_len, const uint8_t* expected_head, size_t expected_head_len,
    const NembSigningIdentity* signer, const uint8_t* device_id, size_t device_id_len,
    NembBuffer* out_log, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_identity_devices verifies `log` as nemb_identity_verify_pinned() does, with its codes, and
 * writes what a front end shows of the identity: its id, its head and its numbers of entries and
 * of trusted devices to *out_summary, and one NembDevice per device trusted after the last entry,
 * in the order they were added, to *out_devices (device_count records, out_devices->len being
 * device_count * NEMB_DEVICE_BYTES). A record's `added` is the seq of the entry that made the
 * device trusted (its Create, AddDevice or Recover), whose label it carries. The summary's head is
 * the `expected_head` to pass to the exports that extend the log.
 *
 * @param log The identity log; at most NEMB_MAX_LOG_BYTES.
 * @param log_len Its length.
 * @param recovery_binding The identity's recovery binding.
 * @param recovery_binding_len NEMB_RECOVERY_BINDING_BYTES.
 * @param identity_id The pinned 32-byte identity id.
 * @param identity_id_len Must be 32.
 * @param[out] out_summary Receives the summary; written only on success.
 * @param[out] out_devices Receives the array of NembDevice; the caller releases it with
 *             nemb_buffer_free.
 * @param[out] out_detail Optional (null when not wanted); receives the reason on every return.
 * @retval NEMB_OK The log verified and the listing was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer or a wrong id length.
 * @retval NEMB_ERR_MALFORMED A malformed binding or log.
 * @retval NEMB_ERR_AUTHENTICATION Another identity, a bad binding signature, or a failed replay.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_identity_devices(const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
                      size_t recovery_binding_len, const uint8_t* identity_id,
                      size_t identity_id_len, NembIdentitySummary* out_summary,
                      NembBuffer* out_devices, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_identity_history verifies `log` as nemb_identity_verify_pinned() does, with its codes, and
 * writes one NembHistoryEntry per entry, in log order, to *out_history (out_history->len being the
 * number of entries times NEMB_HISTORY_ENTRY_BYTES). A record's `device_id` is the device the
 * entry creates, adds, removes or recovers onto; its label is empty for a RemoveDevice; its
 * `signer_id` is the id of the key that signed the entry (a device, or the recovery key for a
 * Recover).
 *
 * @param log The identity log; at most NEMB_MAX_LOG_BYTES.
 * @param log_len Its length.
 * @param recovery_binding The identity's recovery binding.
 * @param recovery_binding_len NEMB_RECOVERY_BINDING_BYTES.
 * @param identity_id The pinned 32-byte identity id.
 * @param identity_id_len Must be 32.
 * @param[out] out_history Receives the array of NembHistoryEntry; the caller releases it with
 *             nemb_buffer_free.
 * @param[out] out_detail Optional (null when not wanted); receives the reason on every return.
 * @retval NEMB_OK The log verified and the history was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer or a wrong id length.
 * @retval NEMB_ERR_MALFORMED A malformed binding or log.
 * @retval NEMB_ERR_AUTHENTICATION Another identity, a bad binding signature, or a failed replay.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_identity_history(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
    size_t recovery_binding_len, const uint8_t* identity_id, size_t identity_id_len,
    NembBuffer* out_history, NembDetail* out_detail) NEMB_NOEXCEPT;

/* ---- Making epochs and identity cards ---- */

/*
 * An identity's epochs are the recipient keys that senders encrypt to: epoch 0, 1, 2, ... each
 * carry one 1216-byte recipient public key, and an epoch binding signed by a trusted device ties
 * the end of the chain to the identity (the formats are described at nemb_epoch_verify and
 * nemb_epoch_verify_bound). A new epoch is made in three calls:
 *
 *   1. nemb_keypair_generate() draws the epoch's key pair from a fresh seed, and
 *      nemb_secret_key_protect() seals its secret key in an ordinary key file of kind recipient
 *      (NEMB_KEY_FILE_RECIPIENT). An epoch key is never derived from the identity seed, nor from
 *      any other key: deleting an old epoch's key file therefore really ends access to what was
 *      sent to that epoch, and nothing kept elsewhere brings it back.
 *   2. nemb_epoch_chain_append() appends the public key to the chain.
 *   3. nemb_epoch_binding_create() binds the new chain, signed by a trusted device.
 *
 * Then nemb_identity_card_make() puts the log, the recovery binding, the chain and the binding in
 * one identity card, the file a sender needs; the sender opens it with nemb_identity_card_open()
 * against the identity id pinned when the identity was first seen, and encrypts to the key it
 * returns.
 *
 * Identity card: one CBOR item of the library's profile (every head in its shortest form; any
 * other form, trailing bytes and unknown keys are refused), at most NEMB_MAX_IDENTITY_CARD_BYTES
 * long. Each piece is a byte string holding exactly the bytes of its own format, so a piece taken
 * out of a card can be checked by any reader of that format:
 *
 *   0xA5 (0xA6 with a proof)           a map of 5 (or 6) entries, keys ascending:
 *   0x00 0x01                          version: 1
 *   0x01 bytes(0 to 16777216)          the identity log
 *   0x02 0x59 0x15 0x0D || 5389 bytes  the recovery binding
 *   0x03 bytes(0 to 16777216)          the epoch chain
 *   0x04 0x59 0x0D 0xB5 || 3509 bytes  the epoch binding
 *   0x05 bytes(1 to NEMB_MAX_IDENTITY_CARD_PROOF_BYTES)
 *                                      optional, absent in a card made without it: a
 *                                      c2sp.org/tlog-proof@v1 text proving that a transparency
 *                                      log published the card's identity id, log head, epoch
 *                                      head and epoch count
 *
 * A card's pieces verify together when the log opens pinned to the identity id its recovery
 * binding names (as nemb_identity_verify_pinned() opens it), the epoch binding binds the chain to
 * it (as nemb_epoch_verify_bound() checks it), and the newest epoch's key is one that
 * nemb_encrypt() takes. The card exports carry the proof as it was given: none of them checks it.
 */

/**
 * @name Epoch and identity card sizes
 * @{
 */
/** The most epochs an epoch chain holds. */
#define NEMB_MAX_EPOCHS 1000000
/** The largest tlog proof an identity card carries: NEMB_MAX_TLOG_PROOF_BYTES, the longest proof
 * text nemb_tlog_proof_make writes. */
#define NEMB_MAX_IDENTITY_CARD_PROOF_BYTES 205010
/** The largest identity card: every piece at its limit, with its key and head. */
#define NEMB_MAX_IDENTITY_CARD_BYTES 33768369
/** @} */

/**
 * @name Epoch and identity card failure reasons
 * The reasons (NembDetail.reason) of the exports that make epochs and identity cards, besides
 * those of the identity and epoch exports above, with the result code each goes with.
 * @{
 */
/** An epoch's public key is not one that nemb_encrypt takes (not a sound X-Wing public key); the
 * position is the epoch's index (NEMB_ERR_INVALID_ARGUMENT). */
#define NEMB_REASON_EPOCH_KEY_REFUSED 507
/** The epoch chain would grow past NEMB_MAX_LOG_BYTES, which no verifier takes; the position is
 * the size it would have (NEMB_ERR_INVALID_ARGUMENT). */
#define NEMB_REASON_EPOCH_CHAIN_TOO_LARGE 508
/** The epoch chain has no epoch to bind (NEMB_ERR_AUTHENTICATION). */
#define NEMB_REASON_EPOCH_CHAIN_EMPTY 509
/** The identity card breaks its layout or is not in its canonical form (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_IDENTITY_CARD_MALFORMED 520
/** The identity card has a version this library does not read; the position is the version
 * (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_IDENTITY_CARD_VERSION 521
/** A piece of the identity card is outside its size limit; the position is the piece's key in the
 * card, 1 to 5 (NEMB_ERR_MALFORMED). */
#define NEMB_REASON_IDENTITY_CARD_PIECE_SIZE 522
/** @} */

/**
 * nemb_epoch_chain_append appends epoch n to `chain` and writes the new chain to *out_chain: index
 * n, `public_key` and the epoch hash over the hash of epoch n-1, every head in its shortest form.
 * An empty chain (the empty array 0x80, or no bytes at all) starts a new one with epoch 0. In this
 * order, after the argument checks: the chain must decode (NEMB_ERR_MALFORMED) and verify
 * (NEMB_ERR_AUTHENTICATION), with the reasons of nemb_epoch_verify(); the key must be one that
 * nemb_encrypt() takes (NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_EPOCH_KEY_REFUSED at position n); a
 * chain of NEMB_MAX_EPOCHS epochs has no room for another (NEMB_ERR_MALFORMED,
 * NEMB_REASON_EPOCH_TOO_MANY, position NEMB_MAX_EPOCHS + 1); and the new chain may not pass
 * NEMB_MAX_LOG_BYTES (NEMB_ERR_INVALID_ARGUMENT, NEMB_REASON_EPOCH_CHAIN_TOO_LARGE). The new chain
 * is bound to the identity only once nemb_epoch_binding_create() has signed it.
 *
 * @param chain The epoch chain, as last stored; at most NEMB_MAX_LOG_BYTES.
 * @param chain_len Its length; 0 for a new chain.
 * @param public_key The new epoch's recipient public key, from nemb_keypair_generate().
 * @param public_key_len Must be NEMB_RECIPIENT_PUBLIC_KEY_BYTES.
 * @param[out] out_chain Receives the new chain; the caller releases it with nemb_buffer_free.
 * @param[out] out_detail Optional (null when not wanted); receives the reason on every return.
 * @retval NEMB_OK The new chain was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer, a key length other than 1216, a
 *         key that nemb_encrypt() refuses, or a chain that would grow too large.
 * @retval NEMB_ERR_MALFORMED A chain that is not canonical, or a full chain.
 * @retval NEMB_ERR_AUTHENTICATION A chain that does not verify.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_epoch_chain_append(const uint8_t* chain, size_t chain_len,
                                                           const uint8_t* public_key,
                                                           size_t public_key_len,
                                                           NembBuffer* out_chain,
                                                           NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_epoch_binding_create writes the NEMB_EPOCH_BINDING_BYTES-byte epoch binding of `chain`,
 * signed by `device` under "NEMB/1.0 epoch binding", to *out_binding: the identity id, the log's
 * head as the log point, the hash of the chain's last epoch and the number of epochs. In this
 * order, after the argument checks: the log must open pinned to `identity_id` (with the codes and
 * reasons of nemb_identity_verify_pinned()); the chain must decode (NEMB_ERR_MALFORMED; no bytes
 * at all are malformed here, as nemb_epoch_verify_bound() finds them), verify
 * (NEMB_ERR_AUTHENTICATION, the reasons of nemb_epoch_verify()) and hold an epoch
 * (NEMB_ERR_AUTHENTICATION, NEMB_REASON_EPOCH_CHAIN_EMPTY); and `device` must be trusted after the
 * log's last entry (NEMB_ERR_AUTHENTICATION, NEMB_REASON_EPOCH_UNTRUSTED_SIGNER). The binding
 * passes nemb_epoch_verify_bound() with the same log, recovery binding, id and chain, and stays
 * valid as the log grows while `device` remains trusted.
 *
 * @param log The identity log; at most NEMB_MAX_LOG_BYTES.
 * @param log_len Its length.
 * @param recovery_binding The identity's recovery binding.
 * @param recovery_binding_len NEMB_RECOVERY_BINDING_BYTES.
 * @param identity_id The pinned 32-byte identity id.
 * @param identity_id_len Must be 32.
 * @param chain The epoch chain to bind, normally what nemb_epoch_chain_append() wrote.
 * @param chain_len At most NEMB_MAX_LOG_BYTES.
 * @param device A device trusted after the log's last entry; only read.
 * @param[out] out_binding Receives the binding; the caller releases it with nemb_buffer_free.
 * @param[out] out_detail Optional (null when not wanted); receives the reason on every return.
 * @retval NEMB_OK The binding was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer or a wrong id length.
 * @retval NEMB_ERR_MALFORMED A malformed log, recovery binding or chain.
 * @retval NEMB_ERR_AUTHENTICATION The log does not open pinned to the id, the chain does not
 *         verify or is empty, or the device is not trusted.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_epoch_binding_create(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
    size_t recovery_binding_len, const uint8_t* identity_id, size_t identity_id_len,
    const uint8_t* chain, size_t chain_len, const NembSigningIdentity* device,
    NembBuffer* out_binding, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_identity_card_make writes the identity card of the four pieces (and of `proof`, when given)
 * to *out_card, in the layout above. The pieces must verify together, pinned to the identity id
 * the recovery binding names, with the codes and reasons of nemb_epoch_verify_bound() in its order
 * (the pinned opening, the chain's and the epoch binding's form, the bound check); and the newest
 * epoch's key must be one that nemb_encrypt() takes (NEMB_ERR_INVALID_ARGUMENT,
 * NEMB_REASON_EPOCH_KEY_REFUSED). The proof is carried as given.
 *
 * @param log The identity log; at most NEMB_MAX_LOG_BYTES.
 * @param log_len Its length.
 * @param recovery_binding The identity's recovery binding.
 * @param recovery_binding_len NEMB_RECOVERY_BINDING_BYTES.
 * @param chain The epoch chain.
 * @param chain_len At most NEMB_MAX_LOG_BYTES.
 * @param epoch_binding The epoch binding of the chain.
 * @param epoch_binding_len NEMB_EPOCH_BINDING_BYTES.
 * @param proof Optional: a `c2sp.org/tlog-proof@v1` text for the card's state.
 * @param proof_len At most NEMB_MAX_IDENTITY_CARD_PROOF_BYTES; 0 for a card without a proof.
 * @param[out] out_card Receives the card; the caller releases it with nemb_buffer_free.
 * @param[out] out_detail Optional (null when not wanted); receives the reason on every return.
 * @retval NEMB_OK The card was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit (a recovery binding above 5389 bytes, an epoch
 *         binding above 3509, a proof above NEMB_MAX_IDENTITY_CARD_PROOF_BYTES), a null pointer,
 *         or a newest epoch key that nemb_encrypt() refuses.
 * @retval NEMB_ERR_MALFORMED A malformed log, recovery binding, chain or epoch binding.
 * @retval NEMB_ERR_AUTHENTICATION The pieces do not verify together.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_identity_card_make(
    const uint8_t* log, size_t log_len, const uint8_t* recovery_binding,
    size_t recovery_binding_len, const uint8_t* chain, size_t chain_len,
    const uint8_t* epoch_binding, size_t epoch_binding_len, const uint8_t* proof, size_t proof_len,
    NembBuffer* out_card, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_identity_card_open reads `card` strictly, checks that its pieces verify together pinned to
 * `identity_id` (the id the sender pinned when it first saw the identity), and writes the newest
 * epoch's recipient public key, that epoch's index and the number of devices trusted after the
 * log's last entry. It is the one call a sender makes before nemb_encrypt(), which takes the key
 * as it is written. A card of another identity, or opened with another id, is refused
 * (NEMB_ERR_AUTHENTICATION, NEMB_REASON_IDENTITY_MISMATCH), as is a card whose epoch binding was
 * signed by a device that a later log entry removed (NEMB_REASON_EPOCH_UNTRUSTED_SIGNER). The
 * proof, when the card has one, is not checked.
 *
 * @param card The identity card; at most NEMB_MAX_IDENTITY_CARD_BYTES.
 * @param card_len Its length.
 * @param identity_id The pinned 32-byte identity id.
 * @param identity_id_len Must be 32.
 * @param[out] out_public_key Receives the newest epoch's NEMB_RECIPIENT_PUBLIC_KEY_BYTES-byte key;
 *                            the caller releases it with nemb_buffer_free.
 * @param[out] out_epoch Receives that epoch's index (the number of epochs less one).
 * @param[out] out_device_count Receives the number of trusted devices.
 * @param[out] out_detail Optional (null when not wanted); receives the reason on every return.
 * @retval NEMB_OK The card verified and the key was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer, a wrong id length, or a newest
 *         epoch key that nemb_encrypt() refuses (NEMB_REASON_EPOCH_KEY_REFUSED).
 * @retval NEMB_ERR_MALFORMED A card that breaks its layout (NEMB_REASON_IDENTITY_CARD_*), or a
 *         malformed piece.
 * @retval NEMB_ERR_AUTHENTICATION Another identity, or pieces that do not verify together.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t
nemb_identity_card_open(const uint8_t* card, size_t card_len, const uint8_t* identity_id,
                        size_t identity_id_len, NembBuffer* out_public_key, uint64_t* out_epoch,
                        uint64_t* out_device_count, NembDetail* out_detail) NEMB_NOEXCEPT;

/**
 * nemb_identity_card_pieces reads `card` strictly, checks that its pieces verify together as
 * nemb_identity_card_make() checks them (pinned to the id its recovery binding names), and writes
 * the identity id and each piece to its own buffer, for front ends that show a card or make a new
 * one from it (with another proof, say). The identity id is the card's own claim: a sender
 * compares it with the id it pinned, or shows it to be compared out of band the first time, and
 * encrypts only after nemb_identity_card_open() with the pinned id. With the pieces,
 * nemb_identity_devices() and nemb_identity_history() list the identity.
 *
 * @param card The identity card; at most NEMB_MAX_IDENTITY_CARD_BYTES.
 * @param card_len Its length.
 * @param[out] out_identity_id Receives the 32-byte identity id.
 * @param[out] out_log Receives the identity log.
 * @param[out] out_recovery_binding Receives the recovery binding.
 * @param[out] out_chain Receives the epoch chain.
 * @param[out] out_epoch_binding Receives the epoch binding.
 * @param[out] out_proof Receives the tlog proof, or the empty buffer for a card without one.
 * @param[out] out_detail Optional (null when not wanted); receives the reason on every return.
 * @retval NEMB_OK The card verified and its pieces were written; the caller releases each buffer
 *         with nemb_buffer_free.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer, or a newest epoch key that
 *         nemb_encrypt() refuses.
 * @retval NEMB_ERR_MALFORMED A card that breaks its layout, or a malformed piece.
 * @retval NEMB_ERR_AUTHENTICATION Pieces that do not verify together.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NEMB_NODISCARD int32_t nemb_identity_card_pieces(
    const uint8_t* card, size_t card_len, NembBuffer* out_identity_id, NembBuffer* out_log,
    NembBuffer* out_recovery_binding, NembBuffer* out_chain, NembBuffer* out_epoch_binding,
    NembBuffer* out_proof, NembDetail* out_detail) NEMB_NOEXCEPT;

/** @cond INTERNAL */
#ifdef __cplusplus
}
#endif
/** @endcond */

#endif /* NEMB_H */
