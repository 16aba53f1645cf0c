// Transparency logs: Merkle proofs and signed checkpoints.
#include "call.h"

namespace nemb_node {

void init_transparency(Napi::Env env, Napi::Object exports) {
  // transparency_verify_inclusion_detailed(leaf_hash, leaf_index, tree_size, proof, root)
  def(env, exports, "transparency_verify_inclusion_detailed",
      [](const Napi::CallbackInfo& info, Call& call) {
        const Bytes leaf = call.bytes(info[0]);
        const uint64_t index = call.u64(info[1]);
        const uint64_t size = call.u64(info[2]);
        const Bytes proof = call.bytes(info[3]);
        const Bytes root = call.bytes(info[4]);
        NembDetail* detail = call.detail();
        call.run([=] {
          return nemb_transparency_verify_inclusion_detailed(
              leaf.data, leaf.len, index, size, proof.data, proof.len, root.data, root.len, detail);
        });
      });
  // transparency_verify_consistency_detailed(old_size, new_size, proof, old_root, new_root)
  def(env, exports, "transparency_verify_consistency_detailed",
      [](const Napi::CallbackInfo& info, Call& call) {
        const uint64_t old_size = call.u64(info[0]);
        const uint64_t new_size = call.u64(info[1]);
        const Bytes proof = call.bytes(info[2]);
        const Bytes old_root = call.bytes(info[3]);
        const Bytes new_root = call.bytes(info[4]);
        NembDetail* detail = call.detail();
        call.run([=] {
          return nemb_transparency_verify_consistency_detailed(
              old_size, new_size, proof.data, proof.len, old_root.data, old_root.len, new_root.data,
              new_root.len, detail);
        });
      });
  // checkpoint_verify_detailed(text, key_name, public_key) gives {treeSize, root}.
  def(env, exports, "checkpoint_verify_detailed", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes text = call.bytes(info[0]);
    const char* key_name = call.text(info[1]);
    const Bytes public_key = call.bytes(info[2]);
    auto tree_size = std::make_shared<uint64_t>(0);
    Out* root = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_checkpoint_verify_detailed(text.data, text.len, key_name, public_key.data,
                                             public_key.len, tree_size.get(), &root->buffer,
                                             detail);
    });
    call.result([=](Napi::Env result_env) {
      Napi::Object result = Napi::Object::New(result_env);
      result.Set("treeSize", Napi::BigInt::New(result_env, *tree_size));
      result.Set("root", root->to_buffer(result_env));
      return result;
    });
  });
  // checkpoint_parse(text) gives {origin, treeSize, root}, as the text claims them.
  def(env, exports, "checkpoint_parse", [](const Napi::CallbackInfo& info, Call& call) {
    const Bytes text = call.bytes(info[0]);
    Out* origin = call.out();
    auto tree_size = std::make_shared<uint64_t>(0);
    Out* root = call.out();
    NembDetail* detail = call.detail();
    call.run([=] {
      return nemb_checkpoint_parse(text.data, text.len, &origin->buffer, tree_size.get(),
                                   &root->buffer, detail);
    });
    call.result([=](Napi::Env result_env) {
      Napi::Object result = Napi::Object::New(result_env);
      result.Set("origin", origin->to_string(result_env));
      result.Set("treeSize", Napi::BigInt::New(result_env, *tree_size));
      result.Set("root", root->to_buffer(result_env));
      return result;
    });
  });
}

}  // namespace nemb_node
