/**
 * @file nemb.h
 * @brief nemb: hybrid post-quantum encryption and signatures behind a C interface.
 *
 * Every export that can fail returns an int32_t result code (NEMB_OK or one of the NEMB_ERR_*
 * values below) and writes its out-parameters only when it returns NEMB_OK; on any other code the
 * out-parameters are left exactly as the caller passed them.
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
#else
#define NEMB_EXPORT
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
 * nemb_version returns the static string "0.9.1". It must not be freed.
 *
 * @return The library's version as a static string.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT const char* nemb_version(void) NEMB_NOEXCEPT;

/**
 * nemb_test_panic raises an internal fault inside the export guard, so it always returns
 * NEMB_ERR_PANIC. It lets a caller check that faults are contained at the boundary.
 *
 * @retval NEMB_ERR_PANIC Always; the library stays usable afterwards.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_test_panic(void) NEMB_NOEXCEPT;

/* ---- Recipient keys ---- */

/**
 * nemb_keypair_generate draws a fresh 32-byte recipient seed and returns its handle in
 * *out_secret and the 1216-byte X-Wing public key (ML-KEM-768 encapsulation key || X25519 public
 * key) in *out_public. Returns NEMB_ERR_INVALID_ARGUMENT if either pointer is null and
 * NEMB_ERR_INTERNAL if the operating system's random source fails.
 *
 * @param[out] out_secret Receives the new handle; the caller releases it with
 *                        nemb_secret_key_free.
 * @param[out] out_public Receives the 1216-byte public key; the caller releases it with
 *                        nemb_buffer_free.
 * @retval NEMB_OK The key pair was generated.
 * @retval NEMB_ERR_INVALID_ARGUMENT `out_secret` or `out_public` is null.
 * @retval NEMB_ERR_INTERNAL The random source or the key derivation failed.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_keypair_generate(NembSecretKey** out_secret,
                                          NembBuffer* out_public) NEMB_NOEXCEPT;

/**
 * nemb_secret_key_public derives the 1216-byte public key of a secret key into *out_public.
 * Returns NEMB_ERR_INVALID_ARGUMENT if either pointer is null and NEMB_ERR_INTERNAL if the key
 * derivation fails. The handle is only read.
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
NEMB_EXPORT int32_t nemb_secret_key_public(const NembSecretKey* key,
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
 * *out_text (without a NUL). Returns NEMB_ERR_INVALID_ARGUMENT if a pointer is null or the length
 * is not 1216; the key bytes are not otherwise checked.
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
NEMB_EXPORT int32_t nemb_public_key_armor(const uint8_t* public_key, size_t public_key_len,
                                          NembBuffer* out_text) NEMB_NOEXCEPT;

/**
 * nemb_public_key_dearmor recovers the 1216 key bytes from armored text, with or without its
 * header line, with LF or CRLF line ends. Returns NEMB_ERR_INVALID_ARGUMENT if a pointer is null,
 * the text is not valid UTF-8 or the decoded key is not 1216 bytes, and NEMB_ERR_MALFORMED if the
 * Base64 content is not strictly valid.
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
NEMB_EXPORT int32_t nemb_public_key_dearmor(const char* text,
                                            NembBuffer* out_public_key) NEMB_NOEXCEPT;

/* ---- Key files ---- */

/*
 * Key files hold one 32-byte secret (a recipient seed or an identity seed) in 95 bytes, sealed
 * with ChaCha20-Poly1305 under an Argon2id key derived from a passphrase. Sealing uses the NFC form
 * of the passphrase, which must have at least 8 characters (Unicode scalar values counted after
 * NFC); opening tries NFC, the passphrase as given and NFD, so every canonically equivalent
 * spelling opens a file. A wrong passphrase and a modified file both give NEMB_ERR_BAD_PASSPHRASE.
 */

/**
 * nemb_secret_key_protect seals the handle's recipient seed under `passphrase` and writes the
 * 95-byte key file into *out_file. Returns NEMB_ERR_INVALID_ARGUMENT if a pointer is null, the
 * passphrase is not valid UTF-8 or has fewer than 8 characters, and NEMB_ERR_MALFORMED if the
 * operating system's random source fails while drawing the salt or nonce. The handle is only
 * read.
 *
 * Key files hold one 32-byte secret (a recipient seed or an identity seed) in 95 bytes, sealed
 * with ChaCha20-Poly1305 under an Argon2id key (19456 KiB, 2 passes, 1 lane) derived from the NFC
 * form of the passphrase. Each call costs one Argon2id derivation.
 *
 * @param key The secret key to seal; only read.
 * @param passphrase NUL-terminated UTF-8, at least 8 characters after NFC normalisation.
 * @param[out] out_file Receives the 95-byte key file; the caller releases it with
 *                      nemb_buffer_free.
 * @retval NEMB_OK The key file was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer, or a passphrase that is not UTF-8 or is
 *                                   shorter than 8 characters.
 * @retval NEMB_ERR_MALFORMED The random source failed while drawing the salt or the nonce.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one handle may serve concurrent calls.
 */
