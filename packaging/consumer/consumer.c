/* A small application of the installed library: encrypts a message to a fresh recipient key and
 * decrypts it again. Built against an installed tree by the install test, once through pkg-config
 * and once through find_package(nemb). */
#include <stdio.h>
#include <string.h>

#include "nemb.h"

int main(void) {
  static const char message[] = "installed and linked";
  NembSecretKey* key = NULL;
  NembBuffer public_key = nemb_buffer_empty();
  NembBuffer container = nemb_buffer_empty();
  NembBuffer plaintext = nemb_buffer_empty();
  int status = 1;
  int32_t code = nemb_keypair_generate(&key, &public_key);
  if (code == NEMB_OK) {
    code = nemb_encrypt((const uint8_t*)message, strlen(message), public_key.data, 1, NULL, NULL,
                        &container);
  }
  if (code == NEMB_OK) {
    code = nemb_decrypt(container.data, container.len, key, &plaintext, NULL, NULL);
  }
  if (code != NEMB_OK) {
    fprintf(stderr, "consumer: %s\n", nemb_error_message(code));
  } else if (plaintext.len != strlen(message) || memcmp(plaintext.data, message, plaintext.len)) {
    fprintf(stderr, "consumer: the decrypted message differs\n");
  } else {
    printf("nemb %s: consumer ok\n", nemb_version());
    status = 0;
  }
  nemb_buffer_free(&plaintext);
  nemb_buffer_free(&container);
  nemb_buffer_free(&public_key);
  nemb_secret_key_free(key);
  return status;
}
