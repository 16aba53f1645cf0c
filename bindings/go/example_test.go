package nemb_test

import (
	"fmt"
	"os"
	"path/filepath"
	"strings"
	"testing"

	"nemb"
)

// The first example of the README, which TestTheReadmeShowsTheExample keeps the same.
func Example() {
	key, public, _ := nemb.GenerateKey()
	defer key.Close()
	container, _ := nemb.Encrypt([]byte("hello"), [][]byte{public}, nil)
	opened, err := nemb.Decrypt(container, key)
	fmt.Printf("%s %v\n", opened.Plaintext, err)
	// Output: hello <nil>
}

func ExampleSigningIdentity_Sign() {
	identity, _ := nemb.OpenSigningIdentity(make([]byte, nemb.SeedBytes), nil)
	defer identity.Close()
	signature, _ := identity.Sign([]byte("release"), []byte("version 1.2"))
	public, _ := identity.PublicKey()
	fmt.Println(nemb.Verify(public, []byte("release"), []byte("version 1.2"), signature))
	// Output: <nil>
}

// readmeBlock returns the lines of the README's first code block in a language.
func readmeBlock(t *testing.T, language string) []string {
	data, err := os.ReadFile(filepath.Join("..", "..", "README.md"))
	if err != nil {
		t.Skipf("no README: %v", err)
	}
	var block []string
	inside := false
	for _, line := range strings.Split(string(data), "\n") {
		line = strings.TrimSpace(line)
		switch {
		case !inside && line == "```"+language:
			inside = true
		case inside && line == "```":
			return block
		case inside:
			block = append(block, line)
		}
	}
	t.Fatalf("the README has no %s example", language)
	return nil
}

func TestTheReadmeShowsTheExample(t *testing.T) {
	source, err := os.ReadFile("example_test.go")
	if err != nil {
		t.Fatal(err)
	}
	body := string(source)
	body = body[strings.Index(body, "func Example() {"):]
	body = body[:strings.Index(body, "// Output:")]
	var example []string
	for _, line := range strings.Split(body, "\n")[1:] {
		if line = strings.TrimSpace(line); line != "" {
			example = append(example, line)
		}
	}
	if got := readmeBlock(t, "go"); strings.Join(got, "\n") != strings.Join(example, "\n") {
		t.Errorf("the README shows\n%s\nbut Example runs\n%s", strings.Join(got, "\n"),
			strings.Join(example, "\n"))
	}
}
