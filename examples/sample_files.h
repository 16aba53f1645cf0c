/* Reading the files that an identity owner or a log operator publishes (the samples written at
 * build time), for the examples that only verify them. Plain C and stdio; nothing from the
 * library. */
#ifndef NEMB_EXAMPLES_SAMPLE_FILES_H
#define NEMB_EXAMPLES_SAMPLE_FILES_H

#include <stddef.h>
#include <stdint.h>

/* SampleFile is a file's bytes followed by a NUL that `len` does not count, so that a text file
 * is also a C string. An empty SampleFile is {NULL, 0}. */
typedef struct {
  uint8_t* data;
  size_t len;
} SampleFile;

/* sample_load reads the file `name` of the folder `folder` into *out. Returns 1 on success; on
 * failure (a file that cannot be read, or one longer than `max_len` bytes) prints why to stderr,
 * leaves *out untouched and returns 0. */
int sample_load(const char* folder, const char* name, size_t max_len, SampleFile* out);

/* sample_load_exact is sample_load for a file of exactly `len` bytes. */
int sample_load_exact(const char* folder, const char* name, size_t len, SampleFile* out);

/* sample_free releases a file read by sample_load and empties it; an empty file is left as is. */
void sample_free(SampleFile* file);

#endif
