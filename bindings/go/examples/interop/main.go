// Command interop signs files, makes and verifies identity logs, and runs a small transparency
// log, with raw 32-byte identity seeds; the cross-language test runs it beside the other front
// ends, which verify what it makes and make what it verifies:
//
//	interop sign SEED CONTEXT INPUT SIGNATURE
//	interop verify SIGKEY CONTEXT INPUT SIGNATURE
//	interop identity-make DIR
//	interop identity-verify DIR DEVICE.sigkey
//	interop log-make SEED ORIGIN DIR
//	interop log-verify SIGKEY ORIGIN DIR
//	interop card-make DIR
//	interop card-seal CARD ID INPUT OUTPUT
//
// identity-make reads phone.seed, laptop.seed, tablet.seed and recovery.seed in DIR and writes
// the identity's log, binding and id there: the phone creates it, adds the laptop, the laptop
// removes the phone, and the recovery key recovers onto the tablet. identity-verify verifies the
// log pinned to the id and succeeds only if the device is trusted.
//
// log-make appends 300 entries ("entry 0" ...) to a log kept in DIR/tiles, signs its checkpoint
// with its Ed25519 line, and writes checkpoint, entry (entry 257), proof (its inclusion proof's
// hashes) and tlog-proof to DIR. log-verify verifies the checkpoint, the inclusion proof and the
// tlog-proof.
//
// card-make reads phone.seed, recovery.seed and epoch.seed in DIR and writes the identity card of
// a new identity there (card, and id, the identity id to pin): the phone creates the identity,
// appends epoch 0 with the recipient key of epoch.seed and binds the chain. card-seal opens CARD
// pinned to the id in the file ID and encrypts INPUT to the key it gives, printing the epoch.
package main

import (
	"bytes"
	"errors"
	"fmt"
	"os"
	"path/filepath"

	"nemb"
)

const (
	logSize    = 300
	provenItem = 257
)

func identity(path string) (*nemb.SigningIdentity, []byte, error) {
	seed, err := os.ReadFile(path)
	if err != nil {
		return nil, nil, err
	}
	id, err := nemb.OpenSigningIdentity(seed, nil)
	if err != nil {
		return nil, nil, err
	}
	public, err := id.PublicKey()
	if err != nil {
		id.Close()
		return nil, nil, err
	}
	return id, public, nil
}

func sign(seedFile, context, input, output string) error {
	id, _, err := identity(seedFile)
	if err != nil {
		return err
	}
	defer id.Close()
	in, err := os.Open(input)
	if err != nil {
		return err
	}
	defer in.Close()
	signature, err := id.SignStream([]byte(context), in)
	if err != nil {
		return err
	}
	return os.WriteFile(output, signature, 0o644)
}

func verify(keyFile, context, input, signatureFile string) error {
	key, err := os.ReadFile(keyFile)
	if err != nil {
		return err
	}
	signature, err := os.ReadFile(signatureFile)
	if err != nil {
		return err
	}
	in, err := os.Open(input)
	if err != nil {
		return err
	}
	defer in.Close()
	return nemb.VerifyStream(key, []byte(context), in, signature)
}

func identityMake(dir string) error {
	devices := map[string]*nemb.SigningIdentity{}
	keys := map[string][]byte{}
	for _, name := range []string{"phone", "laptop", "tablet", "recovery"} {
		id, key, err := identity(filepath.Join(dir, name+".seed"))
		if err != nil {
			return err
		}
		defer id.Close()
		devices[name], keys[name] = id, key
	}
	log, err := nemb.CreateIdentity(devices["phone"], "phone")
	if err != nil {
		return err
	}
	id, err := nemb.IdentityID(log)
	if err != nil {
		return err
	}
	binding, err := nemb.CreateRecoveryBinding(log, devices["phone"], keys["recovery"])
	if err != nil {
		return err
	}
	// Each step reads the state of the log it extends, as a writer holding the log's lock does,
	// and names the head it read.
	steps := []func(state *nemb.TrustedDevices) ([]byte, error){
		func(state *nemb.TrustedDevices) ([]byte, error) {
			request, err := nemb.EnrolmentRequest(devices["laptop"], id, "laptop")
			if err != nil {
				return nil, err
			}
			return nemb.AddDevice(log, binding, state.Head, devices["phone"], request)
		},
		func(state *nemb.TrustedDevices) ([]byte, error) {
			for _, device := range state.Devices {
				if bytes.Equal(device.PublicKey, keys["phone"]) {
					return nemb.RemoveDevice(log, binding, state.Head, devices["laptop"], device.ID)
				}
			}
			return nil, errors.New("the phone is not a trusted device")
		},
		func(state *nemb.TrustedDevices) ([]byte, error) {
			request, err := nemb.EnrolmentRequest(devices["tablet"], id, "tablet")
			if err != nil {
				return nil, err
			}
			return nemb.RecoverIdentity(log, binding, state.Head, devices["recovery"], request)
		},
	}
	for _, step := range steps {
		state, err := nemb.IdentityDevices(log, binding, id)
		if err != nil {
			return err
		}
		if log, err = step(state); err != nil {
			return err
		}
	}
	for name, data := range map[string][]byte{"log": log, "binding": binding, "id": id} {
		if err := os.WriteFile(filepath.Join(dir, name), data, 0o644); err != nil {
			return err
		}
	}
	return nil
}

