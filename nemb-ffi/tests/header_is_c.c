/* nemb.h must stay valid C: this file is compiled as strict C99 and C11 with every warning an
 * error, and then run against the shared library. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "nemb.h"

/* NembBuffer is three machine words in the order data, len, capacity. */
typedef char nemb_buffer_is_three_words[sizeof(NembBuffer) == 3 * sizeof(void*) ? 1 : -1];
typedef char nemb_buffer_len_second[offsetof(NembBuffer, len) == sizeof(void*) ? 1 : -1];
typedef char
    nemb_buffer_capacity_third[offsetof(NembBuffer, capacity) == 2 * sizeof(void*) ? 1 : -1];

/* The identity records have the sizes nemb.h names and their labels the offsets it gives, as a C
 * compiler lays them out. */
typedef char nemb_summary_size[sizeof(NembIdentitySummary) == NEMB_IDENTITY_SUMMARY_BYTES ? 1 : -1];
typedef char nemb_device_size[sizeof(NembDevice) == NEMB_DEVICE_BYTES ? 1 : -1];
typedef char nemb_device_label[offsetof(NembDevice, label) == 2028 ? 1 : -1];
typedef char nemb_history_size[sizeof(NembHistoryEntry) == NEMB_HISTORY_ENTRY_BYTES ? 1 : -1];
typedef char nemb_history_label[offsetof(NembHistoryEntry, label) == 80 ? 1 : -1];
typedef char nemb_request_size[sizeof(NembEnrolmentRequestInfo) == NEMB_ENROLMENT_REQUEST_INFO_BYTES
                                   ? 1
                                   : -1];
typedef char nemb_request_label[offsetof(NembEnrolmentRequestInfo, label) == 2052 ? 1 : -1];

int main(void) {
  NembBuffer buffer = nemb_buffer_empty();
  NembSecretKey* key = NULL;
  int32_t (*generate)(NembSecretKey**, NembBuffer*) = nemb_keypair_generate;
  int failures = 0;

  if (buffer.data != NULL || buffer.len != 0 || buffer.capacity != 0) {
    ++failures;
  }
  if (strcmp(nemb_version(), "0.9.1") != 0) {
    ++failures;
  }
  if (strcmp(nemb_error_message(NEMB_ERR_MALFORMED), "malformed or corrupt input") != 0) {
    ++failures;
  }
  if (generate(&key, &buffer) != NEMB_OK || buffer.len != 1216) {
    ++failures;
  }
  nemb_buffer_free(&buffer);
  nemb_secret_key_free(key);
  if (failures != 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  return 0;
}