NEMB_EXPORT int32_t nemb_secret_key_protect(const NembSecretKey* key, const char* passphrase,
                                            NembBuffer* out_file) NEMB_NOEXCEPT;

/**
 * nemb_identity_generate draws a fresh 32-byte identity seed, seals it under `passphrase` and
 * writes the 95-byte key file into *out_file; the file is the only copy of the seed. Returns
 * NEMB_ERR_INVALID_ARGUMENT as nemb_secret_key_protect does, NEMB_ERR_INTERNAL if the random source
 * fails while drawing the seed and NEMB_ERR_MALFORMED if it fails while drawing the salt or nonce.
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
NEMB_EXPORT int32_t nemb_identity_generate(const char* passphrase,
                                           NembBuffer* out_file) NEMB_NOEXCEPT;

/**
 * nemb_secret_key_open opens `data` (at most 4096 bytes) as a secret key and returns its handle
 * in *out_secret: a key file holding a recipient seed gives that seed; a key file holding an
 * identity seed, or 32 bytes without the key-file magic (a raw identity seed, for which the
 * passphrase is ignored), give the identity's encryption seed. `passphrase` may be null, but when
 * given must be valid UTF-8. Returns NEMB_ERR_INVALID_ARGUMENT for `data_len` above 4096, a null
 * `out_secret`, a null `data` with a nonzero length or a passphrase that is not UTF-8;
 * NEMB_ERR_MALFORMED for input under 8 bytes, input without the magic that is not 32 bytes, and a
 * key file of the wrong length, with a key-derivation parameter out of range or an unknown kind;
 * NEMB_ERR_NOT_KEY_FILE for a key file of an unsupported version; NEMB_ERR_BAD_PASSPHRASE for a
 * key file with a null passphrase, a wrong passphrase or a modified file.
 *
 * Opening tries the NFC form of the passphrase, the passphrase as given and its NFD form, so every
 * canonically equivalent spelling opens a file; each form tried costs one Argon2id derivation with
 * the file's parameters.
 *
 * The file sets those parameters, up to 4 lanes, 262144 KiB and 64 passes, so a 95-byte file made
 * by someone else can hold one call for a minute or more: with those parameters and a passphrase
 * whose three forms differ, a call took 61 s of CPU time (110 s elapsed on a busy 2-core AMD EPYC
 * server) and 263 MiB of memory, against 0.2 to 0.5 s and 19 MiB for a file this library seals.
 * Open key files you did not make off the main thread, or look at their parameters (bytes 9 to
 * 17) first.
 *
 * @param data A key file, or a raw 32-byte identity seed; only read.
 * @param data_len At most 4096.
 * @param passphrase NUL-terminated UTF-8, or null (a key file then gives NEMB_ERR_BAD_PASSPHRASE).
 * @param[out] out_secret Receives the new handle; the caller releases it with
 *                        nemb_secret_key_free.
 * @retval NEMB_OK The key was opened.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer or a passphrase that is not
 *                                   UTF-8.
 * @retval NEMB_ERR_MALFORMED Input that is neither a well-formed key file nor a 32-byte seed.
 * @retval NEMB_ERR_NOT_KEY_FILE A key file of an unsupported version.
 * @retval NEMB_ERR_BAD_PASSPHRASE No passphrase, a wrong passphrase, or a modified key file.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_secret_key_open(const uint8_t* data, size_t data_len,
                                         const char* passphrase,
                                         NembSecretKey** out_secret) NEMB_NOEXCEPT;

/**
 * nemb_inspect_key writes 1 to *out_is_key_file if `data` has at least 8 bytes and begins with the
 * key-file magic "NEMB-KEY", else 0; nothing else is examined and no passphrase is needed. Returns
 * NEMB_ERR_INVALID_ARGUMENT for `data_len` above 4096, a null `out_is_key_file` or a null `data`
 * with a nonzero length.
 *
 * @param data The bytes to look at; only read.
 * @param data_len At most 4096.
 * @param[out] out_is_key_file Receives 1 or 0.
 * @retval NEMB_OK The answer was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit or a null pointer.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_inspect_key(const uint8_t* data, size_t data_len,
                                     uint32_t* out_is_key_file) NEMB_NOEXCEPT;

/* ---- Encrypted objects ---- */

