use crate::{NembBuffer, NembDetail};
use core::ffi::c_char;

extern "C" {
    pub fn nemb_transparency_verify_inclusion(
        leaf_hash: *const u8,
        leaf_hash_len: usize,
        leaf_index: u64,
        tree_size: u64,
        proof: *const u8,
        proof_len: usize,
        root: *const u8,
        root_len: usize,
    ) -> i32;
    pub fn nemb_transparency_verify_inclusion_detailed(
        leaf_hash: *const u8,
        leaf_hash_len: usize,
        leaf_index: u64,
        tree_size: u64,
        proof: *const u8,
        proof_len: usize,
        root: *const u8,
        root_len: usize,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_transparency_verify_consistency(
        old_size: u64,
        new_size: u64,
        proof: *const u8,
        proof_len: usize,
        old_root: *const u8,
        old_root_len: usize,
        new_root: *const u8,
        new_root_len: usize,
    ) -> i32;
    pub fn nemb_transparency_verify_consistency_detailed(
        old_size: u64,
        new_size: u64,
        proof: *const u8,
        proof_len: usize,
        old_root: *const u8,
        old_root_len: usize,
        new_root: *const u8,
        new_root_len: usize,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_checkpoint_verify(
        text: *const u8,
        text_len: usize,
        key_name: *const c_char,
        public_key: *const u8,
        public_key_len: usize,
        out_tree_size: *mut u64,
        out_root: *mut NembBuffer,
    ) -> i32;
    pub fn nemb_checkpoint_verify_detailed(
        text: *const u8,
        text_len: usize,
        key_name: *const c_char,
        public_key: *const u8,
        public_key_len: usize,
        out_tree_size: *mut u64,
        out_root: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
    pub fn nemb_checkpoint_parse(
        text: *const u8,
        text_len: usize,
        out_origin: *mut NembBuffer,
        out_tree_size: *mut u64,
        out_root: *mut NembBuffer,
        out_detail: *mut NembDetail,
    ) -> i32;
}
