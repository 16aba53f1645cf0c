//! The header against the binding: every constant mirrored with its value, every export declared
//! and called.

use std::collections::BTreeMap;

use nemb::sys;

mod common;

/// The header's numeric constants: decimal, UINT64_C(decimal) and UINT64_MAX.
fn header_constants() -> BTreeMap<String, u64> {
    let mut constants = BTreeMap::new();
    for line in common::header().lines() {
        let parts: Vec<&str> = line.split_whitespace().collect();
        if parts.len() != 3 || parts[0] != "#define" || !parts[1].starts_with("NEMB_") {
            continue;
        }
        let value = parts[2]
            .strip_prefix("UINT64_C(")
            .and_then(|v| v.strip_suffix(')'))
            .unwrap_or(parts[2]);
        let value = if value == "UINT64_MAX" { Some(u64::MAX) } else { value.parse().ok() };
        if let Some(value) = value {
            constants.insert(parts[1].to_string(), value);
        }
    }
    constants
}

#[test]
fn every_constant_of_the_header_is_mirrored_in_the_sys_crate() {
    let header = header_constants();
    assert!(header.len() >= 48, "only {} constants read from the header", header.len());
    let mirrored: BTreeMap<String, u64> =
        sys::CONSTANTS.iter().map(|(n, v)| (n.to_string(), *v)).collect();
    assert_eq!(mirrored, header);
}

/// The safe crate's names for the constants: the sizes without the prefix, the codes as error
/// kinds, the reasons, kinds and states as their types. Success is `Ok`.
#[test]
fn every_constant_of_the_header_has_a_safe_name() {
    use nemb::*;
    let safe: BTreeMap<&str, u64> = [
        ("NEMB_RECIPIENT_PUBLIC_KEY_BYTES", RECIPIENT_PUBLIC_KEY_BYTES as u64),
        ("NEMB_HYBRID_PUBLIC_KEY_BYTES", HYBRID_PUBLIC_KEY_BYTES as u64),
        ("NEMB_HYBRID_SIGNATURE_BYTES", HYBRID_SIGNATURE_BYTES as u64),
        ("NEMB_SEED_BYTES", SEED_BYTES as u64),
        ("NEMB_KEY_FILE_BYTES", KEY_FILE_BYTES as u64),
        ("NEMB_ARMOR_BYTES", ARMOR_BYTES as u64),
        ("NEMB_MIN_PASSPHRASE_CHARACTERS", MIN_PASSPHRASE_CHARACTERS as u64),
        ("NEMB_MAX_KEY_ARGUMENT_BYTES", MAX_KEY_ARGUMENT_BYTES as u64),
        ("NEMB_MAX_CONTEXT_BYTES", MAX_CONTEXT_BYTES as u64),
        ("NEMB_MAX_MESSAGE_BYTES", MAX_MESSAGE_BYTES as u64),
        ("NEMB_MAX_CHALLENGE_BYTES", MAX_CHALLENGE_BYTES as u64),
        ("NEMB_MAX_LOG_BYTES", MAX_LOG_BYTES as u64),
        ("NEMB_HASH_BYTES", HASH_BYTES as u64),
        ("NEMB_RECOVERY_BINDING_BYTES", RECOVERY_BINDING_BYTES as u64),
        ("NEMB_EPOCH_BINDING_BYTES", EPOCH_BINDING_BYTES as u64),
        ("NEMB_MAX_CHECKPOINT_BYTES", MAX_CHECKPOINT_BYTES as u64),
        ("NEMB_MAX_PROOF_BYTES", MAX_PROOF_BYTES as u64),
        ("NEMB_MAX_RECIPIENTS", MAX_RECIPIENTS as u64),
        ("NEMB_MAX_OBJECT_BYTES", MAX_OBJECT_BYTES as u64),
        ("NEMB_MAX_CONTAINER_BYTES", MAX_CONTAINER_BYTES as u64),
        ("NEMB_MAX_STREAM_PLAINTEXT_BYTES", MAX_STREAM_PLAINTEXT_BYTES),
        ("NEMB_MAX_STREAM_CONTAINER_BYTES", MAX_STREAM_CONTAINER_BYTES),
        ("NEMB_LENGTH_UNKNOWN", LENGTH_UNKNOWN),
        ("NEMB_FINGERPRINT_TEXT_BYTES", FINGERPRINT_TEXT_BYTES as u64),
        ("NEMB_OK", 0),
        ("NEMB_ERR_INVALID_ARGUMENT", ErrorKind::InvalidArgument.code() as u64),
        ("NEMB_ERR_BAD_PASSPHRASE", ErrorKind::BadPassphrase.code() as u64),
        ("NEMB_ERR_NOT_KEY_FILE", ErrorKind::NotKeyFile.code() as u64),
        ("NEMB_ERR_AUTHENTICATION", ErrorKind::Authentication.code() as u64),
        ("NEMB_ERR_NO_RECIPIENT", ErrorKind::NoRecipient.code() as u64),
        ("NEMB_ERR_MALFORMED", ErrorKind::Malformed.code() as u64),
        ("NEMB_ERR_TOO_LARGE", ErrorKind::TooLarge.code() as u64),
        ("NEMB_ERR_CHALLENGE_EXPIRED", ErrorKind::ChallengeExpired.code() as u64),
        ("NEMB_ERR_CHALLENGE_REPLAYED", ErrorKind::ChallengeReplayed.code() as u64),
        ("NEMB_ERR_PANIC", ErrorKind::Panic.code() as u64),
        ("NEMB_ERR_INTERNAL", ErrorKind::Internal.code() as u64),
        ("NEMB_REASON_NONE", Reason::NONE.0 as u64),
        ("NEMB_REASON_ARGUMENT", Reason::ARGUMENT.0 as u64),
        ("NEMB_REASON_READ_FAILED", Reason::READ_FAILED.0 as u64),
        ("NEMB_REASON_WRITE_FAILED", Reason::WRITE_FAILED.0 as u64),
        ("NEMB_REASON_REWIND_FAILED", Reason::REWIND_FAILED.0 as u64),
        ("NEMB_REASON_RANDOM_FAILED", Reason::RANDOM_FAILED.0 as u64),
        ("NEMB_REASON_INTERNAL_FAULT", Reason::INTERNAL_FAULT.0 as u64),
        ("NEMB_KEY_FILE_IDENTITY", KeyFileKind::Identity.value() as u64),
        ("NEMB_KEY_FILE_RECIPIENT", KeyFileKind::Recipient.value() as u64),
        ("NEMB_PAYLOAD_COMPLETE", PayloadState::Complete.value() as u64),
        ("NEMB_PAYLOAD_CUT_SHORT", PayloadState::CutShort.value() as u64),
        ("NEMB_PAYLOAD_MALFORMED", PayloadState::Malformed.value() as u64),
    ]
    .into_iter()
    .collect();
    let header = header_constants();
    assert_eq!(
        safe.keys().collect::<Vec<_>>(),
        header.keys().map(|k| k.as_str()).collect::<Vec<_>>().iter().collect::<Vec<_>>()
    );
    for (name, value) in &header {
        assert_eq!(safe[name.as_str()], *value, "{name}");
    }
    // Every failing code maps to its own kind, and back.
    for (name, value) in header.iter().filter(|(n, _)| n.starts_with("NEMB_ERR_")) {
        assert_eq!(ErrorKind::from_code(*value as i32).code() as u64, *value, "{name}");
    }
}

