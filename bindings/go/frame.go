package nemb

/*
#include <nemb.h>
*/
import "C"

// Version returns the library's version, such as "0.9.1".
func Version() string { return C.GoString(C.nemb_version()) }

// TestPanic raises an internal fault inside the library's guard, to show that faults are
// contained: it always returns an error matching ErrPanic, and the library stays usable.
func TestPanic() error { return check("test panic", C.nemb_test_panic(), nil) }
