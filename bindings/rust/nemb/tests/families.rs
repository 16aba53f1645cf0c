//! Round trips and refusals per family, through the safe API.

use std::io;

use nemb::{Encryptor, ErrorKind, Reason, SecretKey, SigningIdentity, SpentNonces};

mod common;
use common::*;

#[test]
fn frame_and_errors() {
    assert_eq!(nemb::version(), "0.9.1");
    assert_eq!(ErrorKind::NoRecipient.message(), "no matching recipient for this key");
    assert_eq!(ErrorKind::from_code(42), ErrorKind::Internal);
    assert_eq!(Reason::READ_FAILED.message(), "the input could not be read");
    assert_eq!(Reason(9999).message(), "unknown reason");
    // A fault inside the library is contained, every time, and the library goes on working.
    for _ in 0..3 {
        let e = assert_kind(nemb::test_panic(), ErrorKind::Panic);
        assert_eq!(e.to_string(), "test panic: internal error (panic)");
    }
    let (key, _) = SecretKey::generate().unwrap();
    let e = assert_kind(key.protect("short"), ErrorKind::InvalidArgument);
    assert_eq!(e.op(), "protect secret key");
    assert_eq!(e.code(), 1);
    assert_eq!(
        e.to_string(),
        format!(
            "protect secret key: the passphrase is shorter than 8 characters ({})",
            e.message()
        )
    );
    // A key file of another kind is named for what it is, instead of "not a NEMB key file".
    let e = assert_kind(
        SigningIdentity::open(&key.protect(PASSPHRASE).unwrap(), PASSPHRASE),
        ErrorKind::NotKeyFile,
    );
    assert_eq!(e.to_string(), "open signing identity: a recipient key file, not an identity key file: a recipient key cannot sign");
    // As an io::Error, a refusal of the data is InvalidData.
    let io: std::io::Error = e.into();
    assert_eq!(io.kind(), std::io::ErrorKind::InvalidData);
    assert!(io.get_ref().and_then(|e| e.downcast_ref::<nemb::Error>()).is_some());
}

#[test]
fn keys_and_armor() {
    let (key, public) = SecretKey::generate().unwrap();
    assert_eq!(public.len(), nemb::RECIPIENT_PUBLIC_KEY_BYTES);
    assert_eq!(key.public_key().unwrap(), public);
    let text = nemb::armor(&public).unwrap();
    for variant in [
        text.clone(),
        text.replace('\n', "\r\n"),
        text.trim_start_matches("nemb-public-key:").to_string(),
    ] {
        assert_eq!(nemb::dearmor(&variant).unwrap(), public, "{variant:?}");
    }
    let mut low_order = public.clone();
    low_order[public.len() - 32..].fill(0);
    assert_kind(nemb::armor(&public[1..]), ErrorKind::InvalidArgument);
    assert_kind(nemb::dearmor(&format!("{}!!!\n", &text[..text.len() - 4])), ErrorKind::Malformed);
    assert_kind(nemb::dearmor("nemb\0"), ErrorKind::InvalidArgument);
    assert_kind(nemb::fingerprint(&low_order), ErrorKind::InvalidArgument);
    assert_kind(nemb::fingerprint(&[0xff; nemb::HYBRID_PUBLIC_KEY_BYTES]), ErrorKind::NotKeyFile);
}

#[test]
fn key_files() {
    let (key, public) = SecretKey::generate().unwrap();
    let file = key.protect(PASSPHRASE).unwrap();
    assert_eq!(file.len(), nemb::KEY_FILE_BYTES);
    assert!(nemb::is_key_file(&file).unwrap() && !nemb::is_key_file(&public).unwrap());
    let opened = SecretKey::open(&file, PASSPHRASE).unwrap();
    assert_eq!(opened.public_key().unwrap(), public);
    assert!(!opened.from_identity());
    // Canonically equivalent spellings of a passphrase open the same file.
    let composed = key.protect("caf\u{e9} au lait").unwrap();
    assert_eq!(
        SecretKey::open(&composed, "cafe\u{301} au lait").unwrap().public_key().unwrap(),
        public
    );
    let changed = nemb::change_passphrase(&file, PASSPHRASE, "a new long passphrase").unwrap();
    assert_eq!(nemb::inspect_key_file(&changed).unwrap().kind, nemb::KeyFileKind::Recipient);
    let identity = nemb::generate_identity(PASSPHRASE).unwrap();
    assert_eq!(nemb::inspect_key_file(&identity).unwrap().kind, nemb::KeyFileKind::Identity);
    let from_identity = SecretKey::open(&identity, PASSPHRASE).unwrap();
    assert!(from_identity.from_identity());
    let mut future = file.clone();
    future[8] = 9; // a version byte this library cannot read

    let cases: Vec<(&str, nemb::Result<()>, ErrorKind, &str)> = vec![
        (
            "wrong passphrase",
            SecretKey::open(&file, "wrong horse battery staple").map(drop),
            ErrorKind::BadPassphrase,
            "",
        ),
        (
            "no passphrase",
            SecretKey::from_seed(&file).map(drop),
            ErrorKind::BadPassphrase,
            "this key file needs a passphrase",
        ),
        (
            "changed file",
            SecretKey::open(&flip(&file, 60), PASSPHRASE).map(drop),
            ErrorKind::BadPassphrase,
            "",
        ),
        (
            "neither key file nor seed",
            SecretKey::from_seed(&[0; 31]).map(drop),
            ErrorKind::Malformed,
            "neither a key file nor a 32-byte identity seed",
        ),
        (
            "unreadable version",
            nemb::inspect_key_file(&future).map(drop),
            ErrorKind::NotKeyFile,
            "the key file is of a version this library cannot read",
        ),
        (
            "seed as a key file",
            nemb::inspect_key_file(&[0; 32]).map(drop),
            ErrorKind::NotKeyFile,
            "does not begin with the key-file magic",
        ),
        (
            "passphrase not UTF-8",
            key.protect(b"\xff long enough").map(drop),
            ErrorKind::InvalidArgument,
            "not valid UTF-8",
        ),
        (
            "identity key sealed alone",
            from_identity.protect(PASSPHRASE).map(drop),
            ErrorKind::InvalidArgument,
            "opened from an identity",
        ),
        (
            "short new passphrase",
            nemb::change_passphrase(&file, PASSPHRASE, "tiny").map(drop),
            ErrorKind::InvalidArgument,
            "new passphrase is shorter",
        ),
        (
            "raw seed has no passphrase",
            nemb::change_passphrase(&[0; 32], PASSPHRASE, "long enough").map(drop),
            ErrorKind::NotKeyFile,
            "raw identity seed",
        ),
        (
            "NUL in a passphrase",
            SecretKey::open(&file, "a\0b").map(drop),
            ErrorKind::InvalidArgument,
            "NUL",
        ),
    ];
    for (name, result, kind, detail) in cases {
        let e = result.expect_err(name);
        assert_eq!(e.kind(), kind, "{name}: {e}");
        assert!(e.to_string().contains(detail), "{name}: {e}");
    }
}

struct Parties {
    key: SecretKey,
    public: Vec<u8>,
    other: SecretKey,
    other_public: Vec<u8>,
    alice: SigningIdentity,
    alice_key: Vec<u8>,
    mallory_key: Vec<u8>,
}

fn parties() -> Parties {
    let (key, public) = SecretKey::generate().unwrap();
    let (other, other_public) = SecretKey::generate().unwrap();
    let alice = SigningIdentity::from_seed(&random(32)).unwrap();
    let mallory = SigningIdentity::from_seed(&random(32)).unwrap();
    Parties {
        key,
        public,
        other,
        other_public,
        alice_key: alice.public_key().unwrap(),
        alice,
        mallory_key: mallory.public_key().unwrap(),
    }
}

#[test]
fn containers_open_for_each_recipient() {
    let p = parties();
    let container = Encryptor::new([&p.public, &p.other_public])
        .file_name("orders.txt")
        .label("urgent")
        .encrypt(b"attack at dawn")
        .unwrap();
    for key in [&p.key, &p.other] {
        let opened = nemb::decrypt(&container, key).unwrap();
        assert_eq!(&*opened.plaintext, b"attack at dawn");
        assert_eq!(
            (opened.file_name.as_deref(), opened.label.as_deref(), opened.sender),
            (Some("orders.txt"), Some("urgent"), None)
        );
    }
    let empty = nemb::decrypt(&Encryptor::new([&p.public]).encrypt(b"").unwrap(), &p.key).unwrap();
    assert!(empty.plaintext.is_empty() && empty.file_name.is_none() && empty.label.is_none());
    let info = nemb::inspect_container(&container).unwrap();
    assert_eq!(
        (info.recipient_count, info.is_signed, info.plaintext_len, info.payload_state),
        (2, false, 14, nemb::PayloadState::Complete)
    );
    assert_eq!(info.header_len + info.payload_len, container.len() as u64);
    assert_eq!(format!("{:?}", empty.plaintext), "SecretBytes(0 bytes)");
}

