#!/usr/bin/env bash
# Installs the Debian packages pelnoro needs: to build and run it, or (--test)
# also to run its tests. Only missing packages are installed.
set -euo pipefail

packages=(cmake g++ ninja-build pkg-config libsndfile1-dev libsdl2-dev)
# The browser page: WebAssembly from Debian's clang, and the screen's font.
web=(cmake ninja-build clang-19 lld-19 libc++-19-dev-wasm32 libclang-rt-19-dev-wasm32 wasi-libc
     python3 python3-fonttools fonts-dejavu-core)
for group in "$@"; do
  case $group in
    --test)
      packages+=(libgtest-dev libgmock-dev libbenchmark-dev tmux sox pulseaudio pulseaudio-utils
                 libclang-rt-19-dev valgrind procps python3 "${web[@]}" chromium nodejs) ;;
    --web) packages=("${web[@]}") ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
