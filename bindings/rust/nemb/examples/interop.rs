//! Signs files, makes and verifies identity logs, runs a small transparency log, and makes and
//! opens identity cards, with raw 32-byte identity seeds; the cross-language test runs it beside
//! the other front ends, which verify what it makes and make what it verifies:
//!
//! ```text
//! interop sign SEED CONTEXT INPUT SIGNATURE
//! interop verify SIGKEY CONTEXT INPUT SIGNATURE
//! interop identity-make DIR
//! interop identity-verify DIR DEVICE.sigkey
//! interop log-make SEED ORIGIN DIR
//! interop log-verify SIGKEY ORIGIN DIR
//! interop card-make DIR
//! interop card-seal CARD ID INPUT OUTPUT
//! ```
//!
//! identity-make reads phone.seed, laptop.seed, tablet.seed and recovery.seed in DIR and writes
//! the identity's log, binding and id there: the phone creates it, adds the laptop, the laptop
//! removes the phone, and the recovery key recovers onto the tablet. identity-verify verifies the
//! log pinned to the id and succeeds only if the device is trusted.
//!
//! log-make appends 300 entries ("entry 0" ...) to a log kept in DIR/tiles, signs its checkpoint
//! with its Ed25519 line, and writes checkpoint, entry (entry 257), proof (its inclusion proof's
//! hashes) and tlog-proof to DIR. log-verify verifies the checkpoint, the inclusion proof and the
//! tlog-proof.
//!
//! card-make reads phone.seed, recovery.seed and epoch.seed in DIR and writes the identity card of
//! a new identity there (card, and id, the identity id to pin): the phone creates the identity,
//! appends epoch 0 with the recipient key of epoch.seed and binds the chain. card-seal opens CARD
//! pinned to the id in the file ID and encrypts INPUT to the key it gives, printing the epoch.

use std::error::Error;
use std::fs::{self, File};
use std::io;
use std::path::{Path, PathBuf};
use std::process::ExitCode;

use nemb::identity::{self, TrustedDevices};
use nemb::transparency::{self, CheckpointFlags, Tile, TileRead, TileStore};
use nemb::{card, epoch, Encryptor, SecretKey, SigningIdentity};

type Result<T> = std::result::Result<T, Box<dyn Error>>;

const LOG_SIZE: u64 = 300;
const PROVEN_ENTRY: u64 = 257;

fn identity(path: &Path) -> Result<(SigningIdentity, Vec<u8>)> {
    let identity = SigningIdentity::from_seed(&fs::read(path)?)?;
    let public = identity.public_key()?;
    Ok((identity, public))
}

fn sign(seed: &str, context: &str, input: &str, output: &str) -> Result<()> {
    let (identity, _) = identity(Path::new(seed))?;
    let signature = identity.sign_stream(context.as_bytes(), File::open(input)?)?;
    Ok(fs::write(output, signature)?)
}

fn verify(key: &str, context: &str, input: &str, signature: &str) -> Result<()> {
    let (key, signature) = (fs::read(key)?, fs::read(signature)?);
    Ok(nemb::verify_stream(&key, context.as_bytes(), File::open(input)?, &signature)?)
}

fn identity_make(dir: &str) -> Result<()> {
    let dir = Path::new(dir);
    let open = |name: &str| identity(&dir.join(format!("{name}.seed")));
    let ((phone, phone_key), (laptop, _)) = (open("phone")?, open("laptop")?);
    let ((tablet, _), (recovery, recovery_key)) = (open("tablet")?, open("recovery")?);
    let mut log = identity::create(&phone, "phone")?;
    let id = identity::id(&log)?;
    let binding = identity::create_recovery_binding(&log, &phone, &recovery_key)?;
    // Each step reads the state of the log it extends, as a writer holding the log's lock does,
    // and names the head it read.
    type Step<'a> = Box<dyn Fn(&[u8], &TrustedDevices) -> nemb::Result<Vec<u8>> + 'a>;
    let steps: [Step; 3] = [
        Box::new(|log, state| {
            let request = identity::enrolment_request(&laptop, &id, "laptop")?;
            identity::add_device(log, &binding, &state.head, &phone, &request)
        }),
        Box::new(|log, state| {
            let phone = state.devices.iter().find(|d| d.public_key == phone_key);
            let phone = phone.map_or(&[][..], |d| &d.id[..]);
            identity::remove_device(log, &binding, &state.head, &laptop, phone)
        }),
        Box::new(|log, state| {
            let request = identity::enrolment_request(&tablet, &id, "tablet")?;
            identity::recover(log, &binding, &state.head, &recovery, &request)
        }),
    ];
    for step in &steps {
        let state = identity::devices(&log, &binding, &id)?;
        log = step(&log, &state)?;
    }
    fs::write(dir.join("log"), &log)?;
    fs::write(dir.join("binding"), &binding)?;
    Ok(fs::write(dir.join("id"), &id)?)
}

fn identity_verify(dir: &str, device: &str) -> Result<()> {
    let dir = Path::new(dir);
    let read = |name: &str| fs::read(dir.join(name));
    let state = identity::devices(&read("log")?, &read("binding")?, &read("id")?)?;
    println!("{} entries, {} trusted devices", state.entry_count, state.devices.len());
    let device = fs::read(device)?;
    match state.devices.iter().any(|d| d.public_key == device) {
        true => Ok(()),
        false => Err("the device is not trusted".into()),
    }
}

/// A log's tiles as files below a folder, at their paths.
struct DirStore(PathBuf);

impl DirStore {
    fn path(&self, tile: &Tile) -> io::Result<PathBuf> {
        let path = tile.path().map_err(io::Error::other)?;
        Ok(self.0.join(path))
    }
}

