/*
 * The functions of the C examples in docs/guide.md, declared here so that the compiler checks the
 * examples' definitions against the calls of guide_snippets_test.c.
 */
#ifndef NEMB_GUIDE_SNIPPETS_H
#define NEMB_GUIDE_SNIPPETS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "nemb.h"

int32_t decrypt_file(const char* path, const char* target, const NembSecretKey* key,
                     const uint8_t* expected, size_t expected_len);
int32_t make_recipient(const char* passphrase, NembBuffer* key_file, NembBuffer* armor,
                       NembBuffer* fingerprint);
int32_t encrypt_to_two(const char* alice_armor, const char* alice_fingerprint,
                       const char* bob_armor, const char* bob_fingerprint, const uint8_t* message,
                       size_t message_len, NembBuffer* container);
int32_t decrypt_from(const uint8_t* container, size_t container_len, const uint8_t* key_file,
                     size_t key_file_len, const char* passphrase, const uint8_t* sender_key,
                     NembBuffer* plaintext);
int32_t sign_release(const uint8_t* identity_file, size_t identity_file_len, const char* passphrase,
                     const uint8_t* manifest, size_t manifest_len, NembBuffer* signature,
                     NembBuffer* public_key);
int32_t verify_release(const uint8_t* public_key, const uint8_t* manifest, size_t manifest_len,
                       const uint8_t* signature);
int32_t device_is_trusted(const uint8_t* log, size_t log_len, const uint8_t* binding,
                          size_t binding_len, const uint8_t* pinned_id, const uint8_t* device_key,
                          uint32_t* trusted);
int32_t create_identity(const NembSigningIdentity* first_device, const char* label,
                        const uint8_t* recovery_key, NembBuffer* log, NembBuffer* binding,
                        NembBuffer* identity_id);
int32_t enrol_device(const uint8_t* log, size_t log_len, const uint8_t* head,
                     const uint8_t* binding, const uint8_t* identity_id,
                     const NembSigningIdentity* new_device, const char* label,
                     const NembSigningIdentity* signer, int recover, NembBuffer* new_log,
                     NembDetail* detail);
int32_t describe_request(const uint8_t* request, size_t request_len, char* text, size_t text_size);
int32_t print_devices(const uint8_t* log, size_t log_len, const uint8_t* binding,
                      const uint8_t* pinned_id, FILE* out);

#endif /* NEMB_GUIDE_SNIPPETS_H */
