//! A tile log through the safe API: appends, roots, proofs and checks over a store the test keeps
//! in memory, checkpoints with and without their Ed25519 line, tlog-proofs and identity heads.

use std::collections::BTreeMap;
use std::io;

use nemb::transparency::{self, CheckpointFlags, IdentityHead, NoteKeyType, Tile, TileKind};
use nemb::{ErrorKind, Reason, SigningIdentity};

mod common;
use common::*;

/// A log's tiles in memory, by path.
#[derive(Default, Clone, PartialEq, Debug)]
struct MemoryStore {
    tiles: BTreeMap<String, Vec<u8>>,
}

impl transparency::TileRead for MemoryStore {
    fn read_tile(&mut self, tile: &Tile) -> io::Result<Vec<u8>> {
        self.tiles
            .get(&tile.path().unwrap())
            .cloned()
            .ok_or_else(|| io::Error::new(io::ErrorKind::NotFound, format!("no {tile}")))
    }
}

impl transparency::TileStore for MemoryStore {
    fn write_tile(&mut self, tile: &Tile, data: &[u8]) -> io::Result<()> {
        self.tiles.insert(tile.path().unwrap(), data.to_vec());
        Ok(())
    }
}

/// A store whose reads fail, or panic.
struct Broken(bool);

impl transparency::TileRead for Broken {
    fn read_tile(&mut self, _: &Tile) -> io::Result<Vec<u8>> {
        if self.0 {
            panic!("the store panicked");
        }
        Err(io::Error::other("disk on fire"))
    }
}

fn entries(n: usize) -> Vec<Vec<u8>> {
    let mut entries: Vec<Vec<u8>> =
        (0..n).map(|i| format!("entry {i} {}", "x".repeat(i % 7)).into_bytes()).collect();
    entries[7] = vec![7; nemb::MAX_TLOG_ENTRY_BYTES];
    entries
}

/// A log of 300 entries grows in batches across its first full tile; every proof of it verifies
/// against the roots its appends returned, the whole store checks, and a stale or changed store
/// is refused without a write.
#[test]
fn tile_log() {
    let path = |kind, level, index, width| Tile { kind, level, index, width }.path().unwrap();
    assert_eq!(path(TileKind::Hashes, 1, 5, 17), "tile/1/005.p/17");
    assert_eq!(path(TileKind::Entries, 0, 1234067, 256), "tile/entries/x001/x234/067");
    let mut store = MemoryStore::default();
    let entries = entries(300);
    let mut roots = vec![transparency::log_root(&mut store, 0, 0).unwrap()];
    let mut size = 0;
    for batch in [1, 254, 1, 44] {
        let root = transparency::append(
            &mut store,
            size as u64,
            &roots[size],
            &entries[size..size + batch],
        )
        .unwrap();
        size += batch;
        roots.resize(size, Vec::new());
        roots.push(root.clone());
        assert_eq!(transparency::log_root(&mut store, size as u64, size as u64).unwrap(), root);
    }
    // The roots of the sizes the log passed are those its appends returned.
    for size in [1u64, 255, 256, 300] {
        assert_eq!(transparency::log_root(&mut store, 300, size).unwrap(), roots[size as usize]);
    }
    assert_eq!(store.tiles["tile/0/001.p/44"].len(), 44 * nemb::HASH_BYTES);
    assert_eq!(store.tiles["tile/0/000"].len(), nemb::TLOG_FULL_TILE_BYTES);
    let root = roots[300].clone();
    for (index, size) in [(0u64, 300u64), (255, 300), (256, 300), (299, 300), (0, 1), (200, 257)] {
        let proof = transparency::prove_inclusion(&mut store, 300, index, size).unwrap();
        let leaf = transparency::leaf_hash(&entries[index as usize]).unwrap();
        let tree = transparency::log_root(&mut store, 300, size).unwrap();
        transparency::verify_inclusion(&leaf, index, size, &proof, &tree)
            .unwrap_or_else(|e| panic!("entry {index} of {size}: {e}"));
    }
    for old in [1u64, 255, 256, 257, 300] {
        let proof = transparency::prove_consistency(&mut store, 300, old, 300).unwrap();
        let tree = transparency::log_root(&mut store, 300, old).unwrap();
        transparency::verify_consistency(old, 300, &proof, &tree, &root)
            .unwrap_or_else(|e| panic!("from {old}: {e}"));
    }
    let mut checked = Vec::new();
    transparency::check_log(
        &mut store,
        300,
        &root,
        Some(&mut |index, entry: &[u8]| {
            assert_eq!(index, checked.len() as u64);
            checked.push(entry.to_vec());
            Ok(())
        }),
    )
    .unwrap();
    assert_eq!(checked, entries);

    use ErrorKind::{Authentication, Internal, InvalidArgument};
    let before = store.clone();
    // A tree head that is not the store's: the size of its latest checkpoint with another root.
    let other_root = transparency::log_root(&mut store, 300, 299).unwrap();
    assert_reason(
        transparency::append(&mut store, 300, &other_root, &[b"late"]),
        Authentication,
        Reason::ROOT_MISMATCH,
        0,
    );
    assert_eq!(store, before, "a refused append wrote tiles");
    let mut changed = store.clone();
    let bundle = changed.tiles.get_mut("tile/entries/000").unwrap();
    bundle[2 + entries[0].len() + 5] ^= 1;
    assert_reason(
        transparency::check_log(&mut changed, 300, &root, None),
        Authentication,
        Reason::BUNDLE_MISMATCH,
        1,
    );
    assert_reason(
        transparency::append(&mut store, 300, &root, &[&b"a"[..], b""]),
        InvalidArgument,
        Reason::LOG_ENTRY_SIZE,
        1,
    );
    assert_reason(
        transparency::leaf_hash(&[0; nemb::MAX_TLOG_ENTRY_BYTES + 1]),
        InvalidArgument,
        Reason::LOG_ENTRY_SIZE,
        0,
    );
    assert_reason(
        transparency::prove_inclusion(&mut store, 300, 300, 300),
        InvalidArgument,
        Reason::LOG_SIZE,
        300,
    );
    let e = assert_reason(
        transparency::log_root(&mut Broken(false), 300, 300),
        Internal,
        Reason::READ_FAILED,
        0,
    );
    assert_eq!(std::error::Error::source(&e).map(|s| s.to_string()), Some("disk on fire".into()));
    let e = assert_reason(
        transparency::check_log(
            &mut store,
            300,
            &root,
            Some(&mut |_, _| Err(io::Error::other("enough"))),
        ),
        Internal,
        Reason::WRITE_FAILED,
        0,
    );
    assert!(e.to_string().contains("enough"), "{e}");
    assert_reason(
        Tile { kind: TileKind::Entries, level: 1, index: 0, width: 1 }.path(),
        InvalidArgument,
        Reason::ARGUMENT,
        0,
    );
    // A panic of the store goes through the library and comes out of the call.
    let panicked = std::panic::catch_unwind(|| transparency::log_root(&mut Broken(true), 300, 300));
    let payload = panicked.unwrap_err();
    assert_eq!(payload.downcast_ref::<&str>(), Some(&"the store panicked"));
}