#[test]
fn signed_containers_name_and_pin_their_sender() {
    let p = parties();
    let signed = Encryptor::new([&p.public]).sender(&p.alice).encrypt(b"from alice").unwrap();
    let unsigned = Encryptor::new([&p.public]).encrypt(b"from nobody").unwrap();
    assert_eq!(
        nemb::decrypt_verified(&signed, &p.key, None).unwrap().sender,
        Some(p.alice_key.clone())
    );
    assert_eq!(
        &*nemb::decrypt_verified(&signed, &p.key, Some(&p.alice_key)).unwrap().plaintext,
        b"from alice"
    );
    assert_eq!(nemb::decrypt_verified(&unsigned, &p.key, None).unwrap().sender, None);
    assert_eq!(nemb::decrypt(&signed, &p.key).unwrap().sender, None);
    assert!(nemb::inspect_container(&signed).unwrap().is_signed);
    assert_kind(
        nemb::decrypt_verified(&signed, &p.key, Some(&p.mallory_key)),
        ErrorKind::Authentication,
    );
    assert_kind(
        nemb::decrypt_verified(&unsigned, &p.key, Some(&p.mallory_key)),
        ErrorKind::Authentication,
    );
    assert_kind(
        nemb::decrypt_verified(&signed, &p.key, Some(&p.alice_key[1..])),
        ErrorKind::InvalidArgument,
    );
    assert_kind(
        nemb::decrypt_verified(&signed, &p.key, Some(&[0xff; nemb::HYBRID_PUBLIC_KEY_BYTES])),
        ErrorKind::NotKeyFile,
    );
}

/// The detailed decryptions take the expected sender by its device id too: the signer's id opens
/// the container, another id or an unsigned container is refused with the signer named and,
/// streamed, nothing written.
#[test]
fn an_expected_sender_may_be_its_device_id() {
    use nemb::ErrorKind::{Authentication, InvalidArgument};
    let p = parties();
    let plaintext = random(70000); // two chunks, so a stream could have written the first
    let signed = Encryptor::new([&p.public]).sender(&p.alice).encrypt(&plaintext).unwrap();
    let unsigned = Encryptor::new([&p.public]).encrypt(&plaintext).unwrap();
    let alice_id = device_id(&p.alice_key);
    let opened = nemb::decrypt_verified(&signed, &p.key, Some(&alice_id)).unwrap();
    assert_eq!((&*opened.plaintext, opened.sender), (&plaintext[..], Some(p.alice_key.clone())));
    let mut out = Vec::new();
    let streamed = nemb::decrypt_stream(&signed[..], &mut out, &p.key, Some(&alice_id)).unwrap();
    assert_eq!((out, streamed.sender), (plaintext, Some(p.alice_key.clone())));
    let mallory_id = device_id(&p.mallory_key);
    let mut long_id = alice_id.clone();
    long_id.push(0);
    let cases: [(&str, &[u8], &[u8], ErrorKind, Reason, Option<&[u8]>); 4] = [
        (
            "another id",
            &signed,
            &mallory_id,
            Authentication,
            Reason::SENDER_MISMATCH,
            Some(&p.alice_key),
        ),
        ("an id, unsigned", &unsigned, &alice_id, Authentication, Reason::NOT_SIGNED, Some(&[])),
        ("31 bytes", &signed, &alice_id[1..], InvalidArgument, Reason::ARGUMENT, None),
        ("33 bytes", &signed, &long_id, InvalidArgument, Reason::ARGUMENT, None),
    ];
    for (name, container, expected, kind, reason, signer) in cases {
        let whole = nemb::decrypt_verified(container, &p.key, Some(expected));
        let mut written = Vec::new();
        let streamed = nemb::decrypt_stream(container, &mut written, &p.key, Some(expected));
        for e in [assert_reason(whole, kind, reason, 0), assert_reason(streamed, kind, reason, 0)] {
            assert_eq!(e.refused_sender(), signer, "{name}");
            if kind == InvalidArgument {
                assert!(
                    e.to_string().contains(
                        "an expected sender is its key of 1984 bytes or its device id of 32"
                    ),
                    "{name}: {e}"
                );
            }
        }
        assert!(written.is_empty(), "{name}: {} bytes written", written.len());
    }
}

/// A device's id: the bytes its signing fingerprint shows.
fn device_id(key: &[u8]) -> Vec<u8> {
    hex(&nemb::fingerprint(key).unwrap().replace(' ', ""))
}

/// A change anywhere in a container is refused with the code of the part it hits.
#[test]
fn changed_containers_are_refused() {
    let p = parties();
    let container = Encryptor::new([&p.public]).encrypt(&random(70000)).unwrap();
    let header = nemb::inspect_container(&container).unwrap().header_len as usize;
    let mut extended = container.clone();
    extended.push(0);
    let cases: Vec<(&str, Vec<u8>, &SecretKey, ErrorKind, &str)> = vec![
        (
            "not a recipient",
            container.clone(),
            &p.other,
            ErrorKind::NoRecipient,
            "this key is not a recipient",
        ),
        ("prefix", flip(&container, 3), &p.key, ErrorKind::Malformed, ""),
        ("header", flip(&container, header - 40), &p.key, ErrorKind::NoRecipient, ""),
        (
            "first chunk",
            flip(&container, header + 100),
            &p.key,
            ErrorKind::Authentication,
            "changed",
        ),
        (
            "final chunk",
            flip(&container, container.len() - 20),
            &p.key,
            ErrorKind::Authentication,
            "changed",
        ),
        (
            "cut short",
            container[..container.len() - 1].to_vec(),
            &p.key,
            ErrorKind::Malformed,
            "the container is cut short",
        ),
        ("extended", extended, &p.key, ErrorKind::Malformed, "bytes follow its end"),
        ("empty", Vec::new(), &p.key, ErrorKind::Malformed, "not a nemb container"),
    ];
    for (name, changed, key, kind, detail) in cases {
        let e = nemb::decrypt(&changed, key).expect_err(name);
        assert_eq!(e.kind(), kind, "{name}: {e}");
        assert!(e.to_string().contains(detail), "{name}: {e}");
    }
}

#[test]
fn encryption_refusals() {
    let p = parties();
    let mut low_order = p.public.clone();
    low_order[p.public.len() - 32..].fill(0);
    let many: Vec<&[u8]> = vec![&p.public; nemb::MAX_RECIPIENTS + 1];
    Encryptor::new(&many[..nemb::MAX_RECIPIENTS]).encrypt(b"x").unwrap();
    let none: [&[u8]; 0] = [];
    let cases: Vec<(&str, nemb::Result<Vec<u8>>, ErrorKind, &str)> = vec![
        (
            "no recipient",
            Encryptor::new(&none).encrypt(b"x"),
            ErrorKind::InvalidArgument,
            "1 to 64 recipients, not 0",
        ),
        (
            "too many",
            Encryptor::new(&many).encrypt(b"x"),
            ErrorKind::InvalidArgument,
            "1 to 64 recipients, not 65",
        ),
        (
            "short key",
            Encryptor::new([&p.public[1..]]).encrypt(b"x"),
            ErrorKind::InvalidArgument,
            "(recipient 1)",
        ),
        (
            "unusable key",
            Encryptor::new([&p.public, &low_order]).encrypt(b"x"),
            ErrorKind::InvalidArgument,
            "recipient 2 is not a usable X-Wing public key",
        ),
        (
            "reserved file name",
            Encryptor::new([&p.public]).file_name("CON").encrypt(b"x"),
            ErrorKind::Malformed,
            "portable file name",
        ),
        (
            "label not printable",
            Encryptor::new([&p.public]).file_name("fine.txt").label("tab\there").encrypt(b"x"),
            ErrorKind::Malformed,
            "printable ASCII",
        ),
        (
            "NUL in the label",
            Encryptor::new([&p.public]).label("a\0b").encrypt(b"x"),
            ErrorKind::InvalidArgument,
            "NUL",
        ),
    ];
    for (name, result, kind, detail) in cases {
        let e = result.expect_err(name);
        assert_eq!(e.kind(), kind, "{name}: {e}");
        assert!(e.to_string().contains(detail), "{name}: {e}");
    }
}

