package nemb_test

import (
	"fmt"

	"nemb"
)

func Example() {
	key, public, _ := nemb.GenerateKey()
	defer key.Close()
	container, _ := nemb.Encrypt([]byte("hello"), [][]byte{public}, nil)
	opened, _ := nemb.Decrypt(container, key)
	fmt.Printf("%s\n", opened.Plaintext)
	// Output: hello
}

func ExampleSigningIdentity_Sign() {
	identity, _ := nemb.OpenSigningIdentity(make([]byte, nemb.SeedBytes), nil)
	defer identity.Close()
	signature, _ := identity.Sign([]byte("release"), []byte("version 1.2"))
	public, _ := identity.PublicKey()
	fmt.Println(nemb.Verify(public, []byte("release"), []byte("version 1.2"), signature))
	// Output: <nil>
}
