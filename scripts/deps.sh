#!/usr/bin/env bash
# Installs the build dependencies that are missing, with apt-get (Debian 12). Idempotent: when
# everything is present it changes nothing. Sourced by test.sh and demo.sh.
# nodejs must come with npm and its headers in /usr/include/node (the NodeSource package has both;
# with Debian's own nodejs add the packages npm and libnode-dev); the Node.js binding's node-gyp
# and node-addon-api come from the npm registry at build time, at the versions
# bindings/node/package-lock.json pins.
set -euo pipefail

nemb_packages=(
  cmake g++ gcc make pkg-config git
  libssl-dev libsodium-dev libargon2-dev libutf8proc-dev libcurl4-openssl-dev
  libgtest-dev libbenchmark-dev
  valgrind clang clang-format clang-tidy libclang-rt-14-dev shellcheck openssl
  python3-pytest doxygen golang-go
  nodejs python3-setuptools python3-wheel python3-pip
  build-essential debhelper dh-python lintian
)

nemb_install_deps() {
  local missing=()
  local p
  for p in "${nemb_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}