#[test]
fn signatures() {
    let file = nemb::generate_identity(PASSPHRASE).unwrap();
    let identity = SigningIdentity::open(&file, PASSPHRASE).unwrap();
    let public = identity.public_key().unwrap();
    let (context, message) = (b"release".as_slice(), b"release 1.2".as_slice());
    let signature = identity.sign(context, message).unwrap();
    assert_eq!(
        (public.len(), signature.len()),
        (nemb::HYBRID_PUBLIC_KEY_BYTES, nemb::HYBRID_SIGNATURE_BYTES)
    );
    assert_eq!(identity.sign(context, message).unwrap(), signature, "signing is deterministic");
    nemb::verify(&public, context, message, &signature).unwrap();
    let cases: Vec<(&str, nemb::Result<()>, ErrorKind)> = vec![
        (
            "other message",
            nemb::verify(&public, context, b"release 1.3", &signature),
            ErrorKind::Authentication,
        ),
        (
            "other context",
            nemb::verify(&public, b"Release", message, &signature),
            ErrorKind::Authentication,
        ),
        (
            "changed Ed25519 half",
            nemb::verify(&public, context, message, &flip(&signature, 10)),
            ErrorKind::Authentication,
        ),
        (
            "changed ML-DSA half",
            nemb::verify(&public, context, message, &flip(&signature, 1000)),
            ErrorKind::Authentication,
        ),
        (
            "short signature",
            nemb::verify(&public, context, message, &signature[1..]),
            ErrorKind::InvalidArgument,
        ),
        (
            "empty signature",
            nemb::verify(&public, context, message, &[]),
            ErrorKind::InvalidArgument,
        ),
        (
            "key that does not parse",
            nemb::verify(&[0xff; nemb::HYBRID_PUBLIC_KEY_BYTES], context, message, &signature),
            ErrorKind::NotKeyFile,
        ),
        (
            "reserved context",
            identity.sign(b"NEMB/0.5 challenge", message).map(drop),
            ErrorKind::InvalidArgument,
        ),
        (
            "identity file without passphrase",
            SigningIdentity::from_seed(&file).map(drop),
            ErrorKind::InvalidArgument,
        ),
        (
            "wrong passphrase",
            SigningIdentity::open(&file, "wrong passphrase").map(drop),
            ErrorKind::BadPassphrase,
        ),
    ];
    for (name, result, kind) in cases {
        assert_eq!(result.expect_err(name).kind(), kind, "{name}");
    }
}

/// One identity signs on many threads at once.
#[test]
fn an_identity_is_shared_by_threads() {
    let identity = SigningIdentity::from_seed(&random(32)).unwrap();
    let want = identity.sign(b"", b"shared").unwrap();
    std::thread::scope(|s| {
        for _ in 0..8 {
            s.spawn(|| assert_eq!(identity.sign(b"", b"shared").unwrap(), want));
        }
    });
}

#[test]
fn challenges_are_accepted_once_within_their_window() {
    let identity = SigningIdentity::from_seed(&random(32)).unwrap();
    let public = identity.public_key().unwrap();
    let challenge = nemb::new_challenge("log in \u{2713}", 1000, 60).unwrap();
    let info = nemb::inspect_challenge(&challenge).unwrap();
    assert_eq!(
        (info.purpose.as_str(), info.issued_at, info.lifetime),
        ("log in \u{2713}", 1000, 60)
    );
    let answer = identity.answer_challenge(&challenge).unwrap();
    let mut spent = SpentNonces::new().unwrap();
    let zero = vec![0; nemb::HYBRID_SIGNATURE_BYTES];
    let steps: [(&str, &[u8], u64, Option<ErrorKind>); 4] = [
        ("too late", &answer, 1061, Some(ErrorKind::ChallengeExpired)),
        ("not the answer", &zero, 1000, Some(ErrorKind::Authentication)),
        ("last moment", &answer, 1060, None),
        ("again", &answer, 1060, Some(ErrorKind::ChallengeReplayed)),
    ];
    for (name, answer, now, kind) in steps {
        assert_eq!(
            spent.accept(&challenge, answer, &public, now).err().map(|e| e.kind()),
            kind,
            "{name}"
        );
    }
    let e =
        assert_kind(spent.accept(&challenge, &answer, &public, 5000), ErrorKind::ChallengeExpired);
    assert!(
        e.to_string().contains(
            "the challenge for \"log in \u{2713}\" was valid until 1060, and now is 5000"
        ),
        "{e}"
    );
    assert_kind(nemb::inspect_challenge(&challenge[1..]), ErrorKind::Malformed);
}

#[test]
fn identity_logs_and_epochs() {
    let Some(dir) = folder("NEMB_IDENTITY_SAMPLES") else { return };
    let s = |name: &str| read(&dir, name);
    let (log, recovery, binding, id) =
        (s("log"), s("recovery_key"), s("recovery_binding"), s("identity_id"));
    use nemb::{epoch, identity};
    assert_eq!(identity::verify(&log, &recovery).unwrap(), 1);
    assert_eq!(identity::head(&log, &recovery).unwrap(), s("head"));
    assert_eq!(identity::id(&log).unwrap(), id);
    assert_eq!(identity::verify_pinned(&log, &binding, &id).unwrap(), 1);
    assert_eq!(identity::recovery_binding_key(&binding).unwrap(), recovery);
    assert!(identity::trusts_device(&log, &recovery, &s("new_laptop_key")).unwrap());
    assert!(!identity::trusts_device(&log, &recovery, &s("phone_key")).unwrap());
    // A recovery key alone anchors nothing: a log without a Recover entry verifies with any key.
    assert_eq!(identity::verify(&s("log_before_recover"), &s("stranger_key")).unwrap(), 2);
    let chain = s("chain");
    assert_eq!(epoch::verify(&chain).unwrap(), 3);
    assert_eq!(epoch::public_key(&chain, 2).unwrap(), s("epoch_key_2"));
    assert_eq!(epoch::verify_bound(&log, &binding, &id, &chain, &s("epoch_binding")).unwrap(), 3);
    let cases: Vec<(&str, nemb::Result<()>, ErrorKind, &str)> = vec![
        (
            "stranger's recovery key",
            identity::verify(&log, &s("stranger_key")).map(drop),
            ErrorKind::Authentication,
            "is not a trusted device or the key that may sign it (at entry 4)",
        ),
        (
            "cut log",
            identity::verify(&log[..1000], &recovery).map(drop),
            ErrorKind::Malformed,
            "the identity log is not in its canonical form",
        ),
        (
            "swapped entries",
            identity::verify(&s("replay_swapped"), &recovery).map(drop),
            ErrorKind::Authentication,
            "",
        ),
        (
            "other pinned id",
            identity::verify_pinned(&log, &binding, &[0; 32]).map(drop),
            ErrorKind::Authentication,
            "names another identity than the pinned id",
        ),
        (
            "short pinned id",
            identity::verify_pinned(&log, &binding, &id[1..]).map(drop),
            ErrorKind::InvalidArgument,
            "the identity id has 31 bytes, not 32",
        ),
        (
            "cut binding",
            identity::recovery_binding_key(&binding[1..]).map(drop),
            ErrorKind::Malformed,
            "",
        ),
        (
            "id of a cut log",
            identity::id(&log[..1000]).map(drop),
            ErrorKind::Malformed,
            "the log is damaged",
        ),
        (
            "id of a log without entries",
            identity::id(&[0x80]).map(drop),
            ErrorKind::Authentication,
            "",
        ),
        (
            "no epoch 3",
            epoch::public_key(&chain, 3).map(drop),
            ErrorKind::InvalidArgument,
            "no epoch 3",
        ),
        (
            "binding by a removed device",
            epoch::verify_bound(&log, &binding, &id, &chain, &s("epoch_binding_by_removed"))
                .map(drop),
            ErrorKind::Authentication,
            "is not a device the identity trusts",
        ),
    ];
    for (name, result, kind, detail) in cases {
        let e = result.expect_err(name);
        assert_eq!(e.kind(), kind, "{name}: {e}");
        assert!(e.to_string().contains(detail), "{name}: {e}");
    }
}