/**
 * nemb_encrypt encrypts `plaintext` (at most 1073741824 bytes; null allowed when the length is 0)
 * to `recipient_count` recipients (1 to 64), whose 1216-byte public keys lie back to back at
 * `recipients`, with an optional `file_name` and `label` (null: absent), and stores the container
 * in *out_container. Returns, checked in this order, NEMB_ERR_INVALID_ARGUMENT for a plaintext
 * above the limit, a recipient count of 0 or above 64, a null `out_container` or `recipients`, a
 * null `plaintext` with a nonzero length, a recipient key that is not a sound X-Wing public key
 * (an X25519 part of low order or not canonical, an ML-KEM part that fails the modulus check),
 * or a `file_name` or `label` that is not UTF-8; NEMB_ERR_MALFORMED if `file_name` is not a
 * portable file name or `label` is not 1 to 255 printable ASCII characters;
 * NEMB_ERR_AUTHENTICATION if the random source or an encapsulation fails.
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
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a recipient count outside 1 to 64, a null
 *                                   pointer, an unusable recipient key, or a string that is not
 *                                   UTF-8.
 * @retval NEMB_ERR_MALFORMED `file_name` or `label` breaks its rules.
 * @retval NEMB_ERR_AUTHENTICATION The random source or an encapsulation failed.
 * @retval NEMB_ERR_TOO_LARGE The payload would need 2^32 chunks (not reachable within the limit).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_encrypt(const uint8_t* plaintext, size_t plaintext_len,
                                 const uint8_t* recipients, size_t recipient_count,
                                 const char* file_name, const char* label,
                                 NembBuffer* out_container) NEMB_NOEXCEPT;

/**
 * nemb_decrypt decrypts a container (at most 1075134496 bytes, the largest a writer produces for
 * the largest object; null allowed when the length is 0) with the recipient key `key`, which is
 * only read. On success *out_file_name and *out_label (each optional: null means not wanted)
 * receive the metadata's file name and label as UTF-8 without a NUL, or an empty buffer when the
 * container has none, and *out_plaintext the object's data. Any sender signature the container
 * carries is verified, and nothing about it is returned. Returns NEMB_ERR_INVALID_ARGUMENT for a
 * container above the limit, a null `key` or `out_plaintext`, or a null `container` with a
 * nonzero length; NEMB_ERR_NO_RECIPIENT if no recipient entry opens with this key and
 * authenticates the header (any change to the prefix, the header or its MAC shows up here);
 * NEMB_ERR_AUTHENTICATION if the metadata or a payload chunk fails to open; NEMB_ERR_MALFORMED
 * for an input shorter than its header, a malformed prefix, header or metadata, a truncated or
 * extended payload, a bad chunk, or a sender signature that is invalid, missing or not allowed.
 * On failure nothing decrypted is handed out.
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
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit or a null pointer.
 * @retval NEMB_ERR_NO_RECIPIENT The key is not a recipient, or the prefix, header or its MAC was
 *                               changed.
 * @retval NEMB_ERR_AUTHENTICATION The metadata or a payload chunk was altered.
 * @retval NEMB_ERR_MALFORMED The container is cut short, extended or malformed, or its sender
 *                            signature is invalid, missing or not allowed.
 * @retval NEMB_ERR_TOO_LARGE The payload has 2^32 chunks (not reachable within the limit).
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one key may serve concurrent calls.
 */
NEMB_EXPORT int32_t nemb_decrypt(const uint8_t* container, size_t container_len,
                                 const NembSecretKey* key, NembBuffer* out_plaintext,
                                 NembBuffer* out_file_name, NembBuffer* out_label) NEMB_NOEXCEPT;

/* ---- Transparency logs ---- */

