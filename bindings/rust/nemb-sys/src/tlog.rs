use crate::{NembBuffer, NembDetail, NembSigningIdentity};
use core::ffi::{c_char, c_void};

/// One tile of hashes or entry bundle of a log.
#[repr(C)]
#[derive(Debug, Default, Clone, Copy, PartialEq, Eq)]
pub struct NembTile {
    pub kind: u32,
    pub level: u32,
    pub index: u64,
    pub width: u32,
}

/// The state of an identity that an identity head entry records.
#[repr(C)]
#[derive(Debug, Default, Clone, Copy, PartialEq, Eq)]
pub struct NembIdentityHead {
    pub identity_id: [u8; 32],
    pub log_head: [u8; 32],
    pub epoch_head: [u8; 32],
    pub epoch_count: u64,
}

/// Reads the stored tile whole into `buf` (at most `capacity` bytes) and sets `*got`.
pub type NembTileReadCallback = Option<
    unsafe extern "C" fn(
        ctx: *mut c_void,
        tile: *const NembTile,
        buf: *mut u8,
        capacity: usize,
        got: *mut usize,
    ) -> i32,
>;
/// Stores all `len` bytes at `data` as the tile.
pub type NembTileWriteCallback = Option<
    unsafe extern "C" fn(
        ctx: *mut c_void,
        tile: *const NembTile,
        data: *const u8,
        len: usize,
    ) -> i32,
>;
/// Takes the log's entry at `index`.
pub type NembEntryCallback = Option<
    unsafe extern "C" fn(ctx: *mut c_void, index: u64, entry: *const u8, entry_len: usize) -> i32,
>;

extern "C" {
    pub fn nemb_tlog_tile_path(
        tile: *const NembTile,
        out_path: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_tlog_leaf_hash(
        entry: *const u8,
        entry_len: usize,
        out_hash: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_tlog_append(
        tree_size: u64,
        root: *const u8,
        root_len: usize,
        entries: *const *const u8,
        entry_lens: *const usize,
        entry_count: usize,
        read: NembTileReadCallback,
        write: NembTileWriteCallback,
        store_ctx: *mut c_void,
        out_root: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_tlog_root(
        tree_size: u64,
        size: u64,
        read: NembTileReadCallback,
        store_ctx: *mut c_void,
        out_root: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_tlog_prove_inclusion(
        tree_size: u64,
        index: u64,
        size: u64,
        read: NembTileReadCallback,
        store_ctx: *mut c_void,
        out_proof: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_tlog_prove_consistency(
        tree_size: u64,
        old_size: u64,
        new_size: u64,
        read: NembTileReadCallback,
        store_ctx: *mut c_void,
        out_proof: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_tlog_check(
        tree_size: u64,
        root: *const u8,
        root_len: usize,
        read: NembTileReadCallback,
        store_ctx: *mut c_void,
        on_entry: NembEntryCallback,
        entry_ctx: *mut c_void,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_checkpoint_sign(
        origin: *const c_char,
        tree_size: u64,
        root: *const u8,
        root_len: usize,
        log_identity: *const NembSigningIdentity,
        flags: u32,
        out_text: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_checkpoint_verifier_key(
        origin: *const c_char,
        log_identity: *const NembSigningIdentity,
        key_type: u32,
        out_text: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_checkpoint_verifier_key_parse(
        text: *const c_char,
        out_name: *mut NembBuffer,
        out_key_type: *mut u32,
        out_public_key: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_tlog_proof_make(
        checkpoint: *const u8,
        checkpoint_len: usize,
        origin: *const c_char,
        public_key: *const u8,
        public_key_len: usize,
        index: u64,
        extra: *const u8,
        extra_len: usize,
        read: NembTileReadCallback,
        store_ctx: *mut c_void,
        out_proof: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_tlog_proof_verify(
        proof: *const u8,
        proof_len: usize,
        entry: *const u8,
        entry_len: usize,
        origin: *const c_char,
        public_key: *const u8,
        public_key_len: usize,
        out_index: *mut u64,
        out_tree_size: *mut u64,
        out_extra: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_tlog_identity_head_encode(
        head: *const NembIdentityHead,
        out_entry: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_tlog_identity_head_decode(
        entry: *const u8,
        entry_len: usize,
        out_head: *mut NembIdentityHead,
        out_detail: *mut NembDetail,
    ) -> i32;
}
