/* An identity with three devices, a removal, a recovery and an epoch binding, from the verifier's
 * side. The identity owner publishes its log at each step, its recovery key and recovery binding,
 * the identity id (which the verifier pins), an epoch chain and epoch bindings; the exports verify
 * those but never produce them, so the build writes them into a samples folder with the library's
 * internal pieces (nemb-identity/tests/write_identity_samples.cc). This program reads them and uses
 * only nemb.h and the shared library: it follows the log as it grows, pins the identity id, asks
 * which devices are trusted, checks the epoch chain and the epoch binding, and shows that a
 * changed log and a binding by a dropped device are refused.
 *
 * Usage: identity_demo SAMPLES_FOLDER */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nemb.h"

#include "sample_files.h"

static int failures = 0;

static void expect(const char* what, int32_t code, int32_t expected) {
  printf("  %-58s %s\n", what, nemb_error_message(code));
  if (code != expected) {
    printf("    expected: %s\n", nemb_error_message(expected));
    ++failures;
  }
}

/* print_prefix prints the first 8 bytes of `bytes` in hex, then "...". */
static void print_prefix(const uint8_t* bytes, size_t len) {
  size_t i;
  for (i = 0; i < len && i < 8; ++i) {
    printf("%02x", bytes[i]);
  }
  printf("...");
}

