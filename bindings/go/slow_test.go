package nemb_test

import (
	"bufio"
	"bytes"
	"errors"
	"io"
	"os"
	"strconv"
	"strings"
	"testing"

	"nemb"
)

// pattern is a block of a prime length, so that its copies never line up with the chunks.
var pattern = func() []byte {
	b := make([]byte, 65521)
	x := uint32(2463534242)
	for i := range b {
		x ^= x << 13
		x ^= x >> 17
		x ^= x << 5
		b[i] = byte(x)
	}
	return b
}()

// generator gives size bytes of the pattern.
type generator struct{ at, size int64 }

func (g *generator) Read(p []byte) (int, error) {
	if g.at == g.size {
		return 0, io.EOF
	}
	if rest := g.size - g.at; int64(len(p)) > rest {
		p = p[:rest]
	}
	n := 0
	for n < len(p) {
		n += copy(p[n:], pattern[(g.at+int64(n))%int64(len(pattern)):])
	}
	g.at += int64(n)
	return n, nil
}

// checker takes the pattern back and fails on the first byte that differs.
type checker struct{ at int64 }

func (c *checker) Write(p []byte) (int, error) {
	for done := 0; done < len(p); {
		offset := (c.at + int64(done)) % int64(len(pattern))
		n := len(pattern) - int(offset)
		if n > len(p)-done {
			n = len(p) - done
		}
		if !bytes.Equal(p[done:done+n], pattern[offset:int(offset)+n]) {
			return done, errors.New("the plaintext differs")
		}
		done += n
	}
	c.at += int64(len(p))
	return len(p), nil
}

// peakRSS is the process's peak resident memory (VmHWM), in bytes.
func peakRSS(t *testing.T) int64 {
	f, err := os.Open("/proc/self/status")
	if err != nil {
		t.Skip("no /proc/self/status")
	}
	defer f.Close()
	scanner := bufio.NewScanner(f)
	for scanner.Scan() {
		if fields := strings.Fields(scanner.Text()); len(fields) == 3 && fields[0] == "VmHWM:" {
			kib, _ := strconv.ParseInt(fields[1], 10, 64)
			return kib << 10
		}
	}
	t.Fatal("no VmHWM")
	return 0
}

// roundTrip encrypts size bytes from the generator and decrypts them into the checker through a
// pipe, as two goroutines: nothing holds more than a chunk at a time.
func roundTrip(t *testing.T, key *nemb.SecretKey, public []byte, size int64) {
	pr, pw := io.Pipe()
	go func() {
		pw.CloseWithError(nemb.EncryptStream(pw, &generator{size: size}, [][]byte{public}, nil))
	}()
	sink := &checker{}
	if _, err := nemb.DecryptStream(sink, pr, key, nil); err != nil {
		t.Fatal(err)
	}
	if sink.at != size {
		t.Fatalf("%d bytes decrypted, want %d", sink.at, size)
	}
}

// A stream of 3 GiB keeps memory flat: the peak after it is the peak after a stream of 64 MiB,
// within a few chunks.
func TestStreamOfThreeGiBKeepsMemoryFlat(t *testing.T) {
	if testing.Short() {
		t.Skip("the 3 GiB stream runs without -short (CTest label slow)")
	}
	key, public, err := nemb.GenerateKey()
	if err != nil {
		t.Fatal(err)
	}
	defer key.Close()
	roundTrip(t, key, public, 64<<20)
	warm := peakRSS(t)
	roundTrip(t, key, public, 3<<30)
	peak := peakRSS(t)
	t.Logf("peak resident memory %d MiB after 64 MiB, %d MiB after 3 GiB", warm>>20, peak>>20)
	if peak-warm > 16<<20 {
		t.Errorf("memory grew by %d MiB over the stream", (peak-warm)>>20)
	}
}
