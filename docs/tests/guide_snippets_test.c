/*
 * guide_snippets_test runs the C examples of docs/guide.md end to end: keys for two people, a
 * container for both (and a damaged key refused), a signed container opened only from its pinned
 * sender, a release signed and verified, a device checked against a pinned identity, an identity
 * made, a device enrolled (its request shown and the trusted devices listed first) and the
 * identity recovered, and a file decrypted to a file. Every path
 * also meets the failure it guards against.
 *
 *   guide_snippets_test IDENTITY_SAMPLES_FOLDER WORK_FOLDER
 */
#include "guide_snippets.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nemb.h"

static int failures = 0;

static void expect(int32_t got, int32_t want, const char* what) {
  if (got != want) {
    fprintf(stderr, "%s: got %d (%s), expected %d\n", what, (int)got, nemb_error_message(got),
            (int)want);
    ++failures;
  }
}

/* read_all reads a whole file into a new buffer of *len bytes; NULL if it cannot. */
static uint8_t* read_all(const char* folder, const char* name, size_t* len) {
  char path[4096];
  FILE* f;
  uint8_t* data;
  long size;
  snprintf(path, sizeof path, "%s/%s", folder, name);
  f = fopen(path, "rb");
  if (f == NULL || fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0 ||
      fseek(f, 0, SEEK_SET) != 0) {
    fprintf(stderr, "cannot read %s\n", path);
    exit(1);
  }
  data = malloc((size_t)size + 1);
  if (data == NULL || fread(data, 1, (size_t)size, f) != (size_t)size) {
    fprintf(stderr, "cannot read %s\n", path);
    exit(1);
  }
  fclose(f);
  *len = (size_t)size;
  return data;
}

/* text_of returns a buffer's bytes as a new NUL-terminated string. */
static char* text_of(const NembBuffer* buffer) {
  char* text = malloc(buffer->len + 1);
  if (text == NULL) {
    exit(1);
  }
  memcpy(text, buffer->data, buffer->len);
  text[buffer->len] = 0;
  return text;
}

