#include "sample_files.h"

#include <stdio.h>
#include <stdlib.h>

int sample_load(const char* folder, const char* name, size_t max_len, SampleFile* out) {
  char path[4096];
  FILE* file;
  uint8_t* data;
  size_t len = 0;
  size_t got;
  const int written = snprintf(path, sizeof path, "%s/%s", folder, name);
  if (written < 0 || (size_t)written >= sizeof path) {
    fprintf(stderr, "%s/%s: path too long\n", folder, name);
    return 0;
  }
  file = fopen(path, "rb");
  if (file == NULL) {
    perror(path);
    return 0;
  }
  /* One byte more than allowed, so that a longer file shows itself; one more for the NUL. */
  data = malloc(max_len + 2);
  if (data == NULL) {
    fprintf(stderr, "%s: out of memory\n", path);
    fclose(file);
    return 0;
  }
  while ((got = fread(data + len, 1, max_len + 1 - len, file)) > 0) {
    len += got;
    if (len > max_len) {
      break;
    }
  }
  if (ferror(file) || len > max_len) {
    fprintf(stderr, "%s: %s\n", path, len > max_len ? "file too long" : "read error");
    free(data);
    fclose(file);
    return 0;
  }
  fclose(file);
  data[len] = 0;
  out->data = data;
  out->len = len;
  return 1;
}

int sample_load_exact(const char* folder, const char* name, size_t len, SampleFile* out) {
  SampleFile file = {NULL, 0};
  if (!sample_load(folder, name, len, &file)) {
    return 0;
  }
  if (file.len != len) {
    fprintf(stderr, "%s/%s: %zu bytes, expected %zu\n", folder, name, file.len, len);
    sample_free(&file);
    return 0;
  }
  *out = file;
  return 1;
}

void sample_free(SampleFile* file) {
  free(file->data);
  file->data = NULL;
  file->len = 0;
}