/// Each verifying function gives the reason it refused for, in the library's words, and where the
/// reason names an entry, the entry's seq as the position, in words in the text; 0 is a position
/// only for those reasons.
#[test]
fn verifications_give_their_reason_and_position() {
    use nemb::ErrorKind::{Authentication, Malformed, NotKeyFile};
    use nemb::{epoch, identity};
    let Some(dir) = folder("NEMB_IDENTITY_SAMPLES") else { return };
    let s = |name: &str| read(&dir, name);
    let (log, recovery, binding, id) =
        (s("log"), s("recovery_key"), s("recovery_binding"), s("identity_id"));
    let (chain, epoch_binding) = (s("chain"), s("epoch_binding"));
    let changed = s("replay_label_changed"); // its second entry's label was changed
    let not_a_key = [0xff; nemb::HYBRID_PUBLIC_KEY_BYTES];
    let verify = |sample: &str| identity::verify(&s(sample), &recovery).map(drop);
    // (what, the result, kind, reason, position, what follows the reason's text)
    let cases: Vec<(&str, nemb::Result<()>, ErrorKind, Reason, u64, &str)> = vec![
        (
            "a changed entry",
            verify("replay_label_changed"),
            Authentication,
            Reason::IDENTITY_LINK_MISMATCH,
            1,
            " (at entry 1)",
        ),
        (
            "a Create after the first entry",
            verify("replay_later_create"),
            Authentication,
            Reason::IDENTITY_LATER_CREATE,
            1,
            " (at entry 1)",
        ),
        (
            "a key payload cut short",
            verify("replay_short_key_payload"),
            Authentication,
            Reason::IDENTITY_KEY_PAYLOAD_SIZE,
            1,
            " (at entry 1)",
        ),
        (
            "signed by a removed device",
            verify("replay_removed_signer"),
            Authentication,
            Reason::IDENTITY_UNKNOWN_SIGNER,
            3,
            " (at entry 3)",
        ),
        (
            "a Create signed by another key",
            verify("replay_create_signer"),
            Authentication,
            Reason::IDENTITY_UNKNOWN_SIGNER,
            0,
            " (at entry 0)",
        ),
        (
            "a first entry that is no Create",
            verify("replay_first_not_create"),
            Authentication,
            Reason::IDENTITY_FIRST_NOT_CREATE,
            0,
            "",
        ),
        (
            "a recovery key that does not parse",
            identity::verify(&log, &not_a_key).map(drop),
            NotKeyFile,
            Reason::IDENTITY_INVALID_RECOVERY_KEY,
            0,
            "",
        ),
        (
            "a changed entry, asking for a device",
            identity::trusts_device(&changed, &recovery, &s("phone_key")).map(drop),
            Authentication,
            Reason::IDENTITY_LINK_MISMATCH,
            1,
            " (at entry 1)",
        ),
        (
            "a device key that does not parse",
            identity::trusts_device(&log, &recovery, &not_a_key).map(drop),
            NotKeyFile,
            Reason::IDENTITY_INVALID_DEVICE_KEY,
            0,
            "",
        ),
        (
            "a changed entry, pinned",
            identity::verify_pinned(&changed, &binding, &id).map(drop),
            Authentication,
            Reason::IDENTITY_LINK_MISMATCH,
            1,
            " (at entry 1)",
        ),
        (
            "a binding signed by another device",
            identity::verify_pinned(&log, &s("recovery_binding_by_phone"), &id).map(drop),
            Authentication,
            Reason::IDENTITY_BAD_BINDING,
            0,
            "",
        ),
        (
            "a changed entry under an epoch binding",
            epoch::verify_bound(&changed, &binding, &id, &chain, &epoch_binding).map(drop),
            Authentication,
            Reason::IDENTITY_LINK_MISMATCH,
            1,
            " (at entry 1)",
        ),
        (
            "an epoch binding by a removed device",
            epoch::verify_bound(&log, &binding, &id, &chain, &s("epoch_binding_by_removed"))
                .map(drop),
            Authentication,
            Reason::EPOCH_UNTRUSTED_SIGNER,
            0,
            "",
        ),
        (
            "an epoch binding cut short",
            epoch::verify_bound(&log, &binding, &id, &chain, &epoch_binding[1..]).map(drop),
            Malformed,
            Reason::EPOCH_MALFORMED_BINDING,
            0,
            "",
        ),
        (
            "a changed chain",
            epoch::verify_bound(&log, &binding, &id, &flip(&chain, 10), &epoch_binding).map(drop),
            Authentication,
            Reason::EPOCH_NOT_BOUND,
            0,
            "",
        ),
    ];
    for (name, result, kind, reason, position, words) in cases {
        let e = assert_reason(result, kind, reason, position);
        let want = format!("{reason}{words} ({})", kind.message());
        assert!(e.to_string().ends_with(&format!(": {want}")), "{name}: {e}, want {want}");
    }
}

#[test]
fn checkpoints_and_proofs() {
    let Some(dir) = folder("NEMB_LOG_SAMPLES") else { return };
    let s = |name: &str| read(&dir, name);
    use nemb::transparency::{verify_checkpoint, verify_consistency, verify_inclusion};
    let (name, key) = (String::from_utf8(s("log_name")).unwrap(), s("log_key"));
    let head = verify_checkpoint(&s("checkpoint"), &name, &key).unwrap();
    let old = verify_checkpoint(&s("checkpoint_old"), &name, &key).unwrap();
    assert_eq!((head.tree_size, old.tree_size), (7, 4));
    assert_eq!(to_hex(&old.root).as_bytes(), &s("old_root")[..]);
    let leaf = hex(std::str::from_utf8(&s("leaf_hash_3")).unwrap());
    verify_inclusion(&leaf, 3, 7, &s("inclusion_3"), &head.root).unwrap();
    verify_consistency(4, 7, &s("consistency_4_7"), &old.root, &head.root).unwrap();
    use nemb::ErrorKind::{Authentication, InvalidArgument, Malformed, NotKeyFile};
    let checkpoint = s("checkpoint");
    let resized = String::from_utf8(checkpoint.clone()).unwrap().replacen("\n7\n", "\n8\n", 1);
    let cases: Vec<(&str, nemb::Result<()>, ErrorKind, Reason, u64)> = vec![
        (
            "other index",
            verify_inclusion(&leaf, 2, 7, &s("inclusion_3"), &head.root),
            Authentication,
            Reason::PROOF_MISMATCH,
            0,
        ),
        (
            "index beyond the tree",
            verify_inclusion(&leaf, 7, 7, &s("inclusion_3"), &head.root),
            Authentication,
            Reason::PROOF_INDEX,
            7,
        ),
        (
            "short root",
            verify_inclusion(&leaf, 3, 7, &s("inclusion_3"), &head.root[1..]),
            InvalidArgument,
            Reason::ARGUMENT,
            0,
        ),
        (
            "swapped roots",
            verify_consistency(4, 7, &s("consistency_4_7"), &head.root, &old.root),
            Authentication,
            Reason::PROOF_MISMATCH,
            0,
        ),
        (
            "old tree larger",
            verify_consistency(7, 4, &s("consistency_4_7"), &old.root, &head.root),
            Authentication,
            Reason::PROOF_SIZES,
            0,
        ),
        (
            "other log name",
            verify_checkpoint(&checkpoint, "other.example/log", &key).map(drop),
            Authentication,
            Reason::CHECKPOINT_ORIGIN,
            0,
        ),
        (
            "another log's key",
            verify_checkpoint(&checkpoint, &name, &s("other_key")).map(drop),
            Authentication,
            Reason::CHECKPOINT_UNSIGNED,
            0,
        ),
        (
            "cut key",
            verify_checkpoint(&checkpoint, &name, &key[1..]).map(drop),
            NotKeyFile,
            Reason::LOG_KEY,
            0,
        ),
        (
            "changed text",
            verify_checkpoint(&flip(&checkpoint, 0), &name, &key).map(drop),
            Authentication,
            Reason::CHECKPOINT_ORIGIN,
            0,
        ),
        (
            "changed size",
            verify_checkpoint(resized.as_bytes(), &name, &key).map(drop),
            Authentication,
            Reason::CHECKPOINT_SIGNATURE,
            0,
        ),
        (
            "a line more",
            verify_checkpoint(&[&checkpoint[..], b"\n"].concat(), &name, &key).map(drop),
            Malformed,
            Reason::CHECKPOINT_MALFORMED,
            0,
        ),
    ];
    for (what, result, kind, reason, position) in cases {
        let e = assert_reason(result, kind, reason, position);
        assert!(!e.to_string().is_empty(), "{what}");
    }
    let e = verify_inclusion(&leaf, 7, 7, &s("inclusion_3"), &head.root).unwrap_err();
    assert!(e.to_string().contains("below the tree size (index 7)"), "{e}");
    let e = verify_inclusion(&leaf, 3, 7, &s("inclusion_3"), &head.root[1..]).unwrap_err();
    assert!(e.to_string().contains("a hash has 31 bytes, not 32"), "{e}");
}

