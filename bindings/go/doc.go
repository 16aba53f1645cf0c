// Package nemb is hybrid post-quantum encryption and signatures: containers encrypted to up to
// MaxRecipients recipients with X-Wing (ML-KEM-768 with X25519), optionally signed by their
// sender, and signatures made with Ed25519 and ML-DSA-65 together, valid only when both halves
// are; with passphrase-protected key files, challenge-response, identity logs, epoch chains and
// transparency-log proofs and checkpoints.
//
// Byte results are ordinary slices the caller owns. Secret keys and signing identities are
// handles (SecretKey, SigningIdentity) held by the library, which wipes them on Close or when the
// garbage collector releases them; they may be shared by goroutines. Passphrases are []byte, so
// that the caller can wipe them; the package wipes its own copies.
//
// Every failure is an *Error: errors.Is(err, nemb.ErrAuthentication) tells its kind, its Reason
// and Position the library's failure detail, and its text says what the failure means for the
// arguments. Streams of any size go through io.Reader and io.Writer in constant memory:
// EncryptStream and DecryptStream, or the NewEncryptWriter and NewDecryptReader adapters, and
// SignStream and VerifyStream; InspectContainerAt describes a container in a file from its heads
// alone. Identity logs are made and extended by their devices (CreateIdentity, AddDevice ...),
// identity cards from a log and its epochs (AppendEpoch, CreateEpochBinding, MakeIdentityCard),
// which senders open against the pinned identity id (OpenIdentityCard); and transparency logs run
// over the caller's TileStore (AppendLogEntries, SignCheckpoint, MakeTlogProof ...).
//
// The package links the nemb library through pkg-config (module nemb).
package nemb