/// Checkpoints of a tile log verify, with and without their Ed25519 line; verifier keys read
/// back; tlog-proofs of its entries verify offline and name what they prove.
#[test]
fn checkpoints_of_a_tile_log() {
    let mut store = MemoryStore::default();
    let entries = entries(20);
    let empty = transparency::log_root(&mut store, 0, 0).unwrap();
    let root = transparency::append(&mut store, 0, &empty, &entries).unwrap();
    let log = SigningIdentity::from_seed(&random(32)).unwrap();
    let log_key = log.public_key().unwrap();
    const ORIGIN: &str = "example.com/log";

    let hybrid = transparency::parse_verifier_key(
        &transparency::verifier_key(&log, ORIGIN, NoteKeyType::Hybrid).unwrap(),
    )
    .unwrap();
    assert_eq!(
        hybrid,
        transparency::VerifierKey {
            name: ORIGIN.into(),
            key_type: NoteKeyType::Hybrid,
            public_key: log_key.clone()
        }
    );
    let ed_text = transparency::verifier_key(&log, ORIGIN, NoteKeyType::Ed25519).unwrap();
    let ed = transparency::parse_verifier_key(&ed_text).unwrap();
    assert_eq!((ed.key_type, ed.public_key.len()), (NoteKeyType::Ed25519, 32));
    // <name>+<key ID, 8 hex digits>+<Base64 of the typed key>
    let parts: Vec<&str> = ed_text.splitn(3, '+').collect();
    assert_eq!((parts.len(), parts[0], parts[1].len()), (3, ORIGIN, 8), "{ed_text}");

    for (flags, lines) in [(CheckpointFlags::NONE, 5), (CheckpointFlags::ED25519, 6)] {
        let checkpoint = transparency::sign_checkpoint(&log, ORIGIN, 20, &root, flags).unwrap();
        let text = String::from_utf8(checkpoint.clone()).unwrap();
        assert!(text.starts_with(&format!("{ORIGIN}\n20\n")) && text.contains("\n\n\u{2014} "));
        assert_eq!(text.lines().count(), lines, "{text}");
        let head = transparency::verify_checkpoint(&checkpoint, ORIGIN, &log_key).unwrap();
        assert_eq!((head.tree_size, head.root), (20, root.clone()));
        assert_eq!(
            transparency::sign_checkpoint(&log, ORIGIN, 20, &root, flags).unwrap(),
            checkpoint,
            "signing is deterministic"
        );
    }

    let checkpoint =
        transparency::sign_checkpoint(&log, ORIGIN, 20, &root, CheckpointFlags::ED25519).unwrap();
    let proof =
        transparency::make_proof(&mut store, &checkpoint, ORIGIN, &log_key, 12, b"seen").unwrap();
    let text = String::from_utf8(proof.clone()).unwrap();
    assert!(text.starts_with("c2sp.org/tlog-proof@v1\nextra "), "{text}");
    assert!(text.ends_with(&format!("\n\n{}", String::from_utf8(checkpoint.clone()).unwrap())));
    assert!(text.contains("\nindex 12\n"), "{text}");
    assert_eq!(
        transparency::verify_proof(&proof, &entries[12], ORIGIN, &log_key).unwrap(),
        transparency::TlogProof { index: 12, tree_size: 20, extra: Some(b"seen".to_vec()) }
    );
    let plain =
        transparency::make_proof(&mut store, &checkpoint, ORIGIN, &log_key, 0, b"").unwrap();
    assert_eq!(
        transparency::verify_proof(&plain, &entries[0], ORIGIN, &log_key).unwrap().extra,
        None
    );

    let stranger_key = SigningIdentity::from_seed(&random(32)).unwrap().public_key().unwrap();
    use ErrorKind::{Authentication, InvalidArgument, Malformed};
    let cases: Vec<(&str, nemb::Result<()>, ErrorKind, Reason)> = vec![
        (
            "other entry",
            transparency::verify_proof(&proof, &entries[13], ORIGIN, &log_key).map(drop),
            Authentication,
            Reason::PROOF_MISMATCH,
        ),
        (
            "other log's key",
            transparency::verify_proof(&proof, &entries[12], ORIGIN, &stranger_key).map(drop),
            Authentication,
            Reason::CHECKPOINT_UNSIGNED,
        ),
        (
            "cut proof",
            transparency::verify_proof(&proof[1..], &entries[12], ORIGIN, &log_key).map(drop),
            Malformed,
            Reason::TLOG_PROOF_MALFORMED,
        ),
        (
            "checkpoint of another log",
            transparency::make_proof(&mut store, &checkpoint, ORIGIN, &stranger_key, 12, b"")
                .map(drop),
            Authentication,
            Reason::CHECKPOINT_UNSIGNED,
        ),
        (
            "index beyond the checkpoint",
            transparency::make_proof(&mut store, &checkpoint, ORIGIN, &log_key, 20, b"").map(drop),
            InvalidArgument,
            Reason::LOG_SIZE,
        ),
        (
            "origin with a space",
            transparency::sign_checkpoint(
                &log,
                "example.com log",
                20,
                &root,
                CheckpointFlags::NONE,
            )
            .map(drop),
            InvalidArgument,
            Reason::LOG_ORIGIN,
        ),
        (
            "unknown flag",
            transparency::sign_checkpoint(&log, ORIGIN, 20, &root, CheckpointFlags(2)).map(drop),
            InvalidArgument,
            Reason::ARGUMENT,
        ),
        (
            "verifier key with another key ID",
            transparency::parse_verifier_key(&format!("{ORIGIN}+00000000+{}", parts[2])).map(drop),
            Malformed,
            Reason::VERIFIER_KEY_MALFORMED,
        ),
    ];
    for (name, result, kind, reason) in cases {
        match result {
            Err(e) if (e.kind(), e.reason()) == (kind, reason) => {}
            other => panic!("{name}: {other:?}, want {kind:?} with {reason:?}"),
        }
    }
}