/// A checkpoint parses without a key into what it claims, which proves nothing; text that breaks
/// the form is refused.
#[test]
fn checkpoints_parse_without_a_key() {
    use nemb::transparency::{parse_checkpoint, verify_checkpoint, UnverifiedCheckpoint};
    let Some(dir) = folder("NEMB_LOG_SAMPLES") else { return };
    let checkpoint = String::from_utf8(read(&dir, "checkpoint")).unwrap();
    // What it claims, from the checkpoint format: the origin, size and Base64 root lines.
    let lines: Vec<&str> = checkpoint.splitn(4, '\n').collect();
    let root =
        verify_checkpoint(checkpoint.as_bytes(), lines[0], &read(&dir, "log_key")).unwrap().root;
    assert_eq!(base64(&root), lines[2]);
    assert_eq!(
        parse_checkpoint(checkpoint.as_bytes()).unwrap(),
        UnverifiedCheckpoint { origin: lines[0].to_string(), tree_size: 7, root }
    );
    // No signature is checked: a changed size parses as what it now claims.
    let resized = checkpoint.replacen("\n7\n", "\n8\n", 1);
    assert_eq!(parse_checkpoint(resized.as_bytes()).unwrap().tree_size, 8);
    let body = format!("{}\n{}\n{}\n", lines[0], lines[1], lines[2]);
    let signature = &checkpoint[body.len()..];
    let refused = [
        ("no signature line", format!("{body}\n")),
        ("no blank line", format!("{body}{}", &signature[1..])),
        (
            "a size with a leading zero",
            format!("{}{signature}", body.replacen("\n7\n", "\n07\n", 1)),
        ),
        (
            "a root of 31 bytes",
            format!("{}{signature}", body.replacen(lines[2], &base64(&[0; 31]), 1)),
        ),
        ("lines ended by CR LF", checkpoint.replace('\n', "\r\n")),
        ("not a checkpoint", "hello\n".to_string()),
        ("empty", String::new()),
    ];
    for (what, text) in refused {
        let e = assert_reason(
            parse_checkpoint(text.as_bytes()),
            ErrorKind::Malformed,
            Reason::CHECKPOINT_MALFORMED,
            0,
        );
        assert!(e.to_string().contains("canonical form"), "{what}: {e}");
    }
    let e = assert_reason(
        parse_checkpoint(&vec![b'x'; nemb::MAX_CHECKPOINT_BYTES + 1]),
        ErrorKind::InvalidArgument,
        Reason::ARGUMENT,
        0,
    );
    assert!(e.to_string().contains("more than the"), "{e}");
}

/// Standard Base64 with padding, from its definition (RFC 4648, Section 4).
fn base64(bytes: &[u8]) -> String {
    const ALPHABET: &[u8] = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    let mut text = String::new();
    for group in bytes.chunks(3) {
        let n = group.iter().enumerate().fold(0u32, |n, (i, &b)| n | (b as u32) << (16 - 8 * i));
        for i in 0..4 {
            text.push(if i <= group.len() {
                ALPHABET[(n >> (18 - 6 * i) & 63) as usize] as char
            } else {
                '='
            });
        }
    }
    text
}

/// Each kind of checked armor reads back checked, reads back unchecked without its checksum, and
/// refuses a changed character or another kind's text with the reason that says so.
#[test]
fn checked_armor() {
    use nemb::ArmorKind;
    let p = parties();
    let signature = p.alice.sign(b"armor", b"message").unwrap();
    let challenge = nemb::new_challenge("log in", 1, 60).unwrap();
    let answer = p.alice.answer_challenge(&challenge).unwrap();
    let kinds = [
        (
            ArmorKind::RecipientKey,
            &p.public,
            "nemb-public-key:",
            nemb::ARMOR_RECIPIENT_KEY_TEXT_BYTES,
        ),
        (
            ArmorKind::SignatureKey,
            &p.alice_key,
            "nemb-signature-key:",
            nemb::ARMOR_SIGNATURE_KEY_TEXT_BYTES,
        ),
        (ArmorKind::Signature, &signature, "nemb-signature:", nemb::ARMOR_SIGNATURE_TEXT_BYTES),
        (
            ArmorKind::ChallengeAnswer,
            &answer,
            "nemb-challenge-answer:",
            nemb::ARMOR_CHALLENGE_ANSWER_TEXT_BYTES,
        ),
        (ArmorKind::Challenge, &challenge, "nemb-challenge:", 0),
    ];
    for (kind, data, header, text_bytes) in kinds {
        let text = nemb::armor_as(kind, data).unwrap();
        let (first, rest) = text.split_once('\n').unwrap();
        assert!(
            first.starts_with(header)
                && first.len() == header.len() + 1 + nemb::ARMOR_CHECKSUM_TEXT_BYTES,
            "{first}"
        );
        assert!(text_bytes == 0 || text.len() == text_bytes, "{kind:?}: {}", text.len());
        assert_eq!(
            nemb::dearmor_as(&text, kind).unwrap(),
            nemb::Dearmored { data: data.to_vec(), checked: true }
        );
        let quoted = format!("> {}", text.replace('\n', "\r\n> "));
        assert_eq!(nemb::dearmor_as(&quoted, kind).unwrap().data, *data, "{kind:?} quoted");
        let bare = nemb::dearmor_as(&format!("{header}\n{rest}"), kind).unwrap();
        assert_eq!((bare.data, bare.checked), (data.to_vec(), false), "{kind:?} without checksum");
    }
    // A key's checksum is its fingerprint.
    let text = nemb::armor_as(ArmorKind::SignatureKey, &p.alice_key).unwrap();
    assert!(text.starts_with(&format!(
        "nemb-signature-key: {}\n",
        nemb::fingerprint(&p.alice_key).unwrap()
    )));

    let text = nemb::armor_as(ArmorKind::Signature, &signature).unwrap();
    let line = text.find('\n').unwrap() + 1;
    let mut changed = text.clone().into_bytes();
    changed[line + 10] = if changed[line + 10] == b'A' { b'B' } else { b'A' };
    let changed = String::from_utf8(changed).unwrap();
    let lost = format!("{}{}", &text[..line], &text[line + nemb::ARMOR_LINE_CHARACTERS + 1..]);
    use nemb::ErrorKind::{InvalidArgument, Malformed};
    let e = assert_reason(
        nemb::dearmor_as(&changed, ArmorKind::Signature),
        Malformed,
        Reason::ARMOR_CHECKSUM_MISMATCH,
        0,
    );
    assert!(e.to_string().contains(Reason::ARMOR_CHECKSUM_MISMATCH.message()), "{e}");
    assert_reason(
        nemb::dearmor_as(&lost, ArmorKind::Signature),
        Malformed,
        Reason::ARMOR_CHECKSUM_MISMATCH,
        0,
    );
    let e = assert_reason(
        nemb::dearmor_as(&text, ArmorKind::ChallengeAnswer),
        Malformed,
        Reason::ARMOR_IS_SIGNATURE,
        ArmorKind::Signature.value().into(),
    );
    assert_eq!(ArmorKind::from_value(e.position()), Some(ArmorKind::Signature));
    assert_reason(
        nemb::armor_as(ArmorKind::Signature, &signature[1..]),
        InvalidArgument,
        Reason::ARGUMENT,
        0,
    );
    assert_reason(
        nemb::armor_as(ArmorKind::Challenge, &challenge[..55]),
        InvalidArgument,
        Reason::ARGUMENT,
        0,
    );
}

/// The detailed key-file exports and the passphrase check give the reason of each refusal.
#[test]
fn key_file_reasons() {
    use nemb::ErrorKind::{BadPassphrase, InvalidArgument, Malformed, NotKeyFile};
    let (key, _) = SecretKey::generate().unwrap();
    let file = key.protect(PASSPHRASE).unwrap();
    let mut future = file.clone();
    future[8] = 9;
    nemb::check_passphrase("eight ch").unwrap();
    let cases: Vec<(&str, nemb::Result<()>, ErrorKind, Reason, u64)> = vec![
        (
            "seven characters",
            nemb::check_passphrase("seven c"),
            InvalidArgument,
            Reason::PASSPHRASE_TOO_SHORT,
            0,
        ),
        // Eight code points, seven characters once composed.
        (
            "seven in NFC",
            nemb::check_passphrase("cafe\u{301} au"),
            InvalidArgument,
            Reason::PASSPHRASE_TOO_SHORT,
            0,
        ),
        ("empty", nemb::check_passphrase(""), InvalidArgument, Reason::PASSPHRASE_TOO_SHORT, 0),
        (
            "not UTF-8",
            nemb::check_passphrase(b"\xff long enough"),
            InvalidArgument,
            Reason::PASSPHRASE_NOT_UTF8,
            0,
        ),
        (
            "wrong passphrase",
            SecretKey::open(&file, "wrong horse").map(drop),
            BadPassphrase,
            Reason::WRONG_PASSPHRASE,
            0,
        ),
        (
            "future version",
            SecretKey::open(&future, PASSPHRASE).map(drop),
            NotKeyFile,
            Reason::KEY_FILE_VERSION,
            9,
        ),
        (
            "neither key file nor seed",
            SecretKey::from_seed(&[0; 31]).map(drop),
            Malformed,
            Reason::NOT_KEY_FILE_OR_SEED,
            0,
        ),
        (
            "recipient key file as identity",
            SigningIdentity::open(&file, PASSPHRASE).map(drop),
            NotKeyFile,
            Reason::RECIPIENT_KEY_FILE,
            0,
        ),
        (
            "key file as a seed",
            SigningIdentity::from_seed(&file).map(drop),
            InvalidArgument,
            Reason::PASSPHRASE_NEEDED,
            0,
        ),
    ];
    for (name, result, kind, reason, position) in cases {
        match result {
            Err(e) if (e.kind(), e.reason(), e.position()) == (kind, reason, position) => {}
            other => panic!("{name}: {other:?}, want {kind:?} with {reason:?} at {position}"),
        }
    }
}

