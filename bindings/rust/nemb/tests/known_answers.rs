//! The shared known answers, one per family, and the Merkle proof vectors of the shared folder.

use nemb::{ErrorKind, SecretKey, SigningIdentity};

mod common;
use common::*;

/// The armor of a key from its definition: the header, then the padded Base64 in lines of 64
/// characters, each opened by a line feed, and a final line feed.
fn armored(key: &[u8]) -> String {
    const ALPHABET: &[u8] = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    let mut base64 = String::new();
    for group in key.chunks(3) {
        let n = group.iter().enumerate().fold(0u32, |n, (i, b)| n | (*b as u32) << (16 - 8 * i));
        for i in 0..4 {
            base64.push(if i <= group.len() {
                ALPHABET[(n >> (18 - 6 * i) & 63) as usize] as char
            } else {
                '='
            });
        }
    }
    let mut text = String::from("nemb-public-key:");
    for line in base64.as_bytes().chunks(64) {
        text.push('\n');
        text.push_str(std::str::from_utf8(line).unwrap());
    }
    text.push('\n');
    text
}

#[test]
fn keys() {
    let r = known_answer("keys");
    let key = SecretKey::from_seed(&r.bytes("identity_seed")).unwrap();
    let public = key.public_key().unwrap();
    assert_eq!(public, r.bytes("public_key"));
    assert_eq!(nemb::fingerprint(&public).unwrap(), r.text("fingerprint"));
    let armor = nemb::armor(&public).unwrap();
    assert_eq!(armor, armored(&public));
    assert_eq!(armor.len(), nemb::ARMOR_BYTES);
}

#[test]
fn key_files() {
    let r = known_answer("key files");
    let file = r.bytes("key_file");
    let info = nemb::inspect_key_file(&file).unwrap();
    assert_eq!(
        (
            info.version as u64,
            info.kind.value() as u64,
            info.lanes as u64,
            info.memory_kib as u64,
            info.iterations as u64
        ),
        (r.u64("version"), r.u64("kind"), r.u64("lanes"), r.u64("memory_kib"), r.u64("iterations"))
    );
    let key = SecretKey::open(&file, r.text("passphrase")).unwrap();
    assert_eq!(key.public_key().unwrap(), r.bytes("public_key"));
}

#[test]
fn signatures() {
    let r = known_answer("signatures");
    let identity = SigningIdentity::from_seed(&r.bytes("identity_seed")).unwrap();
    let public = identity.public_key().unwrap();
    assert_eq!(public, r.bytes("public_key"));
    assert_eq!(nemb::fingerprint(&public).unwrap(), r.text("fingerprint"));
    let (context, message) = (r.text("context"), r.text("message"));
    let signature = identity.sign(context.as_bytes(), message.as_bytes()).unwrap();
    assert_eq!(to_hex(&signature), to_hex(&r.bytes("signature")));
    nemb::verify(&public, context.as_bytes(), message.as_bytes(), &signature).unwrap();
}

#[test]
fn challenges() {
    let r = known_answer("challenges");
    let challenge = r.bytes("challenge");
    let info = nemb::inspect_challenge(&challenge).unwrap();
    let purpose = r.text("purpose");
    assert_eq!(
        (info.purpose.as_str(), info.issued_at, info.lifetime),
        (purpose.as_str(), r.u64("issued_at"), r.u64("lifetime"))
    );
    // nonce (32) || be64(n) || purpose || be64(issued_at) || be64(lifetime)
    let mut layout = (purpose.len() as u64).to_be_bytes().to_vec();
    layout.extend_from_slice(purpose.as_bytes());
    layout.extend_from_slice(&info.issued_at.to_be_bytes());
    layout.extend_from_slice(&info.lifetime.to_be_bytes());
    assert_eq!(challenge[32..], layout[..]);
    let identity = SigningIdentity::from_seed(&r.bytes("identity_seed")).unwrap();
    let answer = identity.answer_challenge(&challenge).unwrap();
    assert_eq!(to_hex(&answer), to_hex(&r.bytes("answer")));
    let mut spent = nemb::SpentNonces::new().unwrap();
    spent.accept(&challenge, &answer, &identity.public_key().unwrap(), info.issued_at).unwrap();
}

#[test]
fn objects() {
    let r = known_answer("objects");
    let key = SecretKey::from_seed(&r.bytes("identity_seed")).unwrap();
    let (container, sender) = (r.bytes("container"), r.bytes("sender"));
    let (plaintext, file_name, label) = (r.text("plaintext"), r.text("file_name"), r.text("label"));
    let opened = nemb::decrypt_verified(&container, &key, Some(&sender)).unwrap();
    assert_eq!(&*opened.plaintext, plaintext.as_bytes());
    assert_eq!(
        (opened.file_name.as_deref(), opened.label.as_deref()),
        (Some(file_name.as_str()), Some(label.as_str()))
    );
    assert_eq!(opened.sender.as_deref(), Some(&sender[..]));
    let mut streamed = Vec::new();
    let info = nemb::decrypt_stream(&container[..], &mut streamed, &key, Some(&sender)).unwrap();
    assert_eq!(streamed, plaintext.as_bytes());
    assert_eq!(
        (info.file_name, info.label, info.sender),
        (Some(file_name), Some(label), Some(sender))
    );
}

fn expected_kind(word: &str) -> Option<ErrorKind> {
    match word {
        "ok" => None,
        "auth-fail" => Some(ErrorKind::Authentication),
        "arg-error" => Some(ErrorKind::InvalidArgument),
        other => panic!("unknown expectation {other}"),
    }
}

#[test]
fn transparency() {
    let Some(inclusion) = vectors("merkle_inclusion.txt") else { return };
    for v in &inclusion {
        v.ignore(&["name", "desc", "proof_lengths", "source_expected"]);
        let result = nemb::transparency::verify_inclusion(
            &v.bytes("leaf_hash"),
            v.u64("leaf_index"),
            v.u64("tree_size"),
            &v.bytes("proof"),
            &v.bytes("root"),
        );
        assert_eq!(result.err().map(|e| e.kind()), expected_kind(v.raw("expected")), "{}", v.at);
    }
    let consistency = vectors("merkle_consistency.txt").unwrap();
    for v in &consistency {
        v.ignore(&["name", "desc", "proof_lengths", "source_expected"]);
        let result = nemb::transparency::verify_consistency(
            v.u64("size1"),
            v.u64("size2"),
            &v.bytes("proof"),
            &v.bytes("root1"),
            &v.bytes("root2"),
        );
        assert_eq!(result.err().map(|e| e.kind()), expected_kind(v.raw("expected")), "{}", v.at);
    }
}