/**
 * nemb_transparency_verify_inclusion checks a Merkle inclusion proof of an RFC 9162 (RFC 6962)
 * SHA-256 tree: that the 32-byte `leaf_hash` is the leaf at `leaf_index` in the tree of
 * `tree_size` leaves whose root is the 32-byte `root`. The leaf hash is taken as given; the
 * function never hashes leaf data. `proof` is the concatenation of the proof hashes from the leaf
 * upwards: a multiple of 32 bytes, at most 2048 (64 hashes); it may be null when `proof_len` is 0.
 * Returns NEMB_OK if the proof verifies; NEMB_ERR_INVALID_ARGUMENT, before any hashing, for a
 * null hash pointer, a hash length other than 32, a proof length above 2048 or not a multiple of
 * 32, or a null proof with a nonzero length; NEMB_ERR_AUTHENTICATION for every proof that does
 * not verify, including an index at or beyond the tree size and a tree size of 0.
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
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer or a wrong length.
 * @retval NEMB_ERR_AUTHENTICATION The proof does not verify.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_transparency_verify_inclusion(const uint8_t* leaf_hash,
                                                       size_t leaf_hash_len, uint64_t leaf_index,
                                                       uint64_t tree_size, const uint8_t* proof,
                                                       size_t proof_len, const uint8_t* root,
                                                       size_t root_len) NEMB_NOEXCEPT;

/**
 * nemb_transparency_verify_consistency checks a Merkle consistency proof: that the tree of
 * `old_size` leaves with the 32-byte root `old_root` is a prefix of the tree of `new_size` leaves
 * with the 32-byte root `new_root`. `proof` is as for nemb_transparency_verify_inclusion. Equal
 * sizes verify with an empty proof and equal roots. Returns NEMB_OK if the proof verifies;
 * NEMB_ERR_INVALID_ARGUMENT, before any hashing, for the argument errors listed for
 * nemb_transparency_verify_inclusion; NEMB_ERR_AUTHENTICATION for every proof that does not
 * verify, including an old size of 0 or above the new size. A proof is limited to 64 hashes, so a
 * consistency proof that needs 65 (possible only between tree sizes above 2^63) is refused with
 * NEMB_ERR_AUTHENTICATION.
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
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer or a wrong length.
 * @retval NEMB_ERR_AUTHENTICATION The proof does not verify.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_transparency_verify_consistency(uint64_t old_size, uint64_t new_size,
                                                         const uint8_t* proof, size_t proof_len,
                                                         const uint8_t* old_root,
                                                         size_t old_root_len,
                                                         const uint8_t* new_root,
                                                         size_t new_root_len) NEMB_NOEXCEPT;

/**
 * nemb_checkpoint_verify checks a transparency log's signed checkpoint text and returns its tree
 * head. The text must be in its one canonical form: the origin line, the tree size in plain
 * decimal, the padded Base64 of the 32-byte root hash, a blank line, then 1 to 32 signature lines
 * "<em dash> <key name> <Base64 of key ID || signature>", at most 196608 bytes, each line ended by
 * LF. The origin must equal `key_name`, and every signature line by `key_name` with the key ID of
 * `public_key` (the log's 1984-byte hybrid public key) must be a valid hybrid signature of the
 * body; at least one such line is needed. Other lines are skipped. On success *out_tree_size
 * receives the tree size and *out_root a new 32-byte buffer with the root hash. Returns, in the
 * order decided: NEMB_ERR_INVALID_ARGUMENT for a null `key_name`, `out_tree_size` or `out_root`, a
 * public key above 4096 bytes, a text above 196608 bytes, a null pointer with a nonzero length,
 * or a `key_name` that is not UTF-8; NEMB_ERR_NOT_KEY_FILE if the public key is not a valid
 * 1984-byte hybrid public key (an empty one included); NEMB_ERR_MALFORMED if the text breaks any
 * rule of its form (decided before any signature is checked); NEMB_ERR_AUTHENTICATION if the
 * origin differs from `key_name`, no line is by the expected key, or a line by it does not verify.
 *
 * @param text The checkpoint text; only read.
 * @param text_len At most 196608.
 * @param key_name NUL-terminated name of the log, which the checkpoint's origin must equal.
 * @param public_key The log's 1984-byte hybrid public key.
 * @param public_key_len At most 4096; anything but 1984 gives NEMB_ERR_NOT_KEY_FILE.
 * @param[out] out_tree_size Receives the tree size.
 * @param[out] out_root Receives the 32-byte root hash; the caller releases it with
 *                      nemb_buffer_free.
 * @retval NEMB_OK The checkpoint verified.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer or a `key_name` that is not
 *                                   UTF-8.
 * @retval NEMB_ERR_NOT_KEY_FILE The public key does not parse.
 * @retval NEMB_ERR_MALFORMED The text is not in its canonical form.
 * @retval NEMB_ERR_AUTHENTICATION The origin differs, or no valid signature by the key.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_checkpoint_verify(const uint8_t* text, size_t text_len,
                                           const char* key_name, const uint8_t* public_key,
                                           size_t public_key_len, uint64_t* out_tree_size,
                                           NembBuffer* out_root) NEMB_NOEXCEPT;

/* ---- Signing identities ---- */

/**
 * nemb_signing_identity_open opens a signing identity from `data`: either a key file of kind
 * identity (opened with `passphrase`) or a raw 32-byte identity seed. `passphrase` is optional
 * (null allowed) but when given must be valid UTF-8, even if `data` is a raw seed (whose
 * passphrase is then ignored). On success *out_identity receives a handle holding the identity's
 * hybrid signing key (Ed25519 with ML-DSA-65); release it with nemb_signing_identity_free.
 * Returns NEMB_ERR_INVALID_ARGUMENT for `data_len` above 4096, a null `out_identity`, a null
 * `data` with a nonzero length, a passphrase that is not UTF-8, or a key file with a null
 * passphrase; NEMB_ERR_BAD_PASSPHRASE for a wrong passphrase or a modified key file;
 * NEMB_ERR_NOT_KEY_FILE for a key file holding a recipient seed, an unsupported key-file version,
 * or data that is neither a key file nor exactly 32 bytes; NEMB_ERR_MALFORMED for a damaged key
 * file.
 *
 * Opening costs the key file's Argon2id derivations and one key derivation; open an identity once
 * and keep the handle for many signatures. The file sets the derivations' parameters, so one made
 * by someone else can hold a call for a minute or more: at the accepted limits (4 lanes,
 * 262144 KiB, 64 passes) and with a passphrase whose three forms differ, a call took 58 s of CPU
 * time (112 s elapsed on a busy 2-core AMD EPYC server) and 263 MiB of memory (see
 * nemb_secret_key_open). Open identity files you did not make off the main thread.
 *
 * @param data An identity key file, or a raw 32-byte identity seed; only read.
 * @param data_len At most 4096.
 * @param passphrase NUL-terminated UTF-8, or null for a raw seed.
 * @param[out] out_identity Receives the new handle; the caller releases it with
 *                          nemb_signing_identity_free.
 * @retval NEMB_OK The identity was opened.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer, a passphrase that is not
 *                                   UTF-8, or a key file without a passphrase.
 * @retval NEMB_ERR_BAD_PASSPHRASE A wrong passphrase or a modified key file.
 * @retval NEMB_ERR_NOT_KEY_FILE A recipient key file, an unsupported version, or data that is
 *                               neither a key file nor 32 bytes.
 * @retval NEMB_ERR_MALFORMED A damaged key file.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_signing_identity_open(const uint8_t* data, size_t data_len,
                                               const char* passphrase,
                                               NembSigningIdentity** out_identity) NEMB_NOEXCEPT;

/**
 * nemb_signing_identity_public writes the identity's 1984-byte hybrid public key (Ed25519 public
 * key || ML-DSA-65 public key) into *out_public_key. Returns NEMB_ERR_INVALID_ARGUMENT if either
 * pointer is null. The handle is only read.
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
NEMB_EXPORT int32_t nemb_signing_identity_public(const NembSigningIdentity* identity,
                                                 NembBuffer* out_public_key) NEMB_NOEXCEPT;

/**
 * nemb_signing_identity_free wipes the identity's keys and releases the handle. Null is fine.
 *
 * @param identity The handle to release, or null. It must not be used afterwards.
 * @par Thread safety
 * No other call may be using the handle.
 */
