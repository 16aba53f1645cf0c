// Listings of an opened identity for front ends, which show the trusted devices and the history
// without reading the log themselves. Both are CBOR items of the library's profile (every head in
// its shortest form):
//
//   devices = array(4) [ identity_id: bytes(32), head: bytes(32), entry_count: uint,
//                        array(n) of device ]
//   device  = array(4) [ device_id: bytes(32), public_key: bytes(1984), label: text,
//                        added: uint, the seq of the entry that made the device trusted ]
//             in ascending order of `added`
//
//   history = array(n) of array(5) [ seq: uint, event: uint (the entry's kind, 1 to 4),
//                                    device: bytes(32), label: text, signer: bytes(32) ]
//             where `device` is the device the entry creates, adds, removes or recovers onto
#pragma once

#include "nemb-base/bytes.h"
#include "nemb-identity/replay.h"

namespace nemb::identity {

// encode_devices returns the device listing of an opened identity: its id, its head, its number
// of entries and its trusted devices, each with the label of the entry that added it.
Bytes encode_devices(const OpenedIdentity& identity);

// encode_history returns one record per entry of an opened identity, in log order.
Bytes encode_history(const OpenedIdentity& identity);

}  // namespace nemb::identity
