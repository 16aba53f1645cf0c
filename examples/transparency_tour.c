/* A transparency log in miniature, from a client's side. The log operator publishes its name and
 * hybrid public key, signed checkpoints of its tree at sizes 4 and 7, the hash of entry 3 with its
 * inclusion proof, and the consistency proof from size 4 to size 7; the exports verify those but
 * never produce them, so the build writes them into a samples folder with the library's internal
 * pieces (nemb-transparency/tests/write_log_samples.cc). This program reads them and uses only
 * nemb.h and the shared library: it checks the signed checkpoints, the inclusion proof against the
 * newer one and the consistency of the older tree head with it, and shows that a changed proof and
 * a changed checkpoint are refused.
 *
 * Usage: transparency_tour SAMPLES_FOLDER */
#include <stdio.h>
#include <string.h>

#include "nemb.h"

#include "sample_files.h"

/* The entry whose inclusion the client checks (the samples name its files after it). */
static const uint64_t kEntry = 3;

static int check(const char* what, int32_t code, int32_t expected) {
  printf("%-58s %s\n", what, nemb_error_message(code));
  return code == expected ? 0 : 1;
}

static int hex_digit(uint8_t c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

/* parse_hash reads a hash written as hex (an optional final newline allowed) into `out`. Returns 1
 * on success, 0 for any other text. */
static int parse_hash(const SampleFile* text, uint8_t out[NEMB_HASH_BYTES]) {
  size_t len = text->len;
  size_t i;
  if (len > 0 && text->data[len - 1] == '\n') {
    --len;
  }
  if (len != 2 * NEMB_HASH_BYTES) {
    return 0;
  }
  for (i = 0; i < NEMB_HASH_BYTES; ++i) {
    const int high = hex_digit(text->data[2 * i]);
    const int low = hex_digit(text->data[2 * i + 1]);
    if (high < 0 || low < 0) {
      return 0;
    }
    out[i] = (uint8_t)(high * 16 + low);
  }
  return 1;
}

int main(int argc, char** argv) {
  const char* folder;
  SampleFile log_name = {NULL, 0};
  SampleFile log_key = {NULL, 0};
  SampleFile checkpoint = {NULL, 0};
  SampleFile old_checkpoint = {NULL, 0};
  SampleFile leaf_hash_text = {NULL, 0};
  SampleFile inclusion = {NULL, 0};
  SampleFile consistency = {NULL, 0};
  uint8_t leaf_hash[NEMB_HASH_BYTES];
  uint8_t changed_proof[NEMB_MAX_PROOF_BYTES];
  NembBuffer root = nemb_buffer_empty();
  NembBuffer old_root = nemb_buffer_empty();
  NembBuffer forged_root = nemb_buffer_empty();
  uint64_t tree_size = 0;
  uint64_t old_size = 0;
  uint64_t forged_size = 0;
  const char* blank_line;
  char what[64];
  size_t body_len;
  size_t line;
  int failures = 0;
  int status = 1;

  if (argc != 2) {
    fprintf(stderr, "usage: transparency_tour SAMPLES_FOLDER\n");
    return 2;
  }
  folder = argv[1];
  /* The log's name is the checkpoint's first line, so no longer than a checkpoint. */
  if (!sample_load(folder, "log_name", NEMB_MAX_CHECKPOINT_BYTES, &log_name) ||
      !sample_load_exact(folder, "log_key", NEMB_HYBRID_PUBLIC_KEY_BYTES, &log_key) ||
      !sample_load(folder, "checkpoint", NEMB_MAX_CHECKPOINT_BYTES, &checkpoint) ||
      !sample_load(folder, "checkpoint_old", NEMB_MAX_CHECKPOINT_BYTES, &old_checkpoint) ||
      !sample_load(folder, "leaf_hash_3", 2 * NEMB_HASH_BYTES + 1, &leaf_hash_text) ||
      !sample_load(folder, "inclusion_3", NEMB_MAX_PROOF_BYTES, &inclusion) ||
      !sample_load(folder, "consistency_4_7", NEMB_MAX_PROOF_BYTES, &consistency)) {
    goto done;
  }
  if (!parse_hash(&leaf_hash_text, leaf_hash)) {
    fprintf(stderr, "%s/leaf_hash_3: not a hash in hex\n", folder);
    goto done;
  }
  if (inclusion.len == 0) {
    fprintf(stderr, "%s/inclusion_3: an empty proof\n", folder);
    goto done;
  }

  /* The checkpoint is a text: the body (origin, tree size, root hash), a blank line and one
   * signature line per signer. */
  blank_line = strstr((const char*)checkpoint.data, "\n\n");
  if (blank_line == NULL) {
    fprintf(stderr, "%s/checkpoint: no blank line\n", folder);
    goto done;
  }
  body_len = (size_t)(blank_line - (const char*)checkpoint.data) + 1;
  printf("checkpoint body:\n");
  fwrite(checkpoint.data, 1, body_len, stdout);
  printf("(then a blank line and one signature line of %zu bytes)\n\n",
         checkpoint.len - body_len - 2);

  /* The client verifies the checkpoint and gets the tree head it signs. */
  failures +=
      check("checkpoint signed by the log key",
            nemb_checkpoint_verify(checkpoint.data, checkpoint.len, (const char*)log_name.data,
                                   log_key.data, log_key.len, &tree_size, &root),
            NEMB_OK);
  printf("tree size %llu\n", (unsigned long long)tree_size);
  /* It kept the tree head of a checkpoint it verified before. */
  failures += check(
      "the earlier checkpoint the client kept",
      nemb_checkpoint_verify(old_checkpoint.data, old_checkpoint.len, (const char*)log_name.data,
                             log_key.data, log_key.len, &old_size, &old_root),
      NEMB_OK);
  printf("tree size %llu\n", (unsigned long long)old_size);

  /* Entry 3 is in the tree of the new checkpoint. */
  failures +=
      check("inclusion of entry 3 in the checkpoint's tree",
            nemb_transparency_verify_inclusion(leaf_hash, sizeof leaf_hash, kEntry, tree_size,
                                               inclusion.data, inclusion.len, root.data, root.len),
            NEMB_OK);
  /* The older tree head is a prefix of it. */
  snprintf(what, sizeof what, "consistency of the size-%llu tree head with it",
           (unsigned long long)old_size);
  failures += check(
      what,
      nemb_transparency_verify_consistency(old_size, tree_size, consistency.data, consistency.len,
                                           old_root.data, old_root.len, root.data, root.len),
      NEMB_OK);

  /* A proof with one changed bit, and a checkpoint with one changed digit, are refused. */
  memcpy(changed_proof, inclusion.data, inclusion.len);
  changed_proof[0] ^= 1;
  failures +=
      check("the same inclusion proof with one bit changed",
            nemb_transparency_verify_inclusion(leaf_hash, sizeof leaf_hash, kEntry, tree_size,
                                               changed_proof, inclusion.len, root.data, root.len),
            NEMB_ERR_AUTHENTICATION);
  /* The tree size is the second line: change its first digit. */
  line = strcspn((const char*)checkpoint.data, "\n") + 1;
  checkpoint.data[line] = (uint8_t)(checkpoint.data[line] == '9' ? '8' : checkpoint.data[line] + 1);
  failures +=
      check("the checkpoint with its tree size changed",
            nemb_checkpoint_verify(checkpoint.data, checkpoint.len, (const char*)log_name.data,
                                   log_key.data, log_key.len, &forged_size, &forged_root),
            NEMB_ERR_AUTHENTICATION);
  if (failures == 0) {
    printf("transparency tour ok\n");
    status = 0;
  }

done:
  nemb_buffer_free(&forged_root);
  nemb_buffer_free(&old_root);
  nemb_buffer_free(&root);
  sample_free(&consistency);
  sample_free(&inclusion);
  sample_free(&leaf_hash_text);
  sample_free(&old_checkpoint);
  sample_free(&checkpoint);
  sample_free(&log_key);
  sample_free(&log_name);
  return status;
}