fn header_exports() -> Vec<String> {
    let mut text = common::header();
    while let Some(start) = text.find("/*") {
        let end = text[start..].find("*/").map_or(text.len(), |e| start + e + 2);
        text.replace_range(start..end, " ");
    }
    let mut names = Vec::new();
    for declaration in text.split("NEMB_EXPORT").skip(1) {
        let declaration = &declaration[..declaration.find(';').unwrap_or(declaration.len())];
        if let Some(at) = declaration.find("nemb_") {
            let name: String = declaration[at..]
                .chars()
                .take_while(|c| c.is_ascii_alphanumeric() || *c == '_')
                .collect();
            if declaration[at + name.len()..].trim_start().starts_with('(') {
                names.push(name);
            }
        }
    }
    names.sort();
    names
}

fn sources(folder: &str) -> String {
    let dir = std::path::Path::new(env!("CARGO_MANIFEST_DIR")).join(folder);
    let mut text = String::new();
    for entry in std::fs::read_dir(&dir).unwrap() {
        let path = entry.unwrap().path();
        if path.extension().is_some_and(|e| e == "rs") {
            for line in std::fs::read_to_string(&path).unwrap().lines() {
                if !line.trim_start().starts_with("//") {
                    text.push_str(line);
                    text.push('\n');
                }
            }
        }
    }
    text
}

/// Every export is declared in the sys crate and called by the safe one, so an export added to
/// the header fails here until it is bound.
#[test]
fn every_export_is_declared_and_called() {
    let exports = header_exports();
    assert!(exports.len() >= 47, "only {} exports read from the header", exports.len());
    let declared = sources("../nemb-sys/src");
    let called = sources("src");
    for name in &exports {
        assert!(
            declared.contains(&format!("pub fn {name}(")),
            "{name} is not declared in nemb-sys"
        );
        assert!(called.contains(&format!("sys::{name}(")), "{name} is not called by nemb");
    }
}

/// The README's Rust example is the crate's first documentation example, which `cargo test` runs.
#[test]
fn the_readme_shows_the_documented_example() {
    let root = std::path::Path::new(env!("CARGO_MANIFEST_DIR"));
    let Ok(readme) = std::fs::read_to_string(root.join("../../../README.md")) else { return };
    let block = |text: &str, prefix: &str| -> Vec<String> {
        let lines: Vec<String> =
            text.lines().map(|l| l.trim().trim_start_matches(prefix).trim().to_string()).collect();
        let start =
            lines.iter().position(|l| l == "```rust" || l == "```").expect("no example") + 1;
        lines[start..]
            .iter()
            .take_while(|l| *l != "```")
            .filter(|l| !l.starts_with('#'))
            .cloned()
            .collect()
    };
    let readme_start = readme.find("```rust").expect("the README has no Rust example");
    let documented = std::fs::read_to_string(root.join("src/lib.rs")).unwrap();
    assert_eq!(block(&readme[readme_start..], ""), block(&documented, "//!"));
}
