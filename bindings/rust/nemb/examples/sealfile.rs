//! Seals a file for a recipient, signed by its sender, and opens it again, streaming in constant
//! memory:
//!
//!     sealfile seal RECIPIENT.pub SENDER.seed INPUT OUTPUT
//!     sealfile open RECIPIENT.seed SENDER.sigkey INPUT OUTPUT
//!
//! RECIPIENT.pub is an armored recipient public key, the seeds are raw 32-byte identity seeds and
//! SENDER.sigkey is the sender's signature public key. Opening refuses a container that another
//! identity signed, and removes OUTPUT when anything fails.

use std::fs::{self, File};
use std::io::{BufReader, BufWriter, Write};
use std::process::ExitCode;

fn seal(
    recipient: &str,
    sender: &str,
    input: &str,
    output: &str,
) -> Result<(), Box<dyn std::error::Error>> {
    let recipient = nemb::dearmor(&fs::read_to_string(recipient)?)?;
    let sender = nemb::SigningIdentity::from_seed(&fs::read(sender)?)?;
    let mut out = BufWriter::new(File::create(output)?);
    nemb::Encryptor::new([&recipient])
        .sender(&sender)
        .encrypt_seekable(BufReader::new(File::open(input)?), &mut out)?;
    out.flush()?;
    Ok(())
}

fn open(
    recipient: &str,
    sender: &str,
    input: &str,
    output: &str,
) -> Result<(), Box<dyn std::error::Error>> {
    let key = nemb::SecretKey::from_seed(&fs::read(recipient)?)?;
    let sender = fs::read(sender)?;
    let mut out = BufWriter::new(File::create(output)?);
    nemb::decrypt_stream(BufReader::new(File::open(input)?), &mut out, &key, Some(&sender))?;
    out.flush()?;
    Ok(())
}

fn main() -> ExitCode {
    let args: Vec<String> = std::env::args().collect();
    let result = match args.iter().map(String::as_str).collect::<Vec<_>>()[..] {
        [_, "seal", recipient, sender, input, output] => seal(recipient, sender, input, output),
        [_, "open", recipient, sender, input, output] => {
            let result = open(recipient, sender, input, output);
            if result.is_err() {
                let _ = fs::remove_file(output);
            }
            result
        }
        _ => {
            eprintln!("usage: sealfile seal RECIPIENT.pub SENDER.seed INPUT OUTPUT\n       sealfile open RECIPIENT.seed SENDER.sigkey INPUT OUTPUT");
            return ExitCode::from(2);
        }
    };
    match result {
        Ok(()) => ExitCode::SUCCESS,
        Err(error) => {
            eprintln!("sealfile: {error}");
            ExitCode::FAILURE
        }
    }
}
