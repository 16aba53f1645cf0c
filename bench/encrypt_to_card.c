/*
 * nemb_encrypt_to_card encrypts a small file to an identity card, with the two calls a sender
 * makes and nothing else: nemb_identity_card_open against the pinned identity id, then
 * nemb_encrypt to the newest epoch's key. The container goes to standard output. It is the
 * reference that `nemb encrypt --to CARD --id ID FILE` is timed against as a whole process
 * (bench/tool_vs_card_open.sh).
 *
 *   nemb_encrypt_to_card CARD IDENTITY_ID_HEX FILE
 */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "nemb.h"

/* read_whole reads a file into a new buffer of *len bytes; NULL if it cannot. */
static uint8_t* read_whole(const char* path, size_t* len) {
  size_t capacity = 1 << 16;
  uint8_t* data = malloc(capacity);
  const int fd = open(path, O_RDONLY);
  *len = 0;
  if (data == NULL || fd < 0) {
    free(data);
    return NULL;
  }
  for (;;) {
    ssize_t n;
    if (*len == capacity) {
      uint8_t* grown = realloc(data, capacity * 2);
      if (grown == NULL) {
        free(data);
        close(fd);
        return NULL;
      }
      data = grown;
      capacity *= 2;
    }
    n = read(fd, data + *len, capacity - *len);
    if (n <= 0) {
      break;
    }
    *len += (size_t)n;
  }
  close(fd);
  return data;
}

static int parse_id(const char* hex, uint8_t id[NEMB_HASH_BYTES]) {
  size_t i;
  if (strlen(hex) != 2 * NEMB_HASH_BYTES) {
    return 0;
  }
  for (i = 0; i < NEMB_HASH_BYTES; ++i) {
    unsigned value;
    if (sscanf(hex + 2 * i, "%2x", &value) != 1) {
      return 0;
    }
    id[i] = (uint8_t)value;
  }
  return 1;
}

int main(int argc, char** argv) {
  uint8_t id[NEMB_HASH_BYTES];
  size_t card_len = 0, message_len = 0, written = 0;
  uint8_t *card, *message;
  NembBuffer key = nemb_buffer_empty(), container = nemb_buffer_empty();
  uint64_t epoch = 0, devices = 0;
  int32_t rc;
  if (argc != 4 || !parse_id(argv[2], id)) {
    fprintf(stderr, "usage: nemb_encrypt_to_card CARD IDENTITY_ID_HEX FILE\n");
    return 2;
  }
  card = read_whole(argv[1], &card_len);
  message = read_whole(argv[3], &message_len);
  if (card == NULL || message == NULL) {
    fprintf(stderr, "cannot read the card or the file\n");
    return 1;
  }
  rc = nemb_identity_card_open(card, card_len, id, sizeof id, &key, &epoch, &devices, NULL);
  if (rc == NEMB_OK) {
    rc = nemb_encrypt(message, message_len, key.data, 1, NULL, NULL, &container);
  }
  while (rc == NEMB_OK && written < container.len) {
    const ssize_t n = write(1, container.data + written, container.len - written);
    if (n <= 0) {
      rc = NEMB_ERR_INTERNAL;
    } else {
      written += (size_t)n;
    }
  }
  if (rc != NEMB_OK) {
    fprintf(stderr, "nemb_encrypt_to_card: %s\n", nemb_error_message(rc));
  }
  nemb_buffer_free(&key);
  nemb_buffer_free(&container);
  free(card);
  free(message);
  return rc == NEMB_OK ? 0 : 1;
}