NEMB_EXPORT void nemb_signing_identity_free(NembSigningIdentity* identity) NEMB_NOEXCEPT;

/* ---- Message signatures ---- */

/**
 * nemb_sign_message writes the 3373-byte hybrid signature (Ed25519 || ML-DSA-65) of `message`
 * under `context` into *out_signature; both halves sign be64(context_len) || context || message,
 * and signing is deterministic. Returns NEMB_ERR_INVALID_ARGUMENT for a context above 4096 bytes,
 * a message above 1073741824 bytes, a null `identity` or `out_signature`, a null pointer with a
 * nonzero length, or a context that begins with the reserved bytes "NEMB/". The handle is only
 * read.
 *
 * @param identity The signing identity; only read.
 * @param context What the signature is for; at most 4096 bytes, not beginning with "NEMB/".
 * @param context_len Its length; 0 for the empty context.
 * @param message The message; only read.
 * @param message_len At most 1073741824.
 * @param[out] out_signature Receives the 3373-byte signature; the caller releases it with
 *                           nemb_buffer_free.
 * @retval NEMB_OK The signature was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer or a reserved context.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one handle may sign on several threads at once.
 */
NEMB_EXPORT int32_t nemb_sign_message(const NembSigningIdentity* identity, const uint8_t* context,
                                      size_t context_len, const uint8_t* message,
                                      size_t message_len, NembBuffer* out_signature) NEMB_NOEXCEPT;

/**
 * nemb_verify_message checks a hybrid signature of `message` under `context` by the 1984-byte
 * hybrid public key; both halves must be valid. Reserved contexts may be verified. Returns NEMB_OK
 * if it verifies; NEMB_ERR_INVALID_ARGUMENT for a public key or context above 4096 bytes, a
 * message above 1073741824 bytes, a null pointer with a nonzero length, a null `signature` (even
 * with length 0), a public key that is not 1984 bytes or a signature that is not 3373 bytes;
 * NEMB_ERR_NOT_KEY_FILE if the public key's Ed25519 part is not a curve point;
 * NEMB_ERR_AUTHENTICATION if either half is invalid.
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
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer or a wrong length.
 * @retval NEMB_ERR_NOT_KEY_FILE The public key does not parse.
 * @retval NEMB_ERR_AUTHENTICATION The signature does not verify.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_verify_message(const uint8_t* public_key, size_t public_key_len,
                                        const uint8_t* context, size_t context_len,
                                        const uint8_t* message, size_t message_len,
                                        const uint8_t* signature,
                                        size_t signature_len) NEMB_NOEXCEPT;

/* ---- Challenge-response ---- */

