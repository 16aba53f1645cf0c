/* A signing identity from start to finish: generate an identity key file under a passphrase, open
 * it, sign a message and verify it by public key, show that a changed message fails, and run one
 * challenge round trip (issue, answer, accept, replay refused). Uses only nemb.h and the shared
 * library. */
#include <stdio.h>
#include <string.h>

#include "nemb.h"

static int failed(const char* step, int32_t code) {
  fprintf(stderr, "%s failed: %s (%d)\n", step, nemb_error_message(code), (int)code);
  return 1;
}

int main(void) {
  static const char passphrase[] = "correct horse battery staple";
  static const char context[] = "example/1 greeting";
  static const char message[] = "hello from a hybrid signature";
  NembBuffer key_file = nemb_buffer_empty();
  NembBuffer public_key = nemb_buffer_empty();
  NembBuffer signature = nemb_buffer_empty();
  NembBuffer challenge = nemb_buffer_empty();
  NembBuffer answer = nemb_buffer_empty();
  NembSigningIdentity* identity = NULL;
  NembSpentNonces* spent = NULL;
  int status = 1;
  int32_t code;
  const uint64_t now = 1767225600; /* the caller's clock: 2026-01-01T00:00:00Z */

  code = nemb_identity_generate(passphrase, &key_file);
  if (code != NEMB_OK) {
    status = failed("nemb_identity_generate", code);
    goto done;
  }
  printf("identity key file: %zu bytes\n", key_file.len);

  code = nemb_signing_identity_open(key_file.data, key_file.len, passphrase, &identity);
  if (code != NEMB_OK) {
    status = failed("nemb_signing_identity_open", code);
    goto done;
  }
  code = nemb_signing_identity_public(identity, &public_key);
  if (code != NEMB_OK) {
    status = failed("nemb_signing_identity_public", code);
    goto done;
  }
  printf("hybrid public key: %zu bytes (Ed25519 + ML-DSA-65)\n", public_key.len);

  code = nemb_sign_message(identity, (const uint8_t*)context, strlen(context),
                           (const uint8_t*)message, strlen(message), &signature);
  if (code != NEMB_OK) {
    status = failed("nemb_sign_message", code);
    goto done;
  }
  printf("signature: %zu bytes\n", signature.len);
  code =
      nemb_verify_message(public_key.data, public_key.len, (const uint8_t*)context, strlen(context),
                          (const uint8_t*)message, strlen(message), signature.data, signature.len);
  if (code != NEMB_OK) {
    status = failed("nemb_verify_message", code);
    goto done;
  }
  printf("signature verifies: %s\n", nemb_error_message(code));
  code =
      nemb_verify_message(public_key.data, public_key.len, (const uint8_t*)context, strlen(context),
                          (const uint8_t*)"Hello", 5, signature.data, signature.len);
  printf("changed message: %s\n", nemb_error_message(code));
  if (code != NEMB_ERR_AUTHENTICATION) {
    goto done;
  }

  code = nemb_challenge_new("example login", now, 300, &challenge);
  if (code != NEMB_OK) {
    status = failed("nemb_challenge_new", code);
    goto done;
  }
  code = nemb_challenge_answer(identity, challenge.data, challenge.len, &answer);
  if (code != NEMB_OK) {
    status = failed("nemb_challenge_answer", code);
    goto done;
  }
  spent = nemb_spent_nonces_new();
  if (spent == NULL) {
    fprintf(stderr, "out of memory\n");
    goto done;
  }
  code = nemb_challenge_accept(spent, challenge.data, challenge.len, answer.data, answer.len,
                               public_key.data, public_key.len, now + 10);
  printf("challenge answered within its window: %s\n", nemb_error_message(code));
  if (code != NEMB_OK) {
    goto done;
  }
  code = nemb_challenge_accept(spent, challenge.data, challenge.len, answer.data, answer.len,
                               public_key.data, public_key.len, now + 11);
  printf("the same answer again: %s\n", nemb_error_message(code));
  if (code != NEMB_ERR_CHALLENGE_REPLAYED) {
    goto done;
  }
  printf("identity demo ok\n");
  status = 0;

done:
  nemb_spent_nonces_free(spent);
  nemb_signing_identity_free(identity);
  nemb_buffer_free(&answer);
  nemb_buffer_free(&challenge);
  nemb_buffer_free(&signature);
  nemb_buffer_free(&public_key);
  nemb_buffer_free(&key_file);
  return status;
}