/// The detailed object exports give the reason of each refusal, the chunk of a changed payload,
/// and the signer a decryption refused.
#[test]
fn object_reasons() {
    use nemb::ErrorKind::{Authentication, InvalidArgument, Malformed, NoRecipient};
    let p = parties();
    let mallory = SigningIdentity::from_seed(&random(32)).unwrap();
    let mallory_key = mallory.public_key().unwrap();
    let signed = Encryptor::new([&p.public]).sender(&mallory).encrypt(&random(200000)).unwrap();
    let unsigned = Encryptor::new([&p.public]).encrypt(&random(200000)).unwrap();
    let header = nemb::inspect_container(&unsigned).unwrap().header_len as usize;
    // The second chunk: after the header and the payload salt (16 bytes), past the first chunk.
    let second_chunk = flip(&unsigned, header + 16 + 65536 + 100);
    let mut low_order = p.public.clone();
    low_order[p.public.len() - 32..].fill(0);
    let stream = |container: &[u8], expected: Option<&[u8]>| {
        nemb::decrypt_stream(container, io::sink(), &p.key, expected).map(drop)
    };
    let e = assert_reason(
        nemb::decrypt_verified(&signed, &p.key, Some(&p.alice_key)),
        Authentication,
        Reason::SENDER_MISMATCH,
        0,
    );
    assert_eq!(e.refused_sender(), Some(&mallory_key[..]));
    let e = assert_reason(
        stream(&signed, Some(&p.alice_key)),
        Authentication,
        Reason::SENDER_MISMATCH,
        0,
    );
    assert_eq!(e.refused_sender(), Some(&mallory_key[..]));
    let e = assert_reason(
        nemb::decrypt_verified(&unsigned, &p.key, Some(&p.alice_key)),
        Authentication,
        Reason::NOT_SIGNED,
        0,
    );
    assert_eq!(e.refused_sender(), Some(&[][..]));
    let e = assert_reason(
        nemb::decrypt_verified(&second_chunk, &p.key, None),
        Authentication,
        Reason::CHUNK_CHANGED,
        1,
    );
    assert!(e.refused_sender().is_none());
    assert!(e.to_string().contains(&format!("{} (at chunk 1)", Reason::CHUNK_CHANGED)), "{e}");
    assert_reason(stream(&second_chunk, None), Authentication, Reason::CHUNK_CHANGED, 1);
    assert_reason(
        nemb::decrypt_verified(&unsigned, &p.other, None),
        NoRecipient,
        Reason::NO_RECIPIENT,
        0,
    );
    assert_reason(
        nemb::decrypt_verified(&[b'x'; 64], &p.key, None),
        Malformed,
        Reason::NOT_A_CONTAINER,
        0,
    );
    let e = assert_reason(
        Encryptor::new([&p.public, &low_order]).encrypt(b""),
        InvalidArgument,
        Reason::RECIPIENT_KEY_REFUSED,
        1,
    );
    assert!(e.to_string().contains("recipient 2 is not a usable X-Wing public key"), "{e}");
    assert_reason(
        Encryptor::new([&p.public]).label("tab\there").encrypt(b""),
        Malformed,
        Reason::LABEL_REFUSED,
        0,
    );
    assert_reason(
        Encryptor::new([&p.public]).length(11).encrypt_stream(&[0u8; 10][..], io::sink()),
        InvalidArgument,
        Reason::LENGTH_MISMATCH,
        0,
    );
}

/// An identity's life: created by its first device, bound to its recovery key, a second device
/// enrolled and added, the first removed by the second, and everything replaced by a recovery onto
/// a third; each log verifies pinned, and each refusal on the way has its reason.
#[test]
fn identity_life_cycle() {
    use nemb::identity::{self, Device, Event, HistoryEntry, TrustedDevices};
    use nemb::ErrorKind::{Authentication, InvalidArgument, Malformed};
    let open = || {
        let id = SigningIdentity::from_seed(&random(32)).unwrap();
        let key = id.public_key().unwrap();
        (id, key)
    };
    let ((phone, phone_key), (laptop, laptop_key)) = (open(), open());
    let ((tablet, tablet_key), (recovery, recovery_key)) = (open(), open());
    // A device's id is the bytes of its signing fingerprint.
    let device_id = |key: &[u8]| hex(&nemb::fingerprint(key).unwrap().replace(' ', ""));

    let log = identity::create(&phone, "phone").unwrap();
    let id = identity::id(&log).unwrap();
    let binding = identity::create_recovery_binding(&log, &phone, &recovery_key).unwrap();
    // id || recovery key || signature.
    assert_eq!(binding.len(), nemb::RECOVERY_BINDING_BYTES);
    assert_eq!(
        (&binding[..32], &binding[32..32 + nemb::HYBRID_PUBLIC_KEY_BYTES]),
        (&id[..], &recovery_key[..])
    );
    assert_eq!(
        identity::devices(&log, &binding, &id).unwrap(),
        TrustedDevices {
            identity_id: id.clone(),
            head: id.clone(),
            entry_count: 1,
            devices: vec![Device {
                id: device_id(&phone_key),
                public_key: phone_key.clone(),
                label: "phone".into(),
                added: 0
            }],
        }
    );

    let request = identity::enrolment_request(&laptop, &id, "laptop").unwrap();
    // 0x84, the key, the id, the label, and the signature of key || id || be64(len) || label.
    let layout = [
        &[0x84, 0x59, 0x07, 0xc0][..],
        &laptop_key,
        &[0x58, 0x20],
        &id,
        &[0x66],
        b"laptop",
        &[0x59, 0x0d, 0x2d],
    ]
    .concat();
    assert_eq!(request.len(), layout.len() + nemb::HYBRID_SIGNATURE_BYTES);
    assert_eq!(&request[..layout.len()], &layout[..]);
    let signed = [&laptop_key[..], &id, &6u64.to_be_bytes(), b"laptop"].concat();
    nemb::verify(&laptop_key, b"NEMB/1.1 device enrolment", &signed, &request[layout.len()..])
        .unwrap();
    assert_eq!(
        identity::inspect_enrolment_request(&request).unwrap(),
        identity::EnrolmentRequestInfo {
            identity_id: id.clone(),
            device_id: device_id(&laptop_key),
            public_key: laptop_key.clone(),
            label: "laptop".into(),
        }
    );

    let added = identity::add_device(&log, &binding, &id, &phone, &request).unwrap();
    let added_head = identity::devices(&added, &binding, &id).unwrap().head;
    let removed =
        identity::remove_device(&added, &binding, &added_head, &laptop, &device_id(&phone_key))
            .unwrap();
    let removed_head = identity::devices(&removed, &binding, &id).unwrap().head;
    let tablet_request = identity::enrolment_request(&tablet, &id, "").unwrap();
    let recovered =
        identity::recover(&removed, &binding, &removed_head, &recovery, &tablet_request).unwrap();

    let last = identity::devices(&recovered, &binding, &id).unwrap();
    assert_eq!(last.entry_count, 4);
    assert_eq!(
        last.devices,
        vec![Device {
            id: device_id(&tablet_key),
            public_key: tablet_key.clone(),
            label: String::new(),
            added: 3
        }]
    );
    assert_eq!(identity::verify_pinned(&recovered, &binding, &id).unwrap(), 1);
    assert_eq!(identity::id(&recovered).unwrap(), id);
    assert!(identity::trusts_device(&recovered, &recovery_key, &tablet_key).unwrap());
    assert!(!identity::trusts_device(&recovered, &recovery_key, &laptop_key).unwrap());
    let entry = |seq, event, device: &[u8], label: &str, signer: &[u8]| HistoryEntry {
        seq,
        event,
        device: device_id(device),
        label: label.into(),
        signer: device_id(signer),
    };
    assert_eq!(
        identity::history(&recovered, &binding, &id).unwrap(),
        vec![
            entry(0, Event::Create, &phone_key, "phone", &phone_key),
            entry(1, Event::AddDevice, &laptop_key, "laptop", &phone_key),
            entry(2, Event::RemoveDevice, &phone_key, "", &laptop_key),
            entry(3, Event::Recover, &tablet_key, "", &recovery_key),
        ]
    );

    let other = identity::create(&laptop, "elsewhere").unwrap();
    let other_id = identity::id(&other).unwrap();
    let cases: Vec<(&str, nemb::Result<Vec<u8>>, ErrorKind, Reason)> = vec![
        (
            "stale head",
            identity::add_device(&added, &binding, &id, &phone, &tablet_request),
            Authentication,
            Reason::IDENTITY_STALE_HEAD,
        ),
        (
            "device already trusted",
            identity::add_device(&added, &binding, &added_head, &phone, &request),
            Authentication,
            Reason::IDENTITY_DEVICE_ALREADY_TRUSTED,
        ),
        (
            "request for another identity",
            identity::add_device(
                &log,
                &binding,
                &id,
                &phone,
                &identity::enrolment_request(&tablet, &other_id, "").unwrap(),
            ),
            Authentication,
            Reason::IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY,
        ),
        (
            "changed request",
            identity::add_device(&log, &binding, &id, &phone, &flip(&request, request.len() - 1)),
            Authentication,
            Reason::IDENTITY_BAD_REQUEST_SIGNATURE,
        ),
        (
            "removed device signs",
            identity::remove_device(
                &removed,
                &binding,
                &removed_head,
                &phone,
                &device_id(&laptop_key),
            ),
            Authentication,
            Reason::IDENTITY_UNKNOWN_SIGNER,
        ),
        (
            "last device",
            identity::remove_device(
                &removed,
                &binding,
                &removed_head,
                &laptop,
                &device_id(&laptop_key),
            ),
            Authentication,
            Reason::IDENTITY_LAST_DEVICE,
        ),
        (
            "recovery by a device",
            identity::recover(&removed, &binding, &removed_head, &laptop, &tablet_request),
            Authentication,
            Reason::IDENTITY_UNKNOWN_SIGNER,
        ),
        (
            "binding by another device",
            identity::create_recovery_binding(&log, &laptop, &recovery_key),
            Authentication,
            Reason::IDENTITY_NOT_CREATOR,
        ),
        (
            "label too long",
            identity::create(&phone, &"x".repeat(nemb::MAX_DEVICE_LABEL_BYTES + 1)),
            Malformed,
            Reason::IDENTITY_LABEL_TOO_LONG,
        ),
        (
            "another identity's log",
            identity::devices(&other, &binding, &id).map(|d| d.head),
            Authentication,
            Reason::IDENTITY_MISMATCH,
        ),
        (
            "short head",
            identity::add_device(&log, &binding, &id[1..], &phone, &request),
            InvalidArgument,
            Reason::ARGUMENT,
        ),
        (
            "inspect a changed request",
            identity::inspect_enrolment_request(&flip(&request, request.len() - 1))
                .map(|i| i.label.into()),
            Authentication,
            Reason::IDENTITY_BAD_REQUEST_SIGNATURE,
        ),
        (
            "inspect a cut request",
            identity::inspect_enrolment_request(&request[..request.len() - 1])
                .map(|i| i.label.into()),
            Malformed,
            Reason::IDENTITY_MALFORMED_REQUEST,
        ),
        (
            "inspect a request too large",
            identity::inspect_enrolment_request(&vec![0; nemb::MAX_ENROLMENT_REQUEST_BYTES + 1])
                .map(|i| i.label.into()),
            InvalidArgument,
            Reason::ARGUMENT,
        ),
    ];
    for (name, result, kind, reason) in cases {
        match result {
            Err(e) if (e.kind(), e.reason()) == (kind, reason) => {}
            other => panic!("{name}: {other:?}, want {kind:?} with {reason:?}"),
        }
    }
    // A label of the largest size fills its record's label but for the NUL, in each record.
    let longest = "é".repeat(nemb::MAX_DEVICE_LABEL_BYTES / 2);
    let long = identity::create(&phone, &longest).unwrap();
    let long_id = identity::id(&long).unwrap();
    let long_binding = identity::create_recovery_binding(&long, &phone, &recovery_key).unwrap();
    let long_request = identity::enrolment_request(&laptop, &long_id, &longest).unwrap();
    assert_eq!(identity::inspect_enrolment_request(&long_request).unwrap().label, longest);
    let long = identity::add_device(&long, &long_binding, &long_id, &phone, &long_request).unwrap();
    let listed = identity::devices(&long, &long_binding, &long_id).unwrap();
    let labels: Vec<&str> = listed.devices.iter().map(|d| d.label.as_str()).collect();
    assert_eq!(labels, [&longest, &longest]);
    let history = identity::history(&long, &long_binding, &long_id).unwrap();
    let labels: Vec<&str> = history.iter().map(|e| e.label.as_str()).collect();
    assert_eq!(labels, [&longest, &longest]);
}

