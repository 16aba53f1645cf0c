/* Generates a recipient key pair, armors its public key, prints the armor, dearmors it again and
 * checks that the key bytes survive the round trip. Uses only nemb.h and the shared library. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nemb.h"

static int report(const char* step, int32_t code) {
  fprintf(stderr, "%s failed: %s (%d)\n", step, nemb_error_message(code), (int)code);
  return 1;
}

int main(void) {
  NembSecretKey* secret = NULL;
  NembBuffer public_key = nemb_buffer_empty();
  NembBuffer armor = nemb_buffer_empty();
  NembBuffer dearmored = nemb_buffer_empty();
  char* text = NULL;
  int status = 1;
  int32_t code;

  code = nemb_keypair_generate(&secret, &public_key);
  if (code != NEMB_OK) {
    status = report("nemb_keypair_generate", code);
    goto done;
  }
  code = nemb_public_key_armor(public_key.data, public_key.len, &armor);
  if (code != NEMB_OK) {
    status = report("nemb_public_key_armor", code);
    goto done;
  }

  /* The armor comes without a NUL; the dearmorer takes a C string. */
  text = malloc(armor.len + 1);
  if (text == NULL) {
    fprintf(stderr, "out of memory\n");
    goto done;
  }
  memcpy(text, armor.data, armor.len);
  text[armor.len] = '\0';
  fputs(text, stdout);

  code = nemb_public_key_dearmor(text, &dearmored);
  if (code != NEMB_OK) {
    status = report("nemb_public_key_dearmor", code);
    goto done;
  }
  if (dearmored.len != public_key.len ||
      memcmp(dearmored.data, public_key.data, public_key.len) != 0) {
    fprintf(stderr, "the dearmored key differs from the generated one\n");
    goto done;
  }
  printf("round trip ok\n");
  status = 0;

done:
  free(text);
  /* Buffers start out empty and failed calls leave them so: freeing all of them is always
   * allowed. */
  nemb_buffer_free(&dearmored);
  nemb_buffer_free(&armor);
  nemb_buffer_free(&public_key);
  nemb_secret_key_free(secret);
  return status;
}
