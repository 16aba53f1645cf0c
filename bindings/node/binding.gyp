# node-gyp's build of the addon. The library comes from pkg-config (an installed libnemb, the
# Debian package libnemb-dev included), or from the folders given as nemb_include and nemb_libdir
# (the project's own build tree, which CMake passes: `node-gyp rebuild -- -Dnemb_include=...`).
{
  "variables": {
    "nemb_include%": "",
    "nemb_libdir%": ""
  },
  "targets": [
    {
      "target_name": "nemb",
      "sources": [
        "src/call.cc",
        "src/frame.cc",
        "src/identity.cc",
        "src/keys.cc",
        "src/objects.cc",
        "src/signatures.cc",
        "src/streams.cc",
        "src/tlog.cc",
        "src/transparency.cc"
      ],
      "defines": ["NAPI_VERSION=8", "NAPI_CPP_EXCEPTIONS", "NODE_ADDON_API_DISABLE_DEPRECATED"],
      "cflags!": ["-fno-exceptions"],
      "cflags_cc!": ["-fno-exceptions", "-std=gnu++17"],
      "cflags_cc": [
        "-std=c++20", "-fexceptions", "-fstack-protector-strong",
        "-isystem", "<!(node -p \"require('path').resolve(require('node-addon-api').include_dir)\")",
        "-Wall", "-Wextra", "-Wpedantic", "-Wconversion", "-Wshadow", "-Werror"
      ],
      "ldflags": ["-Wl,-z,relro", "-Wl,-z,now", "-Wl,-z,noexecstack"],
      "conditions": [
        ["nemb_include == ''", {
          "cflags_cc": ["<!@(pkg-config --cflags nemb)"],
          "libraries": ["<!@(pkg-config --libs nemb)"]
        }, {
          "cflags_cc": ["-I<(nemb_include)"],
          "libraries": ["-L<(nemb_libdir)", "-lnemb", "-Wl,-rpath,<(nemb_libdir)"]
        }]
      ]
    }
  ]
}