/// An identity head entry is its layout: the tag, the id, the log head, the epoch head and the
/// big-endian epoch count.
#[test]
fn identity_head_entries() {
    let hash = |b: u8| [b; nemb::HASH_BYTES];
    let head = IdentityHead {
        identity_id: hash(1),
        log_head: hash(2),
        epoch_head: hash(3),
        epoch_count: 3,
    };
    let entry = head.encode().unwrap();
    let layout =
        [&b"NEMB/1.1 identity head"[..], &hash(1), &hash(2), &hash(3), &3u64.to_be_bytes()]
            .concat();
    assert_eq!((entry.len(), &entry), (nemb::TLOG_IDENTITY_HEAD_BYTES, &layout));
    assert_eq!(IdentityHead::decode(&entry).unwrap(), head);
    let none = IdentityHead { epoch_head: [0; 32], epoch_count: 0, ..head };
    assert_eq!(IdentityHead::decode(&none.encode().unwrap()).unwrap(), none);
    use ErrorKind::{InvalidArgument, Malformed};
    assert_reason(
        IdentityHead { epoch_count: 0, ..head }.encode(),
        InvalidArgument,
        Reason::IDENTITY_HEAD_EPOCHS,
        0,
    );
    assert_reason(
        IdentityHead::decode(&entry[..125]),
        Malformed,
        Reason::IDENTITY_HEAD_MALFORMED,
        0,
    );
    assert_reason(
        IdentityHead::decode(&flip(&entry, 0)),
        Malformed,
        Reason::IDENTITY_HEAD_MALFORMED,
        0,
    );
}