impl TileRead for DirStore {
    fn read_tile(&mut self, tile: &Tile) -> io::Result<Vec<u8>> {
        fs::read(self.path(tile)?)
    }
}

impl TileStore for DirStore {
    fn write_tile(&mut self, tile: &Tile, data: &[u8]) -> io::Result<()> {
        let path = self.path(tile)?;
        fs::create_dir_all(path.parent().expect("a tile's path has a folder"))?;
        fs::write(path, data)
    }
}

fn entry(i: u64) -> Vec<u8> {
    format!("entry {i}").into_bytes()
}

fn log_make(seed: &str, origin: &str, dir: &str) -> Result<()> {
    let (identity, key) = identity(Path::new(seed))?;
    let dir = Path::new(dir);
    let mut store = DirStore(dir.join("tiles"));
    let entries: Vec<Vec<u8>> = (0..LOG_SIZE).map(entry).collect();
    let mut root = transparency::log_root(&mut store, 0, 0)?;
    // Two appends, the first ending inside the first full tile.
    root = transparency::append(&mut store, 0, &root, &entries[..100])?;
    root = transparency::append(&mut store, 100, &root, &entries[100..])?;
    let checkpoint = transparency::sign_checkpoint(
        &identity,
        origin,
        LOG_SIZE,
        &root,
        CheckpointFlags::ED25519,
    )?;
    let inclusion = transparency::prove_inclusion(&mut store, LOG_SIZE, PROVEN_ENTRY, LOG_SIZE)?;
    let proof = transparency::make_proof(&mut store, &checkpoint, origin, &key, PROVEN_ENTRY, b"")?;
    fs::write(dir.join("checkpoint"), &checkpoint)?;
    fs::write(dir.join("entry"), entry(PROVEN_ENTRY))?;
    fs::write(dir.join("proof"), &inclusion)?;
    Ok(fs::write(dir.join("tlog-proof"), &proof)?)
}

fn log_verify(key: &str, origin: &str, dir: &str) -> Result<()> {
    let key = fs::read(key)?;
    let dir = Path::new(dir);
    let read = |name: &str| fs::read(dir.join(name));
    let (checkpoint, entry) = (read("checkpoint")?, read("entry")?);
    let head = transparency::verify_checkpoint(&checkpoint, origin, &key)?;
    let leaf = transparency::leaf_hash(&entry)?;
    transparency::verify_inclusion(
        &leaf,
        PROVEN_ENTRY,
        head.tree_size,
        &read("proof")?,
        &head.root,
    )?;
    let proof = transparency::verify_proof(&read("tlog-proof")?, &entry, origin, &key)?;
    match (proof.index, proof.tree_size) == (PROVEN_ENTRY, head.tree_size) {
        true => Ok(()),
        false => {
            Err(format!("the tlog-proof is of entry {} of {}", proof.index, proof.tree_size).into())
        }
    }
}

fn card_make(dir: &str) -> Result<()> {
    let dir = Path::new(dir);
    let (phone, _) = identity(&dir.join("phone.seed"))?;
    let (_, recovery_key) = identity(&dir.join("recovery.seed"))?;
    let epoch_key = SecretKey::from_seed(&fs::read(dir.join("epoch.seed"))?)?.public_key()?;
    let log = identity::create(&phone, "phone")?;
    let id = identity::id(&log)?;
    let binding = identity::create_recovery_binding(&log, &phone, &recovery_key)?;
    let chain = epoch::append(&[], &epoch_key)?;
    let epoch_binding = epoch::create_binding(&log, &binding, &id, &chain, &phone)?;
    let card = card::make(&log, &binding, &chain, &epoch_binding, None)?;
    fs::write(dir.join("card"), card)?;
    Ok(fs::write(dir.join("id"), id)?)
}

fn card_seal(card: &str, id: &str, input: &str, output: &str) -> Result<()> {
    let opened = card::open(&fs::read(card)?, &fs::read(id)?)?;
    let container = Encryptor::new([&opened.public_key]).encrypt(&fs::read(input)?)?;
    println!("epoch {}, {} trusted devices", opened.epoch, opened.device_count);
    Ok(fs::write(output, container)?)
}

fn main() -> ExitCode {
    let args: Vec<String> = std::env::args().skip(1).collect();
    let a: Vec<&str> = args.iter().map(String::as_str).collect();
    let result = match a[..] {
        ["sign", seed, context, input, output] => sign(seed, context, input, output),
        ["verify", key, context, input, signature] => verify(key, context, input, signature),
        ["identity-make", dir] => identity_make(dir),
        ["identity-verify", dir, device] => identity_verify(dir, device),
        ["log-make", seed, origin, dir] => log_make(seed, origin, dir),
        ["log-verify", key, origin, dir] => log_verify(key, origin, dir),
        ["card-make", dir] => card_make(dir),
        ["card-seal", card, id, input, output] => card_seal(card, id, input, output),
        _ => {
            eprintln!(
                "usage: interop sign SEED CONTEXT INPUT SIGNATURE\n       \
                 interop verify SIGKEY CONTEXT INPUT SIGNATURE\n       \
                 interop identity-make DIR\n       \
                 interop identity-verify DIR DEVICE.sigkey\n       \
                 interop log-make SEED ORIGIN DIR\n       \
                 interop log-verify SIGKEY ORIGIN DIR\n       \
                 interop card-make DIR\n       \
                 interop card-seal CARD ID INPUT OUTPUT"
            );
            return ExitCode::from(2);
        }
    };
    match result {
        Ok(()) => ExitCode::SUCCESS,
        Err(error) => {
            eprintln!("interop: {error}");
            ExitCode::FAILURE
        }
    }
}