func identityVerify(dir, deviceFile string) error {
	var files [3][]byte
	for i, name := range []string{"log", "binding", "id"} {
		data, err := os.ReadFile(filepath.Join(dir, name))
		if err != nil {
			return err
		}
		files[i] = data
	}
	device, err := os.ReadFile(deviceFile)
	if err != nil {
		return err
	}
	state, err := nemb.IdentityDevices(files[0], files[1], files[2])
	if err != nil {
		return err
	}
	fmt.Printf("%d entries, %d trusted devices\n", state.EntryCount, len(state.Devices))
	for _, d := range state.Devices {
		if bytes.Equal(d.PublicKey, device) {
			return nil
		}
	}
	return errors.New("the device is not trusted")
}

// dirStore keeps a log's tiles as files below a folder, at their paths.
type dirStore string

func (d dirStore) ReadTile(tile nemb.Tile) ([]byte, error) {
	path, err := tile.Path()
	if err != nil {
		return nil, err
	}
	return os.ReadFile(filepath.Join(string(d), path))
}

func (d dirStore) WriteTile(tile nemb.Tile, data []byte) error {
	path, err := tile.Path()
	if err != nil {
		return err
	}
	path = filepath.Join(string(d), path)
	if err := os.MkdirAll(filepath.Dir(path), 0o755); err != nil {
		return err
	}
	return os.WriteFile(path, data, 0o644)
}

func entry(i int) []byte { return []byte(fmt.Sprintf("entry %d", i)) }

func logMake(seedFile, origin, dir string) error {
	id, key, err := identity(seedFile)
	if err != nil {
		return err
	}
	defer id.Close()
	store := dirStore(filepath.Join(dir, "tiles"))
	root, err := nemb.LogRoot(store, 0, 0)
	if err != nil {
		return err
	}
	// Two appends, the first ending inside the first full tile.
	var entries [][]byte
	for i := 0; i < logSize; i++ {
		entries = append(entries, entry(i))
	}
	if root, err = nemb.AppendLogEntries(store, 0, root, entries[:100]); err != nil {
		return err
	}
	if root, err = nemb.AppendLogEntries(store, 100, root, entries[100:]); err != nil {
		return err
	}
	checkpoint, err := nemb.SignCheckpoint(id, origin, logSize, root, nemb.CheckpointEd25519)
	if err != nil {
		return err
	}
	inclusion, err := nemb.ProveInclusion(store, logSize, provenItem, logSize)
	if err != nil {
		return err
	}
	proof, err := nemb.MakeTlogProof(store, checkpoint, origin, key, provenItem, nil)
	if err != nil {
		return err
	}
	for name, data := range map[string][]byte{"checkpoint": checkpoint, "entry": entry(provenItem),
		"proof": inclusion, "tlog-proof": proof} {
		if err := os.WriteFile(filepath.Join(dir, name), data, 0o644); err != nil {
			return err
		}
	}
	return nil
}

func logVerify(keyFile, origin, dir string) error {
	key, err := os.ReadFile(keyFile)
	if err != nil {
		return err
	}
	var files [4][]byte
	for i, name := range []string{"checkpoint", "entry", "proof", "tlog-proof"} {
		if files[i], err = os.ReadFile(filepath.Join(dir, name)); err != nil {
			return err
		}
	}
	head, err := nemb.VerifyCheckpoint(files[0], origin, key)
	if err != nil {
		return err
	}
	leaf, err := nemb.LeafHash(files[1])
	if err != nil {
		return err
	}
	if err := nemb.VerifyInclusion(leaf, provenItem, head.TreeSize, files[2], head.Root); err != nil {
		return err
	}
	proof, err := nemb.VerifyTlogProof(files[3], files[1], origin, key)
	if err != nil {
		return err
	}
	if proof.Index != provenItem || proof.TreeSize != head.TreeSize {
		return fmt.Errorf("the tlog-proof is of entry %d of %d", proof.Index, proof.TreeSize)
	}
	return nil
}