int main(int argc, char** argv) {
  static const uint8_t kMessage[] = "The board meets on Friday.";
  static const uint8_t kManifest[] = "app-2.0.tar.gz sha256 3f0c...";
  NembBuffer alice_file = nemb_buffer_empty(), alice_armor = nemb_buffer_empty();
  NembBuffer alice_print = nemb_buffer_empty(), bob_file = nemb_buffer_empty();
  NembBuffer bob_armor = nemb_buffer_empty(), bob_print = nemb_buffer_empty();
  NembBuffer container = nemb_buffer_empty(), plaintext = nemb_buffer_empty();
  NembBuffer identity = nemb_buffer_empty(), signature = nemb_buffer_empty();
  NembBuffer signer = nemb_buffer_empty(), other = nemb_buffer_empty();
  NembBuffer signed_container = nemb_buffer_empty();
  NembSigningIdentity* sender = NULL;
  NembSecretKey* bob = NULL;
  char *alice_text, *alice_fp, *bob_text, *bob_fp;
  size_t log_len, binding_len, id_len, laptop_len, phone_len;
  uint8_t *log, *binding, *id, *laptop, *phone;
  uint32_t trusted = 7;
  char path[4096], target[4096];
  FILE* f;

  if (argc != 3) {
    fprintf(stderr, "usage: guide_snippets_test IDENTITY_SAMPLES_FOLDER WORK_FOLDER\n");
    return 2;
  }

  /* Make keys. */
  expect(make_recipient("alice's long passphrase", &alice_file, &alice_armor, &alice_print),
         NEMB_OK, "make_recipient (alice)");
  expect(make_recipient("bob's long passphrase", &bob_file, &bob_armor, &bob_print), NEMB_OK,
         "make_recipient (bob)");
  expect(make_recipient("short", &other, &other, &other), NEMB_ERR_INVALID_ARGUMENT,
         "make_recipient with a short passphrase");
  if (failures != 0) {
    return 1;
  }
  alice_text = text_of(&alice_armor);
  alice_fp = text_of(&alice_print);
  bob_text = text_of(&bob_armor);
  bob_fp = text_of(&bob_print);

  /* Encrypt to two people; a key that is not the one whose fingerprint was given is refused. */
  expect(
      encrypt_to_two(alice_text, alice_fp, bob_text, bob_fp, kMessage, sizeof kMessage, &container),
      NEMB_OK, "encrypt_to_two");
  expect(
      encrypt_to_two(alice_text, alice_fp, alice_text, bob_fp, kMessage, sizeof kMessage, &other),
      NEMB_ERR_AUTHENTICATION, "encrypt_to_two with another key than the fingerprint's");

  /* Decrypt with a pinned sender: a container signed by an identity opens from that sender
     only; an unsigned one is refused. */
  expect(nemb_identity_generate("the sender's passphrase", &identity), NEMB_OK, "identity");
  expect(
      nemb_signing_identity_open(identity.data, identity.len, "the sender's passphrase", &sender),
      NEMB_OK, "open the sender");
  expect(nemb_signing_identity_public(sender, &signer), NEMB_OK, "the sender's key");
  {
    NembBuffer bob_key = nemb_buffer_empty();
    expect(nemb_public_key_dearmor(bob_text, &bob_key), NEMB_OK, "dearmor");
    expect(nemb_encrypt_signed(kMessage, sizeof kMessage, bob_key.data, 1, NULL, NULL, sender,
                               &signed_container),
           NEMB_OK, "encrypt_signed");
    nemb_buffer_free(&bob_key);
  }
  expect(decrypt_from(signed_container.data, signed_container.len, bob_file.data, bob_file.len,
                      "bob's long passphrase", signer.data, &plaintext),
         NEMB_OK, "decrypt_from the pinned sender");
  if (plaintext.len != sizeof kMessage || memcmp(plaintext.data, kMessage, plaintext.len) != 0) {
    fprintf(stderr, "decrypt_from gave other plaintext\n");
    ++failures;
  }
  expect(decrypt_from(container.data, container.len, bob_file.data, bob_file.len,
                      "bob's long passphrase", signer.data, &other),
         NEMB_ERR_AUTHENTICATION, "decrypt_from with an unsigned container");
  expect(decrypt_from(container.data, container.len - 1, bob_file.data, bob_file.len,
                      "no passphrase asked", signer.data, &other),
         NEMB_ERR_MALFORMED, "decrypt_from with a container cut short");

  /* Sign and verify; another manifest does not verify. */
  expect(sign_release(identity.data, identity.len, "the sender's passphrase", kManifest,
                      sizeof kManifest, &signature, &other),
         NEMB_OK, "sign_release");
  expect(verify_release(other.data, kManifest, sizeof kManifest, signature.data), NEMB_OK,
         "verify_release");
  expect(verify_release(other.data, kManifest, sizeof kManifest - 1, signature.data),
         NEMB_ERR_AUTHENTICATION, "verify_release of another manifest");
  nemb_buffer_free(&other);

  /* Check an identity log: the new laptop is trusted, the removed phone is not. */
  log = read_all(argv[1], "log", &log_len);
  binding = read_all(argv[1], "recovery_binding", &binding_len);
  id = read_all(argv[1], "identity_id", &id_len);
  laptop = read_all(argv[1], "new_laptop_key", &laptop_len);
  phone = read_all(argv[1], "phone_key", &phone_len);
  expect(device_is_trusted(log, log_len, binding, binding_len, id, laptop, &trusted), NEMB_OK,
         "device_is_trusted (laptop)");
  expect((int32_t)trusted, 1, "the new laptop is trusted");
  expect(device_is_trusted(log, log_len, binding, binding_len, id, phone, &trusted), NEMB_OK,
         "device_is_trusted (phone)");
  expect((int32_t)trusted, 0, "the removed phone is not trusted");
  id[0] ^= 1;
  expect(device_is_trusted(log, log_len, binding, binding_len, id, laptop, &trusted),
         NEMB_ERR_AUTHENTICATION, "device_is_trusted under another identity id");

  /* Make an identity on A, enrol B with A, then recover onto C with R: afterwards only C is
     trusted. A head that the log has left behind, and a recovery signed by a device, are
     refused with their reasons. */
  {
    static const char* const kNames[4] = {"A", "B", "C", "R"};
    NembSigningIdentity* device[4] = {NULL, NULL, NULL, NULL};
    NembBuffer key[4];
    NembBuffer made = nemb_buffer_empty(), made_binding = nemb_buffer_empty();
    NembBuffer made_id = nemb_buffer_empty(), with_b = nemb_buffer_empty();
    NembBuffer head = nemb_buffer_empty(), recovered = nemb_buffer_empty();
    NembBuffer refused = nemb_buffer_empty();
    NembDetail detail = {0, 0};
    int k;
    for (k = 0; k < 4; ++k) {
      uint8_t seed[NEMB_SEED_BYTES];
      memset(seed, 0x10 + k, sizeof seed);
      key[k] = nemb_buffer_empty();
      expect(nemb_signing_identity_open(seed, sizeof seed, NULL, &device[k]), NEMB_OK, kNames[k]);
      expect(nemb_signing_identity_public(device[k], &key[k]), NEMB_OK, kNames[k]);
    }
    if (failures != 0) {
      return 1;
    }
    expect(create_identity(device[0], "laptop", key[3].data, &made, &made_binding, &made_id),
           NEMB_OK, "create_identity");
    /* While the log has one entry, its head is its identity id. */
    expect(enrol_device(made.data, made.len, made_id.data, made_binding.data, made_id.data,
                        device[1], "phone", device[0], 0, &with_b, &detail),
           NEMB_OK, "enrol_device (B, by A)");
    expect(device_is_trusted(with_b.data, with_b.len, made_binding.data, made_binding.len,
                             made_id.data, key[1].data, &trusted),
           NEMB_OK, "device_is_trusted (B)");
    expect((int32_t)trusted, 1, "B is trusted");
    /* B's request as A shows it, and the devices A and B as the listing gives them. */
    {
      NembBuffer request = nemb_buffer_empty(), print_a = nemb_buffer_empty();
      NembBuffer print_b = nemb_buffer_empty();
      char shown[512], expected[1024], listed[1024];
      size_t listed_len = 0;
      FILE* out = tmpfile();
      expect(nemb_device_enrolment_request(device[1], made_id.data, NEMB_HASH_BYTES, "phone",
                                           &request, NULL),
             NEMB_OK, "B's request");
      expect(nemb_public_key_fingerprint(key[0].data, key[0].len, &print_a), NEMB_OK, "A's print");
      expect(nemb_public_key_fingerprint(key[1].data, key[1].len, &print_b), NEMB_OK, "B's print");
      expect(describe_request(request.data, request.len, shown, sizeof shown), NEMB_OK,
             "describe_request");
      snprintf(expected, sizeof expected, "add the device \"phone\", signing fingerprint %.*s",
               (int)print_b.len, (const char*)print_b.data);
      if (strcmp(shown, expected) != 0) {
        fprintf(stderr, "describe_request gave: %s\n", shown);
        ++failures;
      }
      expect(describe_request(request.data, request.len - 1, shown, sizeof shown),
             NEMB_ERR_MALFORMED, "describe_request of a request cut short");
      if (out == NULL) {
        fprintf(stderr, "cannot make a temporary file\n");
        return 1;
      }
      expect(print_devices(with_b.data, with_b.len, made_binding.data, made_id.data, out), NEMB_OK,
             "print_devices");
      rewind(out);
      listed_len = fread(listed, 1, sizeof listed - 1, out);
      listed[listed_len] = 0;
      fclose(out);
      snprintf(expected, sizeof expected, "%.*s \"laptop\" (entry 0)\n%.*s \"phone\" (entry 1)\n",
               (int)print_a.len, (const char*)print_a.data, (int)print_b.len,
               (const char*)print_b.data);
      if (strcmp(listed, expected) != 0) {
        fprintf(stderr, "print_devices gave:\n%s", listed);
        ++failures;
      }
      expect(print_devices(with_b.data, with_b.len, made_binding.data, key[0].data, stdout),
             NEMB_ERR_AUTHENTICATION, "print_devices under another identity id");
      nemb_buffer_free(&request);
      nemb_buffer_free(&print_a);
      nemb_buffer_free(&print_b);
    }
    expect(enrol_device(with_b.data, with_b.len, made_id.data, made_binding.data, made_id.data,
                        device[2], "desk", device[0], 0, &refused, &detail),
           NEMB_ERR_AUTHENTICATION, "enrol_device on a head the log has left behind");
    expect((int32_t)detail.reason, NEMB_REASON_IDENTITY_STALE_HEAD, "the stale head's reason");
    expect(nemb_identity_head(with_b.data, with_b.len, key[3].data, key[3].len, &head), NEMB_OK,
           "the head after B");
    expect(enrol_device(with_b.data, with_b.len, head.data, made_binding.data, made_id.data,
                        device[2], "desk", device[0], 1, &refused, &detail),
           NEMB_ERR_AUTHENTICATION, "a recovery signed by a device");
    expect((int32_t)detail.reason, NEMB_REASON_IDENTITY_UNKNOWN_SIGNER, "that signer's reason");
    expect(enrol_device(with_b.data, with_b.len, head.data, made_binding.data, made_id.data,
                        device[2], "desk", device[3], 1, &recovered, &detail),
           NEMB_OK, "enrol_device (C, recovered by R)");
    for (k = 0; k < 3; ++k) {
      expect(device_is_trusted(recovered.data, recovered.len, made_binding.data, made_binding.len,
                               made_id.data, key[k].data, &trusted),
             NEMB_OK, "device_is_trusted after the recovery");
      expect((int32_t)trusted, k == 2 ? 1 : 0, kNames[k]);
    }
    for (k = 0; k < 4; ++k) {
      nemb_signing_identity_free(device[k]);
      nemb_buffer_free(&key[k]);
    }
    nemb_buffer_free(&made);
    nemb_buffer_free(&made_binding);
    nemb_buffer_free(&made_id);
    nemb_buffer_free(&with_b);
    nemb_buffer_free(&head);
    nemb_buffer_free(&recovered);
    nemb_buffer_free(&refused);
  }

  /* Decrypt a file to a file: the target appears only once the container verified. */
  snprintf(path, sizeof path, "%s/note.nemb", argv[2]);
  snprintf(target, sizeof target, "%s/note.txt", argv[2]);
  remove(target);
  f = fopen(path, "wb");
  if (f == NULL ||
      fwrite(signed_container.data, 1, signed_container.len, f) != signed_container.len ||
      fclose(f) != 0) {
    fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  expect(nemb_secret_key_open(bob_file.data, bob_file.len, "bob's long passphrase", &bob), NEMB_OK,
         "open bob's key");
  expect(decrypt_file(path, target, bob, laptop, laptop_len), NEMB_ERR_AUTHENTICATION,
         "decrypt_file from another sender");
  f = fopen(target, "rb");
  if (f != NULL) {
    fprintf(stderr, "decrypt_file left %s after a failure\n", target);
    fclose(f);
    ++failures;
  }
  expect(decrypt_file(path, target, bob, signer.data, signer.len), NEMB_OK, "decrypt_file");
  f = fopen(target, "rb");
  if (f == NULL) {
    fprintf(stderr, "decrypt_file wrote no %s\n", target);
    ++failures;
  } else {
    fclose(f);
  }

  nemb_secret_key_free(bob);
  nemb_signing_identity_free(sender);
  free(alice_text);
  free(alice_fp);
  free(bob_text);
  free(bob_fp);
  free(log);
  free(binding);
  free(id);
  free(laptop);
  free(phone);
  nemb_buffer_free(&alice_file);
  nemb_buffer_free(&alice_armor);
  nemb_buffer_free(&alice_print);
  nemb_buffer_free(&bob_file);
  nemb_buffer_free(&bob_armor);
  nemb_buffer_free(&bob_print);
  nemb_buffer_free(&container);
  nemb_buffer_free(&plaintext);
  nemb_buffer_free(&identity);
  nemb_buffer_free(&signature);
  nemb_buffer_free(&signer);
  nemb_buffer_free(&signed_container);
  if (failures != 0) {
    return 1;
  }
  printf("guide snippets ok\n");
  return 0;
}
