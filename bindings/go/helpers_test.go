package nemb_test

import (
	"bufio"
	"encoding/hex"
	"fmt"
	"os"
	"path/filepath"
	"regexp"
	"strconv"
	"strings"
	"testing"
)

// folder returns the folder an environment variable names, or skips the test saying so.
func folder(t *testing.T, variable string) string {
	t.Helper()
	dir := os.Getenv(variable)
	if info, err := os.Stat(dir); dir == "" || err != nil || !info.IsDir() {
		t.Skipf("%s=%q does not name a folder: skipped", variable, dir)
	}
	return dir
}

func readFile(t *testing.T, dir, name string) []byte {
	t.Helper()
	data, err := os.ReadFile(filepath.Join(dir, name))
	if err != nil {
		t.Fatal(err)
	}
	return data
}

// headerPath is the library's header: NEMB_HEADER, else the repository's.
func headerPath(t *testing.T) string {
	t.Helper()
	if path := os.Getenv("NEMB_HEADER"); path != "" {
		return path
	}
	return filepath.Join("..", "..", "include", "nemb.h")
}

// record is one block of a vector file; every field must be read before the record is done.
type record struct {
	where  string
	fields map[string]string
	read   map[string]bool
}

var unquoted = strings.NewReplacer(`\\`, `\`, `\"`, `"`, `\n`, "\n", `\r`, "\r", `\t`, "\t")

func (r *record) raw(t *testing.T, name string) string {
	t.Helper()
	value, ok := r.fields[name]
	if !ok {
		t.Fatalf("%s: no field %s", r.where, name)
	}
	r.read[name] = true
	return value
}

func (r *record) bytes(t *testing.T, name string) []byte {
	t.Helper()
	b, err := hex.DecodeString(r.raw(t, name))
	if err != nil {
		t.Fatalf("%s: %s: %v", r.where, name, err)
	}
	return b
}

var hexEscape = regexp.MustCompile(`\\x[0-9a-fA-F]{2}`)

func (r *record) text(t *testing.T, name string) string {
	t.Helper()
	value := r.raw(t, name)
	if len(value) < 2 || value[0] != '"' || value[len(value)-1] != '"' {
		t.Fatalf("%s: %s is not a quoted text", r.where, name)
	}
	value = hexEscape.ReplaceAllStringFunc(value[1:len(value)-1], func(e string) string {
		b, _ := hex.DecodeString(e[2:])
		return string(b)
	})
	return unquoted.Replace(value)
}

func (r *record) u64(t *testing.T, name string) uint64 {
	t.Helper()
	n, err := strconv.ParseUint(r.raw(t, name), 10, 64)
	if err != nil {
		t.Fatalf("%s: %s: %v", r.where, name, err)
	}
	return n
}

func (r *record) ignore(names ...string) {
	for _, name := range names {
		r.read[name] = true
	}
}

// done fails for a field no check read, which catches a misspelt name.
func (r *record) done(t *testing.T) {
	t.Helper()
	for name := range r.fields {
		if !r.read[name] {
			t.Errorf("%s: field %s was never read", r.where, name)
		}
	}
}

// readRecords reads a file of `name = value` blocks separated by blank lines, `#` comments.
func readRecords(t *testing.T, path string) []*record {
	t.Helper()
	f, err := os.Open(path)
	if err != nil {
		t.Fatal(err)
	}
	defer f.Close()
	var records []*record
	var current *record
	scanner := bufio.NewScanner(f)
	scanner.Buffer(nil, 1<<24)
	for line := 1; scanner.Scan(); line++ {
		text := strings.TrimSpace(scanner.Text())
		switch {
		case strings.HasPrefix(text, "#"):
		case text == "":
			current = nil
		default:
			name, value, ok := strings.Cut(text, "=")
			if !ok {
				t.Fatalf("%s:%d: not a name = value line", path, line)
			}
			if current == nil {
				current = &record{where: fmt.Sprintf("%s:%d", filepath.Base(path), line),
					fields: map[string]string{}, read: map[string]bool{}}
				records = append(records, current)
			}
			current.fields[strings.TrimSpace(name)] = strings.TrimSpace(value)
		}
	}
	if err := scanner.Err(); err != nil {
		t.Fatal(err)
	}
	return records
}

// vectorFile reads a file of the shared vectors, skipping the test when the folder is absent
// (a clone without it); a missing file in a folder that is there fails.
func vectorFile(t *testing.T, name string) []*record {
	t.Helper()
	return readRecords(t, filepath.Join(folder(t, "NEMB_VECTOR_DIR"), name))
}

// flip returns a copy of b with one bit of byte i changed.
func flip(b []byte, i int) []byte {
	c := append([]byte(nil), b...)
	c[i] ^= 1
	return c
}

// get takes a call's value and error; the value is returned once the test has checked the error:
// key := get(nemb.OpenSecretKey(seed, nil))(t).
func get[T any](v T, err error) func(*testing.T) T {
	return func(t *testing.T) T {
		t.Helper()
		if err != nil {
			t.Fatal(err)
		}
		return v
	}
}