/**
 * nemb_challenge_new writes a new challenge into *out_challenge: a fresh 32-byte random nonce,
 * be64(n), the n bytes of `purpose` (no terminator), be64(issued_at) and be64(lifetime), 56 + n
 * bytes in all. Times are in the caller's own unit. Returns NEMB_ERR_INVALID_ARGUMENT if
 * `purpose` or `out_challenge` is null or `purpose` is not UTF-8 (an empty purpose is fine), and
 * NEMB_ERR_INTERNAL if the operating system's random source fails.
 *
 * @param purpose NUL-terminated UTF-8 text saying what the challenge is for; may be empty. A
 *                purpose above 4040 bytes makes a challenge that cannot be answered.
 * @param issued_at The issue time, in the caller's unit (the library reads no clock).
 * @param lifetime How long an answer is accepted, in the same unit.
 * @param[out] out_challenge Receives the challenge; the caller releases it with
 *                           nemb_buffer_free.
 * @retval NEMB_OK The challenge was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A null pointer or a purpose that is not UTF-8.
 * @retval NEMB_ERR_INTERNAL The random source failed.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_challenge_new(const char* purpose, uint64_t issued_at, uint64_t lifetime,
                                       NembBuffer* out_challenge) NEMB_NOEXCEPT;

/**
 * nemb_challenge_answer signs the challenge bytes with the identity under the context
 * "NEMB/0.5 challenge" and writes the 3373-byte answer into *out_signature. The times are not
 * looked at. Returns NEMB_ERR_INVALID_ARGUMENT for a challenge above 4096 bytes, a null
 * `identity` or `out_signature`, or a null `challenge` with a nonzero length; NEMB_ERR_MALFORMED
 * if the challenge bytes do not decode.
 *
 * @param identity The answering identity; only read.
 * @param challenge The challenge bytes.
 * @param challenge_len At most 4096.
 * @param[out] out_signature Receives the 3373-byte answer; the caller releases it with
 *                           nemb_buffer_free.
 * @retval NEMB_OK The answer was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit or a null pointer.
 * @retval NEMB_ERR_MALFORMED The challenge does not decode.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread; one handle may serve concurrent calls.
 */
NEMB_EXPORT int32_t nemb_challenge_answer(const NembSigningIdentity* identity,
                                          const uint8_t* challenge, size_t challenge_len,
                                          NembBuffer* out_signature) NEMB_NOEXCEPT;

/**
 * nemb_challenge_accept accepts an answer to a challenge once, at time `now`. In this order:
 * NEMB_ERR_INVALID_ARGUMENT for a null `spent`, a challenge above 4096 bytes, a null `challenge`
 * with a nonzero length, a null `public_key` or `signature`, a signature that is not 3373 bytes or
 * a public key that is not 1984 bytes; NEMB_ERR_MALFORMED if the challenge does not decode;
 * NEMB_ERR_NOT_KEY_FILE if the public key does not parse; NEMB_ERR_CHALLENGE_EXPIRED if `now` is
 * past issued_at + lifetime (a sum above 2^64 - 1 never expires; `now` equal to it is in time);
 * NEMB_ERR_AUTHENTICATION if the answer is not this key's signature of this challenge;
 * NEMB_ERR_CHALLENGE_REPLAYED if the nonce was accepted before and is still remembered. A
 * successful call records the nonce in `spent`. Before the replay check, every entry whose
 * challenge expired before `now` is forgotten. `spent` must not be used by two calls at once.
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
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer or a wrong length.
 * @retval NEMB_ERR_MALFORMED The challenge does not decode.
 * @retval NEMB_ERR_NOT_KEY_FILE The public key does not parse.
 * @retval NEMB_ERR_CHALLENGE_EXPIRED `now` is past the challenge's window.
 * @retval NEMB_ERR_AUTHENTICATION The answer is not this key's signature of this challenge.
 * @retval NEMB_ERR_CHALLENGE_REPLAYED The challenge was already accepted.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread, but one `spent` set must not be passed to two calls at the same time.
 */
NEMB_EXPORT int32_t nemb_challenge_accept(NembSpentNonces* spent, const uint8_t* challenge,
                                          size_t challenge_len, const uint8_t* signature,
                                          size_t signature_len, const uint8_t* public_key,
                                          size_t public_key_len, uint64_t now) NEMB_NOEXCEPT;

/**
 * nemb_spent_nonces_new returns a new, empty set of spent challenge nonces for
 * nemb_challenge_accept; release it with nemb_spent_nonces_free. Returns null only if memory is
 * exhausted.
 *
 * The set has no size limit: it holds one entry for every accepted answer whose challenge had not
 * expired at the last call that purged it, about 136 to 256 bytes each (136 to 256 MB for a
 * million). Expired entries are released by the next accepting call that reaches its purge. Pass
 * nemb_challenge_accept only challenges this application issued (see there): otherwise whoever
 * can get answers accepted decides how many entries there are and how long they stay.
 *
 * @return The new set, owned by the caller, or null.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT NembSpentNonces* nemb_spent_nonces_new(void) NEMB_NOEXCEPT;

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
 * An identity log is the CBOR array of an identity's signed entries (Create, AddDevice,
 * RemoveDevice, Recover), each chained to the one before by its link hash; the link hash of the
 * first entry is the identity id, that of the last the head. A log is at most 16777216 bytes and
 * 100000 entries. Hybrid public keys (recovery and device keys) are 1984 bytes and may be passed
 * with a length of at most 4096; a key that does not parse gives NEMB_ERR_NOT_KEY_FILE. The log is
 * replayed in full on every call.
 */