/// A byte string's CBOR head, in its shortest form, and the bytes.
fn cbor_bytes(bytes: &[u8]) -> Vec<u8> {
    let n = bytes.len();
    let mut out = match n {
        0..=23 => vec![0x40 | n as u8],
        24..=0xff => vec![0x58, n as u8],
        0x100..=0xffff => vec![0x59, (n >> 8) as u8, n as u8],
        _ => [&[0x5a][..], &(n as u32).to_be_bytes()].concat(),
    };
    out.extend_from_slice(bytes);
    out
}

/// An identity card from its layout: a map of 5 entries (6 with a proof) with keys 0 to 5,
/// version 1 and each piece a byte string.
fn card_of(pieces: [&[u8]; 4], proof: Option<&[u8]>) -> Vec<u8> {
    let mut card = vec![if proof.is_some() { 0xa6 } else { 0xa5 }, 0x00, 0x01];
    for (key, piece) in pieces.into_iter().chain(proof).enumerate() {
        card.push(key as u8 + 1);
        card.extend(cbor_bytes(piece));
    }
    card
}

/// An identity card's life: made from a new identity's first epoch, opened against the pinned id,
/// encrypted to and decrypted with the epoch's key; then rotated to epoch 1, after which the old
/// epoch's key opens nothing new. Each refusal on the way has its reason.
#[test]
fn identity_cards() {
    use nemb::card::{self, CardPieces, OpenedCard};
    use nemb::ErrorKind::{Authentication, InvalidArgument, Malformed, NoRecipient};
    use nemb::{epoch, identity};
    let phone = SigningIdentity::from_seed(&random(32)).unwrap();
    let laptop = SigningIdentity::from_seed(&random(32)).unwrap();
    let recovery_key = SigningIdentity::from_seed(&random(32)).unwrap().public_key().unwrap();
    let log = identity::create(&phone, "phone").unwrap();
    let id = identity::id(&log).unwrap();
    let binding = identity::create_recovery_binding(&log, &phone, &recovery_key).unwrap();

    let (key0, public0) = SecretKey::generate().unwrap();
    let chain = epoch::append(&[], &public0).unwrap();
    let epoch_binding = epoch::create_binding(&log, &binding, &id, &chain, &phone).unwrap();
    assert_eq!(epoch_binding.len(), nemb::EPOCH_BINDING_BYTES);
    assert_eq!(epoch::verify_bound(&log, &binding, &id, &chain, &epoch_binding).unwrap(), 1);
    let card = card::make(&log, &binding, &chain, &epoch_binding, None).unwrap();
    assert_eq!(card, card_of([&log, &binding, &chain, &epoch_binding], None));
    let opened = card::open(&card, &id).unwrap();
    assert_eq!(opened, OpenedCard { public_key: public0.clone(), epoch: 0, device_count: 1 });
    let container = Encryptor::new([&opened.public_key]).encrypt(b"to epoch 0").unwrap();
    assert_eq!(&*nemb::decrypt(&container, &key0).unwrap().plaintext, b"to epoch 0");
    assert_eq!(
        card::pieces(&card).unwrap(),
        CardPieces {
            identity_id: id.clone(),
            log: log.clone(),
            recovery_binding: binding.clone(),
            chain: chain.clone(),
            epoch_binding: epoch_binding.clone(),
            proof: None,
        }
    );
    // A proof is carried as given, unchecked.
    let proof = b"c2sp.org/tlog-proof@v1\n";
    let proven = card::make(&log, &binding, &chain, &epoch_binding, Some(proof)).unwrap();
    assert_eq!(proven, card_of([&log, &binding, &chain, &epoch_binding], Some(proof)));
    assert_eq!(card::pieces(&proven).unwrap().proof.as_deref(), Some(&proof[..]));
    assert_eq!(card::open(&proven, &id).unwrap().epoch, 0);

    // Epoch 1, bound by the phone.
    let (key1, public1) = SecretKey::generate().unwrap();
    let rotated = epoch::append(&chain, &public1).unwrap();
    assert_eq!((rotated[0], &rotated[1..chain.len()]), (0x82, &chain[1..]));
    let rotated_binding = epoch::create_binding(&log, &binding, &id, &rotated, &phone).unwrap();
    let card1 = card::make(&log, &binding, &rotated, &rotated_binding, None).unwrap();
    let opened1 = card::open(&card1, &id).unwrap();
    assert_eq!((&opened1.public_key, opened1.epoch), (&public1, 1));
    let container1 = Encryptor::new([&opened1.public_key]).encrypt(b"to epoch 1").unwrap();
    assert_eq!(&*nemb::decrypt(&container1, &key1).unwrap().plaintext, b"to epoch 1");
    assert_eq!(epoch::public_key(&rotated, 0).unwrap(), public0);

    // The phone is removed after it bound the chain: a card of the new log with the old binding
    // is refused.
    let request = identity::enrolment_request(&laptop, &id, "laptop").unwrap();
    let added = identity::add_device(&log, &binding, &id, &phone, &request).unwrap();
    let listed = identity::devices(&added, &binding, &id).unwrap();
    let removed =
        identity::remove_device(&added, &binding, &listed.head, &laptop, &listed.devices[0].id)
            .unwrap();
    let stale = card_of([&removed, &binding, &rotated, &rotated_binding], None);

    let other_id = identity::id(&identity::create(&laptop, "elsewhere").unwrap()).unwrap();
    let version_at = 2;
    let log_at = 3 + 1 + 3 + 100;
    let binding_size_at = card.windows(4).position(|w| w == [0x02, 0x59, 0x15, 0x0d]).unwrap() + 3;
    let epoch_binding_at = card.len() - 10;
    let mut extended = card.clone();
    extended.push(0);
    let open_card = |card: &[u8], id: &[u8]| card::open(card, id).map(|o| o.public_key);
    let cases: Vec<(&str, nemb::Result<Vec<u8>>, ErrorKind, Reason, u64)> = vec![
        (
            "opened with another id",
            open_card(&card, &other_id),
            Authentication,
            Reason::IDENTITY_MISMATCH,
            0,
        ),
        (
            "opened with a short id",
            open_card(&card, &id[1..]),
            InvalidArgument,
            Reason::ARGUMENT,
            0,
        ),
        (
            "bound by a removed device",
            open_card(&stale, &id),
            Authentication,
            Reason::EPOCH_UNTRUSTED_SIGNER,
            0,
        ),
        (
            "made with a binding of the old chain",
            card::make(&log, &binding, &rotated, &epoch_binding, None),
            Authentication,
            Reason::EPOCH_NOT_BOUND,
            0,
        ),
        (
            "changed version",
            open_card(&flip(&card, version_at), &id),
            Malformed,
            Reason::IDENTITY_CARD_VERSION,
            0,
        ),
        (
            "changed map head",
            open_card(&flip(&card, 0), &id),
            Malformed,
            Reason::IDENTITY_CARD_MALFORMED,
            0,
        ),
        (
            "changed log",
            open_card(&flip(&card, log_at), &id),
            Authentication,
            Reason::IDENTITY_BAD_BINDING,
            0,
        ),
        (
            "short recovery binding",
            open_card(&flip(&card, binding_size_at), &id),
            Malformed,
            Reason::IDENTITY_CARD_PIECE_SIZE,
            2,
        ),
        (
            "changed epoch binding",
            open_card(&flip(&card, epoch_binding_at), &id),
            Authentication,
            Reason::IDENTITY_BAD_BINDING,
            0,
        ),
        ("trailing byte", open_card(&extended, &id), Malformed, Reason::IDENTITY_CARD_MALFORMED, 0),
        (
            "pieces of a changed card",
            card::pieces(&flip(&card, epoch_binding_at)).map(|p| p.log),
            Authentication,
            Reason::IDENTITY_BAD_BINDING,
            0,
        ),
        (
            "epoch key refused",
            epoch::append(&chain, &[0xff; nemb::RECIPIENT_PUBLIC_KEY_BYTES]),
            InvalidArgument,
            Reason::EPOCH_KEY_REFUSED,
            1,
        ),
        (
            "short epoch key",
            epoch::append(&chain, &public1[1..]),
            InvalidArgument,
            Reason::ARGUMENT,
            0,
        ),
        (
            "append to a changed chain",
            epoch::append(&flip(&chain, 100), &public1),
            Authentication,
            Reason::EPOCH_HASH_MISMATCH,
            0,
        ),
        (
            "binding of no epochs",
            epoch::create_binding(&log, &binding, &id, &[0x80], &phone),
            Authentication,
            Reason::EPOCH_CHAIN_EMPTY,
            0,
        ),
        (
            "binding of no bytes",
            epoch::create_binding(&log, &binding, &id, &[], &phone),
            Malformed,
            Reason::EPOCH_MALFORMED_CHAIN,
            0,
        ),
        (
            "binding by an untrusted device",
            epoch::create_binding(&log, &binding, &id, &chain, &laptop),
            Authentication,
            Reason::EPOCH_UNTRUSTED_SIGNER,
            0,
        ),
        (
            "proof too large",
            card::make(
                &log,
                &binding,
                &chain,
                &epoch_binding,
                Some(&vec![b'x'; nemb::MAX_IDENTITY_CARD_PROOF_BYTES + 1]),
            ),
            InvalidArgument,
            Reason::ARGUMENT,
            0,
        ),
    ];
    for (name, result, kind, reason, position) in cases {
        match result {
            Err(e) if (e.kind(), e.reason(), e.position()) == (kind, reason, position) => {}
            other => panic!("{name}: {other:?}, want {kind:?} with {reason:?} at {position}"),
        }
    }
    // The old epoch's key is no recipient of what is sent to the new one.
    let e = nemb::decrypt(&container1, &key0).unwrap_err();
    assert_eq!(e.kind(), NoRecipient, "{e}");
}