int main(int argc, char** argv) {
  /* The log as the owner published it after each step, and the devices it trusts then. */
  static const struct {
    const char* file;
    const char* story;
    uint64_t trusted;
  } steps[] = {
      {"log_before_remove",
       "three devices (laptop creates, adds the phone, the phone adds the tablet)", 3},
      {"log_before_recover", "the laptop removes the phone", 2},
      {"log", "the recovery key recovers the identity onto a new laptop", 1},
  };
  static const struct {
    const char* name;
    const char* key_file;
    uint32_t trusted;
  } devices[] = {{"laptop", "laptop_key", 0},
                 {"phone", "phone_key", 0},
                 {"tablet", "tablet_key", 0},
                 {"new laptop", "new_laptop_key", 1}};
  const char* folder;
  SampleFile recovery_key = {NULL, 0};
  SampleFile recovery_binding = {NULL, 0};
  SampleFile identity_id = {NULL, 0};
  SampleFile log = {NULL, 0};
  SampleFile device_key = {NULL, 0};
  SampleFile chain = {NULL, 0};
  SampleFile epoch_binding = {NULL, 0};
  SampleFile stale_binding = {NULL, 0};
  NembBuffer head = nemb_buffer_empty();
  NembBuffer epoch_key = nemb_buffer_empty();
  uint8_t other_id[NEMB_HASH_BYTES];
  uint8_t* changed = NULL;
  uint64_t count = 0;
  size_t i;
  int status = 1;

  if (argc != 2) {
    fprintf(stderr, "usage: identity_demo SAMPLES_FOLDER\n");
    return 2;
  }
  folder = argv[1];
  if (!sample_load_exact(folder, "recovery_key", NEMB_HYBRID_PUBLIC_KEY_BYTES, &recovery_key) ||
      !sample_load_exact(folder, "recovery_binding", NEMB_RECOVERY_BINDING_BYTES,
                         &recovery_binding) ||
      !sample_load_exact(folder, "identity_id", NEMB_HASH_BYTES, &identity_id)) {
    goto done;
  }
  printf("identity id ");
  print_prefix(identity_id.data, identity_id.len);
  printf("\n\n");

  /* --- The verifier follows the log as it grows, knowing the recovery key. --- */
  for (i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    sample_free(&log);
    if (!sample_load(folder, steps[i].file, NEMB_MAX_LOG_BYTES, &log)) {
      goto done;
    }
    printf("%s\n", steps[i].story);
    count = 0;
    expect("nemb_identity_verify",
           nemb_identity_verify(log.data, log.len, recovery_key.data, recovery_key.len, &count),
           NEMB_OK);
    printf("  devices trusted: %llu\n", (unsigned long long)count);
    if (count != steps[i].trusted) {
      printf("    expected: %llu\n", (unsigned long long)steps[i].trusted);
      ++failures;
    }
  }
  printf("\n");

  /* --- The final log: its head, the pinned opening, the trusted devices. --- */
  expect("nemb_identity_head",
         nemb_identity_head(log.data, log.len, recovery_key.data, recovery_key.len, &head),
         NEMB_OK);
  printf("  head ");
  print_prefix(head.data, head.len);
  printf(" (%zu bytes)\n", head.len);

  expect("nemb_identity_verify_pinned (the pinned identity id)",
         nemb_identity_verify_pinned(log.data, log.len, recovery_binding.data, recovery_binding.len,
                                     identity_id.data, identity_id.len, &count),
         NEMB_OK);
  memcpy(other_id, identity_id.data, sizeof other_id);
  other_id[0] ^= 1;
  expect("nemb_identity_verify_pinned (another identity id)",
         nemb_identity_verify_pinned(log.data, log.len, recovery_binding.data, recovery_binding.len,
                                     other_id, sizeof other_id, &count),
         NEMB_ERR_AUTHENTICATION);

  for (i = 0; i < sizeof devices / sizeof devices[0]; ++i) {
    uint32_t trusted = 2;
    int32_t code;
    sample_free(&device_key);
    if (!sample_load_exact(folder, devices[i].key_file, NEMB_HYBRID_PUBLIC_KEY_BYTES,
                           &device_key)) {
      goto done;
    }
    code = nemb_identity_trusts_device(log.data, log.len, recovery_key.data, recovery_key.len,
                                       device_key.data, device_key.len, &trusted);
    printf("  trusts the %-10s %u (%s)\n", devices[i].name, (unsigned)trusted,
           nemb_error_message(code));
    if (code != NEMB_OK || trusted != devices[i].trusted) {
      ++failures;
    }
  }

  /* The same log with one byte of the tablet's label changed. */
  changed = malloc(log.len + 1);
  if (changed == NULL) {
    fprintf(stderr, "out of memory\n");
    goto done;
  }
  memcpy(changed, log.data, log.len);
  for (i = 0; i + 6 <= log.len; ++i) {
    if (memcmp(changed + i, "tablet", 6) == 0) {
      changed[i] = 'T';
      break;
    }
  }
  expect("nemb_identity_verify (one label byte changed)",
         nemb_identity_verify(changed, log.len, recovery_key.data, recovery_key.len, &count),
         NEMB_ERR_AUTHENTICATION);
  printf("\n");

  /* --- Epochs: three epoch keys, bound to the identity by the new laptop. --- */
  if (!sample_load(folder, "chain", NEMB_MAX_LOG_BYTES, &chain) ||
      !sample_load_exact(folder, "epoch_binding", NEMB_EPOCH_BINDING_BYTES, &epoch_binding) ||
      !sample_load_exact(folder, "epoch_binding_by_removed", NEMB_EPOCH_BINDING_BYTES,
                         &stale_binding)) {
    goto done;
  }
  count = 0;
  expect("nemb_epoch_verify", nemb_epoch_verify(chain.data, chain.len, &count), NEMB_OK);
  printf("  epochs: %llu\n", (unsigned long long)count);
  expect("nemb_epoch_public_key (epoch 2)",
         nemb_epoch_public_key(chain.data, chain.len, 2, &epoch_key), NEMB_OK);
  printf("  epoch 2 key ");
  print_prefix(epoch_key.data, epoch_key.len);
  printf(" (%zu bytes)\n", epoch_key.len);
  nemb_buffer_free(&epoch_key);
  expect("nemb_epoch_public_key (epoch 3)",
         nemb_epoch_public_key(chain.data, chain.len, 3, &epoch_key), NEMB_ERR_INVALID_ARGUMENT);

  expect("nemb_epoch_verify_bound (signed by the new laptop)",
         nemb_epoch_verify_bound(log.data, log.len, recovery_binding.data, recovery_binding.len,
                                 identity_id.data, identity_id.len, chain.data, chain.len,
                                 epoch_binding.data, epoch_binding.len, &count),
         NEMB_OK);
  expect("nemb_epoch_verify_bound (signed by the dropped phone)",
         nemb_epoch_verify_bound(log.data, log.len, recovery_binding.data, recovery_binding.len,
                                 identity_id.data, identity_id.len, chain.data, chain.len,
                                 stale_binding.data, stale_binding.len, &count),
         NEMB_ERR_AUTHENTICATION);

  if (failures != 0) {
    printf("\n%d unexpected results\n", failures);
    goto done;
  }
  printf("\nidentity log demo ok\n");
  status = 0;

done:
  free(changed);
  nemb_buffer_free(&epoch_key);
  nemb_buffer_free(&head);
  sample_free(&stale_binding);
  sample_free(&epoch_binding);
  sample_free(&chain);
  sample_free(&device_key);
  sample_free(&log);
  sample_free(&identity_id);
  sample_free(&recovery_binding);
  sample_free(&recovery_key);
  return status;
}