/**
 * nemb_identity_verify replays `log` against `recovery_key` and writes the number of devices
 * trusted after its last entry to *out_device_count. Returns NEMB_ERR_INVALID_ARGUMENT for a null
 * `out_device_count`, a log above 16777216 bytes, a key above 4096 bytes or a null pointer with a
 * nonzero length; NEMB_ERR_NOT_KEY_FILE if the recovery key does not parse (decided before the log
 * is read); NEMB_ERR_MALFORMED if the log is not in its canonical form; NEMB_ERR_AUTHENTICATION if
 * the replay fails (an empty log, a broken link, a bad signature, an entry its signer may not
 * make, a key payload that is not a 1984-byte key).
 *
 * An identity log is the CBOR array of an identity's signed entries (Create, AddDevice,
 * RemoveDevice, Recover), each chained to the one before by its link hash; the link hash of the
 * first entry is the identity id, that of the last the head. The log is replayed in full on every
 * call.
 *
 * @param log The identity log; at most 16777216 bytes and 100000 entries.
 * @param log_len Its length.
 * @param recovery_key The identity's 1984-byte recovery public key.
 * @param recovery_key_len At most 4096.
 * @param[out] out_device_count Receives the number of trusted devices.
 * @retval NEMB_OK The log verified.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit or a null pointer.
 * @retval NEMB_ERR_NOT_KEY_FILE The recovery key does not parse.
 * @retval NEMB_ERR_MALFORMED The log is not in its canonical form.
 * @retval NEMB_ERR_AUTHENTICATION The replay failed.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_identity_verify(const uint8_t* log, size_t log_len,
                                         const uint8_t* recovery_key, size_t recovery_key_len,
                                         uint64_t* out_device_count) NEMB_NOEXCEPT;

/**
 * nemb_identity_head verifies `log` as nemb_identity_verify does, with the same codes, and writes
 * its 32-byte head (the link hash of the last entry) into *out_head.
 *
 * @param log The identity log; at most 16777216 bytes.
 * @param log_len Its length.
 * @param recovery_key The identity's 1984-byte recovery public key.
 * @param recovery_key_len At most 4096.
 * @param[out] out_head Receives the 32-byte head; the caller releases it with nemb_buffer_free.
 * @retval NEMB_OK The log verified.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit or a null pointer.
 * @retval NEMB_ERR_NOT_KEY_FILE The recovery key does not parse.
 * @retval NEMB_ERR_MALFORMED The log is not in its canonical form.
 * @retval NEMB_ERR_AUTHENTICATION The replay failed.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_identity_head(const uint8_t* log, size_t log_len,
                                       const uint8_t* recovery_key, size_t recovery_key_len,
                                       NembBuffer* out_head) NEMB_NOEXCEPT;

/**
 * nemb_identity_verify_pinned verifies `log` against the identity id the caller pinned, through
 * the identity's 5389-byte recovery binding (identity id || recovery key || signature by the
 * identity's first device), and writes the number of trusted devices to *out_device_count.
 * Returns NEMB_ERR_INVALID_ARGUMENT for a null `out_device_count`, a null `identity_id` or an
 * `identity_id_len` other than 32, a log above 16777216 bytes, a binding above 5389 bytes or a
 * null pointer with a nonzero length; NEMB_ERR_MALFORMED if the binding is not 5389 bytes or its
 * recovery key does not parse, or if the log is not canonical; NEMB_ERR_AUTHENTICATION if the
 * binding is for another identity id than the pinned one or the log's, its signature does not
 * verify, or the replay fails.
 *
 * @param log The identity log; at most 16777216 bytes.
 * @param log_len Its length.
 * @param recovery_binding The identity's recovery binding.
 * @param recovery_binding_len 5389.
 * @param identity_id The 32-byte identity id the caller pinned when it first saw the identity.
 * @param identity_id_len Must be 32.
 * @param[out] out_device_count Receives the number of trusted devices.
 * @retval NEMB_OK The log verified against the pinned id.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer or a wrong id length.
 * @retval NEMB_ERR_MALFORMED A malformed binding or log.
 * @retval NEMB_ERR_AUTHENTICATION Another identity, a bad binding signature, or a failed replay.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_identity_verify_pinned(const uint8_t* log, size_t log_len,
                                                const uint8_t* recovery_binding,
                                                size_t recovery_binding_len,
                                                const uint8_t* identity_id, size_t identity_id_len,
                                                uint64_t* out_device_count) NEMB_NOEXCEPT;

/**
 * nemb_identity_trusts_device verifies `log` against `recovery_key` and writes 1 to *out_trusted
 * if `device_key` belongs to a device trusted after the last entry, else 0 (also for a device
 * that was removed or that a recovery replaced). Both keys are parsed before the log is read.
 * Codes as for nemb_identity_verify, the device key's limit and parsing included.
 *
 * @param log The identity log; at most 16777216 bytes.
 * @param log_len Its length.
 * @param recovery_key The identity's 1984-byte recovery public key.
 * @param recovery_key_len At most 4096.
 * @param device_key The device's 1984-byte hybrid public key.
 * @param device_key_len At most 4096.
 * @param[out] out_trusted Receives 1 if the device is trusted, else 0.
 * @retval NEMB_OK The log verified and the answer was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit or a null pointer.
 * @retval NEMB_ERR_NOT_KEY_FILE A key does not parse.
 * @retval NEMB_ERR_MALFORMED The log is not in its canonical form.
 * @retval NEMB_ERR_AUTHENTICATION The replay failed.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_identity_trusts_device(const uint8_t* log, size_t log_len,
                                                const uint8_t* recovery_key,
                                                size_t recovery_key_len, const uint8_t* device_key,
                                                size_t device_key_len,
                                                uint32_t* out_trusted) NEMB_NOEXCEPT;

/* ---- Epochs ---- */

