/*
 * encrypt_demo: encrypts an object to two recipients with a file name and a label, decrypts it
 * with each recipient's key, and shows what a one-byte change to the container does.
 *
 *   encrypt_demo [file]
 *
 * Without a file it encrypts a built-in sample text. The input is released before the first
 * decryption, so the process's peak memory is that of the larger of the two steps: the input
 * and the container while encrypting, the container and the plaintext while decrypting.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nemb.h"

static const char kSample[] =
    "Meeting notes, 14 March: the quarterly figures go to the board on Friday.\n";

static int report(const char* what, int32_t code) {
  fprintf(stderr, "%s failed: %s (code %d)\n", what, nemb_error_message(code), (int)code);
  return 1;
}

/* fnv1a is a checksum to compare the decrypted data with the input after the input is gone. */
static uint64_t fnv1a(const uint8_t* data, size_t len) {
  uint64_t h = 14695981039346656037u;
  size_t i;
  for (i = 0; i < len; ++i) {
    h = (h ^ data[i]) * 1099511628211u;
  }
  return h;
}

static uint8_t* read_file(const char* path, size_t* out_len) {
  FILE* f = fopen(path, "rb");
  uint8_t* data = NULL;
  long size;
  if (f == NULL) {
    return NULL;
  }
  if (fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return NULL;
  }
  data = (uint8_t*)malloc(size > 0 ? (size_t)size : 1);
  if (data == NULL || fread(data, 1, (size_t)size, f) != (size_t)size) {
    free(data);
    fclose(f);
    return NULL;
  }
  fclose(f);
  *out_len = (size_t)size;
  return data;
}

static const char* base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != NULL ? slash + 1 : path;
}

/* decrypt_and_show decrypts with one key and prints what came out. */
static int decrypt_and_show(const char* who, const NembBuffer* container, const NembSecretKey* key,
                            uint64_t expected_sum, size_t expected_len) {
  NembBuffer plaintext = nemb_buffer_empty();
  NembBuffer file_name = nemb_buffer_empty();
  NembBuffer label = nemb_buffer_empty();
  int32_t code = nemb_decrypt(container->data, container->len, key, &plaintext, &file_name, &label);
  int ok;
  if (code != NEMB_OK) {
    return report("nemb_decrypt", code);
  }
  ok = plaintext.len == expected_len && fnv1a(plaintext.data, plaintext.len) == expected_sum;
  printf("%s decrypted %zu bytes, file name \"%.*s\", label \"%.*s\": %s\n", who, plaintext.len,
         (int)file_name.len, (const char*)file_name.data, (int)label.len, (const char*)label.data,
         ok ? "same as the input" : "DIFFERENT");
  nemb_buffer_free(&plaintext);
  nemb_buffer_free(&file_name);
  nemb_buffer_free(&label);
  return ok ? 0 : 1;
}

/* try_changed flips one byte of the container, tries to decrypt, and flips it back. */
static int try_changed(const char* where, NembBuffer* container, size_t offset,
                       const NembSecretKey* key, int32_t expected) {
  NembBuffer plaintext = nemb_buffer_empty();
  int32_t code;
  container->data[offset] ^= 0x01;
  code = nemb_decrypt(container->data, container->len, key, &plaintext, NULL, NULL);
  container->data[offset] ^= 0x01;
  printf("one byte changed in the %s (offset %zu): code %d, \"%s\"\n", where, offset, (int)code,
         nemb_error_message(code));
  if (code == NEMB_OK) {
    nemb_buffer_free(&plaintext);
  }
  return code == expected ? 0 : 1;
}

int main(int argc, char** argv) {
  NembSecretKey* alice = NULL;
  NembSecretKey* bob = NULL;
  NembBuffer alice_public = nemb_buffer_empty();
  NembBuffer bob_public = nemb_buffer_empty();
  NembBuffer container = nemb_buffer_empty();
  uint8_t recipients[2 * NEMB_RECIPIENT_PUBLIC_KEY_BYTES];
  uint8_t* input = NULL;
  size_t input_len = sizeof(kSample) - 1;
  const char* file_name = "notes.txt";
  uint64_t sum;
  NembContainerInfo info;
  int32_t code;
  int failures = 0;

  if (argc > 1) {
    input = read_file(argv[1], &input_len);
    if (input == NULL) {
      fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
    file_name = base_name(argv[1]);
  }
  if ((code = nemb_keypair_generate(&alice, &alice_public)) != NEMB_OK ||
      (code = nemb_keypair_generate(&bob, &bob_public)) != NEMB_OK) {
    return report("nemb_keypair_generate", code);
  }
  memcpy(recipients, alice_public.data, NEMB_RECIPIENT_PUBLIC_KEY_BYTES);
  memcpy(recipients + NEMB_RECIPIENT_PUBLIC_KEY_BYTES, bob_public.data,
         NEMB_RECIPIENT_PUBLIC_KEY_BYTES);
  nemb_buffer_free(&alice_public);
  nemb_buffer_free(&bob_public);

  code = nemb_encrypt(input != NULL ? input : (const uint8_t*)kSample, input_len, recipients, 2,
                      file_name, "nemb encrypt demo", &container);
  if (code != NEMB_OK) {
    free(input);
    return report("nemb_encrypt", code);
  }
  sum = fnv1a(input != NULL ? input : (const uint8_t*)kSample, input_len);
  free(input);
  if ((code = nemb_inspect_container(container.data, container.len, &info)) != NEMB_OK) {
    nemb_buffer_free(&container);
    return report("nemb_inspect_container", code);
  }
  printf(
      "encrypted %zu bytes to %llu recipients: a container of %zu bytes (header %llu bytes, "
      "%llu chunks)\n",
      input_len, (unsigned long long)info.recipient_count, container.len,
      (unsigned long long)info.header_len, (unsigned long long)info.chunk_count);

  failures += decrypt_and_show("alice", &container, alice, sum, input_len);
  failures += decrypt_and_show("bob", &container, bob, sum, input_len);

  failures += try_changed("prefix flags", &container, 11, alice, NEMB_ERR_NO_RECIPIENT);
  failures += try_changed("magic", &container, 0, alice, NEMB_ERR_MALFORMED);
  failures +=
      try_changed("last chunk", &container, container.len - 20, alice, NEMB_ERR_AUTHENTICATION);

  nemb_buffer_free(&container);
  nemb_secret_key_free(alice);
  nemb_secret_key_free(bob);
  if (failures != 0) {
    fprintf(stderr, "encrypt demo FAILED\n");
    return 1;
  }
  printf("encrypt demo ok\n");
  return 0;
}