/// A reader that can seek, counting the bytes it gives, that fails once it would give more than
/// `limit` bytes.
struct Counting<'a> {
    inner: io::Cursor<&'a [u8]>,
    read: usize,
    limit: Option<usize>,
}

impl io::Read for Counting<'_> {
    fn read(&mut self, buf: &mut [u8]) -> io::Result<usize> {
        if self.limit.is_some_and(|limit| self.read + buf.len() > limit) {
            return Err(io::Error::other("the disk is gone"));
        }
        let n = self.inner.read(buf)?;
        self.read += n;
        Ok(n)
    }
}

impl io::Seek for Counting<'_> {
    fn seek(&mut self, to: io::SeekFrom) -> io::Result<u64> {
        self.inner.seek(to)
    }
}

/// Positioned inspection describes each container, whole or damaged, as inspecting the whole
/// buffer does, reads only its heads, and leaves the reader where it stood.
#[test]
fn inspect_container_at() {
    use std::io::Seek;
    let p = parties();
    let plaintext = random(40 * 65536 + 7);
    let container =
        Encryptor::new([&p.public, &p.other_public]).sender(&p.alice).encrypt(&plaintext).unwrap();
    let info = nemb::inspect_container(&container).unwrap();
    assert_eq!((info.chunk_count, info.payload_state), (41, nemb::PayloadState::Complete));
    // The head after the first chunk's tag.
    let second_head = info.header_len as usize + 16 + 5 + 65536 + 16;
    let mut extended = container.clone();
    extended.push(0);
    let cases: [(&str, &[u8]); 8] = [
        ("whole", &container),
        ("cut inside the header", &container[..info.header_len as usize - 1]),
        ("cut inside the last chunk", &container[..container.len() - 1]),
        ("a byte after the end", &extended),
        ("a changed chunk head", &flip(&container, second_head)),
        ("a changed prefix", &flip(&container, 3)),
        ("15 bytes", &container[..15]),
        ("nothing", &[]),
    ];
    for (name, bytes) in cases {
        // Behind 7 bytes of something else, which the reader stands after.
        let framed = [&b"framing"[..], bytes].concat();
        let mut reader = Counting { inner: io::Cursor::new(&framed[..]), read: 0, limit: None };
        reader.seek(io::SeekFrom::Start(7)).unwrap();
        let got = nemb::inspect_container_at(&mut reader);
        let want = nemb::inspect_container(bytes);
        match (&got, &want) {
            (Ok(got), Ok(want)) => {
                assert_eq!(got, want, "{name}");
                let heads = got.header_len + 16 + 5 * got.chunk_count;
                assert!(reader.read as u64 <= heads, "{name}: {} bytes read", reader.read);
            }
            (Err(got), Err(want)) => assert_eq!(got.kind(), want.kind(), "{name}: {got}"),
            _ => panic!("{name}: {got:?}, the whole buffer gives {want:?}"),
        }
        assert_eq!(reader.stream_position().unwrap(), 7, "{name}");
    }

    let mut failing =
        Counting { inner: io::Cursor::new(&container[..]), read: 0, limit: Some(100) };
    let e = nemb::inspect_container_at(&mut failing).unwrap_err();
    assert_eq!((e.kind(), e.reason()), (ErrorKind::Internal, Reason::READ_FAILED), "{e}");
    assert_eq!(std::error::Error::source(&e).unwrap().to_string(), "the disk is gone");
}