/*
 * An epoch chain is the CBOR array of an identity's epochs, at most 16777216 bytes and 1000000
 * epochs: each holds its index, a 1216-byte public key and its hash, which commits to the hash of
 * the epoch before. An epoch binding (3509 bytes) is signed by one of the identity's devices and
 * ties a point of the identity log to the chain's last hash and epoch count.
 */

/**
 * nemb_epoch_verify checks every epoch of `chain` and writes the number of epochs (0 for an empty
 * chain) to *out_epoch_count. Returns NEMB_ERR_INVALID_ARGUMENT for a null `out_epoch_count`, a
 * chain above 16777216 bytes or a null `chain` with a nonzero length; NEMB_ERR_MALFORMED if the
 * chain is not in its canonical form; NEMB_ERR_AUTHENTICATION if an index, a key length or a hash
 * is wrong.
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
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit or a null pointer.
 * @retval NEMB_ERR_MALFORMED The chain is not in its canonical form.
 * @retval NEMB_ERR_AUTHENTICATION An index, key length or hash is wrong.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_epoch_verify(const uint8_t* chain, size_t chain_len,
                                      uint64_t* out_epoch_count) NEMB_NOEXCEPT;

/**
 * nemb_epoch_public_key verifies the whole chain as nemb_epoch_verify does, with the same codes,
 * and then writes a copy of the 1216-byte public key of epoch `epoch` (counted from 0) into
 * *out_public_key. An `epoch` that is not below the number of epochs gives
 * NEMB_ERR_INVALID_ARGUMENT, decided after the chain verified.
 *
 * @param chain The epoch chain.
 * @param chain_len At most 16777216.
 * @param epoch The epoch's index, from 0.
 * @param[out] out_public_key Receives the 1216-byte recipient public key; the caller releases it
 *                            with nemb_buffer_free.
 * @retval NEMB_OK The chain verified and the key was written.
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer, or an epoch beyond the chain.
 * @retval NEMB_ERR_MALFORMED The chain is not in its canonical form.
 * @retval NEMB_ERR_AUTHENTICATION An index, key length or hash is wrong.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_epoch_public_key(const uint8_t* chain, size_t chain_len, uint64_t epoch,
                                          NembBuffer* out_public_key) NEMB_NOEXCEPT;

/**
 * nemb_epoch_verify_bound opens the identity as nemb_identity_verify_pinned does (with its codes),
 * then checks that `epoch_binding` binds `chain` to it: the binding names the identity, a link
 * hash found in the log, the hash of the chain's last epoch and the chain's epoch count, and is
 * signed by a device trusted after the log's last entry. On success *out_epoch_count receives the
 * number of epochs. Returns NEMB_ERR_INVALID_ARGUMENT for a null `out_epoch_count`, an epoch
 * binding above 3509 bytes, a chain above 16777216 bytes, a null pointer with a nonzero length or
 * any argument error of the pinned opening; then the pinned opening's NEMB_ERR_MALFORMED or
 * NEMB_ERR_AUTHENTICATION; then NEMB_ERR_MALFORMED if the chain is not canonical or the epoch
 * binding is not exactly 3509 bytes; NEMB_ERR_AUTHENTICATION if the binding does not hold.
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
 * @retval NEMB_ERR_INVALID_ARGUMENT A size limit, a null pointer or a wrong id length.
 * @retval NEMB_ERR_MALFORMED A malformed binding, log or chain.
 * @retval NEMB_ERR_AUTHENTICATION The identity does not verify, or the binding does not hold.
 * @retval NEMB_ERR_PANIC An internal fault was caught.
 * @par Thread safety
 * Safe from any thread.
 */
NEMB_EXPORT int32_t nemb_epoch_verify_bound(const uint8_t* log, size_t log_len,
                                            const uint8_t* recovery_binding,
                                            size_t recovery_binding_len, const uint8_t* identity_id,
                                            size_t identity_id_len, const uint8_t* chain,
                                            size_t chain_len, const uint8_t* epoch_binding,
                                            size_t epoch_binding_len,
                                            uint64_t* out_epoch_count) NEMB_NOEXCEPT;

/** @cond INTERNAL */
#ifdef __cplusplus
}
#endif
/** @endcond */

#endif /* NEMB_H */
