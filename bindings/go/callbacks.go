package nemb

// The library's stream and tile callbacks, as Go functions it calls. Each finds its stream from
// the context pointer, a runtime/cgo.Handle, and runs the caller's io.Reader, io.Seeker,
// io.Writer, io.ReaderAt, TileReader, TileStore or entry function on memory the library owns for
// the duration of the callback (the io interfaces' contracts forbid keeping it; the tile
// functions are told).
// A failure or a panic of the caller's code is kept in the stream and reported to the library as
// a failure; the call then returns it, or panics again with it.

/*
#include <stddef.h>
#include <stdint.h>
#include <nemb.h>
*/
import "C"

import (
	"errors"
	"fmt"
	"io"
	"runtime/cgo"
	"unsafe"
)

// stream is the state of one stream call shared with its callbacks.
type stream struct {
	src   io.Reader
	seek  io.Seeker
	start int64 // where src stood when the call began, for a rewind
	eof   bool  // src reported io.EOF with its last bytes
	dst   io.Writer

	at     io.ReaderAt // the input of a positioned read
	length uint64      // its length, as the caller gave it

	tiles   TileReader                             // the tile store of a log call
	onEntry func(index uint64, entry []byte) error // CheckLog's

	err      error  // the caller's error that stopped the stream
	reason   Reason // which callback it came from
	panicked bool
	panicVal any
}

func (s *stream) fail(reason Reason, err error) C.int32_t {
	if s.err == nil && !s.panicked {
		s.err, s.reason = err, reason
	}
	return 1
}

// guard turns a panic of the caller's code into a failure of the callback.
func (s *stream) guard(reason Reason, code *C.int32_t) {
	if v := recover(); v != nil {
		if !s.panicked && s.err == nil {
			s.panicked, s.panicVal, s.reason = true, v, reason
		}
		*code = 1
	}
}

func streamOf(ctx unsafe.Pointer) *stream { return cgo.Handle(uintptr(ctx)).Value().(*stream) }

//export nembGoRead
func nembGoRead(ctx unsafe.Pointer, buf *C.uint8_t, capacity C.size_t, got *C.size_t) (code C.int32_t) {
	s := streamOf(ctx)
	defer s.guard(ReasonReadFailed, &code)
	*got = 0
	if s.eof || capacity == 0 {
		return 0
	}
	p := unsafe.Slice((*byte)(unsafe.Pointer(buf)), int(capacity))
	// A reader may return no bytes and no error now and then; many times in a row is a broken
	// reader, as io.ReadAtLeast and bufio see it.
	for tries := 0; tries < 100; tries++ {
		n, err := s.src.Read(p)
		if n < 0 || n > len(p) {
			return s.fail(ReasonReadFailed, errors.New("the reader returned an invalid count"))
		}
		if err != nil && err != io.EOF {
			return s.fail(ReasonReadFailed, err)
		}
		s.eof = err == io.EOF
		if n > 0 || s.eof {
			*got = C.size_t(n)
			return 0
		}
	}
	return s.fail(ReasonReadFailed, io.ErrNoProgress)
}

//export nembGoRewind
func nembGoRewind(ctx unsafe.Pointer) (code C.int32_t) {
	s := streamOf(ctx)
	defer s.guard(ReasonRewindFailed, &code)
	if _, err := s.seek.Seek(s.start, io.SeekStart); err != nil {
		return s.fail(ReasonRewindFailed, err)
	}
	s.eof = false
	return 0
}

//export nembGoWrite
func nembGoWrite(ctx unsafe.Pointer, data *C.uint8_t, length C.size_t) (code C.int32_t) {
	s := streamOf(ctx)
	defer s.guard(ReasonWriteFailed, &code)
	if length == 0 {
		return 0
	}
	p := unsafe.Slice((*byte)(unsafe.Pointer(data)), int(length))
	n, err := s.dst.Write(p)
	if err == nil && n != len(p) {
		err = io.ErrShortWrite
	}
	if err != nil {
		return s.fail(ReasonWriteFailed, err)
	}
	return 0
}

//export nembGoReadAt
func nembGoReadAt(ctx unsafe.Pointer, offset C.uint64_t, buf *C.uint8_t, capacity C.size_t,
	got *C.size_t) (code C.int32_t) {
	s := streamOf(ctx)
	defer s.guard(ReasonReadFailed, &code)
	*got = 0
	if capacity == 0 {
		return 0
	}
	p := unsafe.Slice((*byte)(unsafe.Pointer(buf)), int(capacity))
	// ReadAt fills p or says why not: io.EOF after some bytes is a short read, which the library
	// asks again after, and io.EOF alone an input shorter than its length.
	n, err := s.at.ReadAt(p, int64(offset))
	if n < 0 || n > len(p) {
		return s.fail(ReasonReadFailed, errors.New("the reader returned an invalid count"))
	}
	if n == 0 && (err == nil || err == io.EOF) {
		err = fmt.Errorf("the input ends at byte %d, before the %d bytes it was said to have",
			offset, s.length)
	}
	if err != nil && (err != io.EOF || n == 0) {
		return s.fail(ReasonReadFailed, err)
	}
	*got = C.size_t(n)
	return 0
}

func tileOf(t *C.NembTile) Tile {
	return Tile{Kind: TileKind(t.kind), Level: uint32(t.level), Index: uint64(t.index),
		Width: uint32(t.width)}
}

//export nembGoReadTile
func nembGoReadTile(ctx unsafe.Pointer, tile *C.NembTile, buf *C.uint8_t, capacity C.size_t,
	got *C.size_t) (code C.int32_t) {
	s := streamOf(ctx)
	defer s.guard(ReasonReadFailed, &code)
	*got = 0
	t := tileOf(tile)
	data, err := s.tiles.ReadTile(t)
	if err != nil {
		return s.fail(ReasonReadFailed, err)
	}
	if len(data) > int(capacity) {
		return s.fail(ReasonReadFailed, fmt.Errorf("the store gave %d bytes for %v, more than "+
			"the %d it can have", len(data), t, capacity))
	}
	if len(data) > 0 {
		copy(unsafe.Slice((*byte)(unsafe.Pointer(buf)), len(data)), data)
	}
	*got = C.size_t(len(data))
	return 0
}

//export nembGoWriteTile
func nembGoWriteTile(ctx unsafe.Pointer, tile *C.NembTile, data *C.uint8_t,
	length C.size_t) (code C.int32_t) {
	s := streamOf(ctx)
	defer s.guard(ReasonWriteFailed, &code)
	store, ok := s.tiles.(TileStore)
	if !ok {
		return s.fail(ReasonWriteFailed, errors.New("the store cannot write tiles"))
	}
	var p []byte
	if length > 0 {
		p = unsafe.Slice((*byte)(unsafe.Pointer(data)), int(length))
	}
	if err := store.WriteTile(tileOf(tile), p); err != nil {
		return s.fail(ReasonWriteFailed, err)
	}
	return 0
}

//export nembGoEntry
func nembGoEntry(ctx unsafe.Pointer, index C.uint64_t, entry *C.uint8_t,
	length C.size_t) (code C.int32_t) {
	s := streamOf(ctx)
	defer s.guard(ReasonWriteFailed, &code)
	var p []byte
	if length > 0 {
		p = unsafe.Slice((*byte)(unsafe.Pointer(entry)), int(length))
	}
	if err := s.onEntry(uint64(index), p); err != nil {
		return s.fail(ReasonWriteFailed, err)
	}
	return 0
}
