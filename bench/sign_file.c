/*
 * nemb_sign_file signs or verifies one file with nemb_sign_stream and nemb_verify_stream, for
 * timing the whole export against other signing tools on the same file (bench/sign_vs_minisign.sh).
 * The key is a raw 32-byte identity seed; the file is read with read(2) in the library's pieces
 * and rewound with lseek(2).
 *
 *   nemb_sign_file sign SEED FILE SIGNATURE
 *   nemb_sign_file verify SEED FILE SIGNATURE
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "nemb.h"

static int32_t read_file(void* ctx, uint8_t* buf, size_t capacity, size_t* got) {
  const int fd = *(const int*)ctx;
  for (;;) {
    const ssize_t n = read(fd, buf, capacity);
    if (n >= 0) {
      *got = (size_t)n;
      return 0;
    }
    if (errno != EINTR) {
      return -1;
    }
  }
}

static int32_t rewind_file(void* ctx) {
  const int fd = *(const int*)ctx;
  return lseek(fd, 0, SEEK_SET) == 0 ? 0 : -1;
}

/* read_small reads a whole small file (a seed or a signature) into buf. */
static size_t read_small(const char* path, uint8_t* buf, size_t capacity) {
  size_t total = 0;
  const int fd = open(path, O_RDONLY);
  if (fd < 0) {
    return 0;
  }
  while (total < capacity) {
    const ssize_t n = read(fd, buf + total, capacity - total);
    if (n <= 0) {
      break;
    }
    total += (size_t)n;
  }
  close(fd);
  return total;
}

int main(int argc, char** argv) {
  uint8_t seed[NEMB_SEED_BYTES];
  uint8_t signature[NEMB_HYBRID_SIGNATURE_BYTES];
  NembSigningIdentity* identity = NULL;
  NembBuffer out = nemb_buffer_empty();
  NembDetail detail = {0, 0};
  int32_t code = NEMB_ERR_INVALID_ARGUMENT;
  int fd = -1;
  if (argc != 5 || (strcmp(argv[1], "sign") != 0 && strcmp(argv[1], "verify") != 0)) {
    fprintf(stderr, "usage: %s sign|verify SEED FILE SIGNATURE\n", argv[0]);
    return 2;
  }
  if (read_small(argv[2], seed, sizeof seed) != sizeof seed ||
      nemb_signing_identity_open(seed, sizeof seed, NULL, &identity) != NEMB_OK) {
    fprintf(stderr, "cannot open the seed %s\n", argv[2]);
    return 1;
  }
  fd = open(argv[3], O_RDONLY);
  if (fd < 0) {
    fprintf(stderr, "cannot open %s\n", argv[3]);
    nemb_signing_identity_free(identity);
    return 1;
  }
  if (strcmp(argv[1], "sign") == 0) {
    code = nemb_sign_stream(identity, NULL, 0, read_file, rewind_file, &fd, &out, &detail);
    if (code == NEMB_OK) {
      FILE* f = fopen(argv[4], "wb");
      if (f == NULL || fwrite(out.data, 1, out.len, f) != out.len || fclose(f) != 0) {
        code = NEMB_ERR_INTERNAL;
      }
    }
  } else {
    if (read_small(argv[4], signature, sizeof signature) != sizeof signature ||
        nemb_signing_identity_public(identity, &out) != NEMB_OK) {
      code = NEMB_ERR_INVALID_ARGUMENT;
    } else {
      code = nemb_verify_stream(out.data, out.len, NULL, 0, read_file, &fd, signature,
                                sizeof signature, &detail);
    }
  }
  close(fd);
  nemb_buffer_free(&out);
  nemb_signing_identity_free(identity);
  if (code != NEMB_OK) {
    fprintf(stderr, "%s: %s (%s)\n", argv[1], nemb_error_message(code),
            nemb_reason_message(detail.reason));
    return 1;
  }
  return 0;
}