func cardMake(dir string) error {
	phone, _, err := identity(filepath.Join(dir, "phone.seed"))
	if err != nil {
		return err
	}
	defer phone.Close()
	recovery, recoveryKey, err := identity(filepath.Join(dir, "recovery.seed"))
	if err != nil {
		return err
	}
	recovery.Close()
	seed, err := os.ReadFile(filepath.Join(dir, "epoch.seed"))
	if err != nil {
		return err
	}
	epoch, err := nemb.OpenSecretKey(seed, nil)
	if err != nil {
		return err
	}
	defer epoch.Close()
	epochKey, err := epoch.PublicKey()
	if err != nil {
		return err
	}
	log, err := nemb.CreateIdentity(phone, "phone")
	if err != nil {
		return err
	}
	id, err := nemb.IdentityID(log)
	if err != nil {
		return err
	}
	binding, err := nemb.CreateRecoveryBinding(log, phone, recoveryKey)
	if err != nil {
		return err
	}
	chain, err := nemb.AppendEpoch(nil, epochKey)
	if err != nil {
		return err
	}
	epochBinding, err := nemb.CreateEpochBinding(log, binding, id, chain, phone)
	if err != nil {
		return err
	}
	card, err := nemb.MakeIdentityCard(log, binding, chain, epochBinding, nil)
	if err != nil {
		return err
	}
	if err := os.WriteFile(filepath.Join(dir, "card"), card, 0o644); err != nil {
		return err
	}
	return os.WriteFile(filepath.Join(dir, "id"), id, 0o644)
}

func cardSeal(cardFile, idFile, input, output string) error {
	var files [3][]byte
	for i, name := range []string{cardFile, idFile, input} {
		data, err := os.ReadFile(name)
		if err != nil {
			return err
		}
		files[i] = data
	}
	opened, err := nemb.OpenIdentityCard(files[0], files[1])
	if err != nil {
		return err
	}
	container, err := nemb.Encrypt(files[2], [][]byte{opened.PublicKey}, nil)
	if err != nil {
		return err
	}
	fmt.Printf("epoch %d, %d trusted devices\n", opened.Epoch, opened.DeviceCount)
	return os.WriteFile(output, container, 0o644)
}

func main() {
	commands := map[string]struct {
		args int
		run  func(a []string) error
	}{
		"sign":            {4, func(a []string) error { return sign(a[0], a[1], a[2], a[3]) }},
		"verify":          {4, func(a []string) error { return verify(a[0], a[1], a[2], a[3]) }},
		"identity-make":   {1, func(a []string) error { return identityMake(a[0]) }},
		"identity-verify": {2, func(a []string) error { return identityVerify(a[0], a[1]) }},
		"log-make":        {3, func(a []string) error { return logMake(a[0], a[1], a[2]) }},
		"log-verify":      {3, func(a []string) error { return logVerify(a[0], a[1], a[2]) }},
		"card-make":       {1, func(a []string) error { return cardMake(a[0]) }},
		"card-seal":       {4, func(a []string) error { return cardSeal(a[0], a[1], a[2], a[3]) }},
	}
	if len(os.Args) < 2 {
		os.Args = append(os.Args, "")
	}
	command, ok := commands[os.Args[1]]
	if !ok || len(os.Args) != command.args+2 {
		fmt.Fprintln(os.Stderr, "usage: interop sign SEED CONTEXT INPUT SIGNATURE\n"+
			"       interop verify SIGKEY CONTEXT INPUT SIGNATURE\n"+
			"       interop identity-make DIR\n"+
			"       interop identity-verify DIR DEVICE.sigkey\n"+
			"       interop log-make SEED ORIGIN DIR\n"+
			"       interop log-verify SIGKEY ORIGIN DIR\n"+
			"       interop card-make DIR\n"+
			"       interop card-seal CARD ID INPUT OUTPUT")
		os.Exit(2)
	}
	if err := command.run(os.Args[2:]); err != nil {
		fmt.Fprintln(os.Stderr, "interop:", err)
		os.Exit(1)
	}
}
