// Command sealfile seals a file for a recipient, signed by its sender, and opens it again,
// streaming in constant memory:
//
//	sealfile seal RECIPIENT.pub SENDER.seed INPUT OUTPUT
//	sealfile open RECIPIENT.seed SENDER.sigkey INPUT OUTPUT
//
// RECIPIENT.pub is an armored recipient public key, the seeds are raw 32-byte identity seeds and
// SENDER.sigkey is the sender's signature public key. Opening refuses a container that another
// identity signed, and removes OUTPUT when anything fails.
package main

import (
	"bufio"
	"fmt"
	"os"

	"nemb"
)

func seal(recipientFile, senderFile, input, output string) error {
	armor, err := os.ReadFile(recipientFile)
	if err != nil {
		return err
	}
	recipient, err := nemb.Dearmor(string(armor))
	if err != nil {
		return err
	}
	seed, err := os.ReadFile(senderFile)
	if err != nil {
		return err
	}
	sender, err := nemb.OpenSigningIdentity(seed, nil)
	if err != nil {
		return err
	}
	defer sender.Close()
	in, err := os.Open(input)
	if err != nil {
		return err
	}
	defer in.Close()
	out, err := os.Create(output)
	if err != nil {
		return err
	}
	w := bufio.NewWriter(out)
	if err := nemb.EncryptStream(w, in, [][]byte{recipient}, &nemb.EncryptOptions{Sender: sender}); err != nil {
		out.Close()
		return err
	}
	if err := w.Flush(); err != nil {
		out.Close()
		return err
	}
	return out.Close()
}

func open(recipientFile, senderFile, input, output string) error {
	seed, err := os.ReadFile(recipientFile)
	if err != nil {
		return err
	}
	key, err := nemb.OpenSecretKey(seed, nil)
	if err != nil {
		return err
	}
	defer key.Close()
	sender, err := os.ReadFile(senderFile)
	if err != nil {
		return err
	}
	in, err := os.Open(input)
	if err != nil {
		return err
	}
	defer in.Close()
	out, err := os.Create(output)
	if err != nil {
		return err
	}
	w := bufio.NewWriter(out)
	if _, err := nemb.DecryptStream(w, bufio.NewReader(in), key, sender); err != nil {
		out.Close()
		return err
	}
	if err := w.Flush(); err != nil {
		out.Close()
		return err
	}
	return out.Close()
}

func main() {
	if len(os.Args) != 6 || (os.Args[1] != "seal" && os.Args[1] != "open") {
		fmt.Fprintln(os.Stderr, "usage: sealfile seal RECIPIENT.pub SENDER.seed INPUT OUTPUT\n"+
			"       sealfile open RECIPIENT.seed SENDER.sigkey INPUT OUTPUT")
		os.Exit(2)
	}
	var err error
	if os.Args[1] == "seal" {
		err = seal(os.Args[2], os.Args[3], os.Args[4], os.Args[5])
	} else if err = open(os.Args[2], os.Args[3], os.Args[4], os.Args[5]); err != nil {
		os.Remove(os.Args[5])
	}
	if err != nil {
		fmt.Fprintln(os.Stderr, "sealfile:", err)
		os.Exit(1)
	}
}
