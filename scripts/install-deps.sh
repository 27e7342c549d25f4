#!/usr/bin/env bash
# Installs the Debian packages pelnoro needs: to build and run it, or (--test)
# also to run its tests. Only missing packages are installed.
set -euo pipefail

packages=(cmake g++ ninja-build pkg-config libsndfile1-dev libsdl2-dev libpulse-dev)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev tmux sox pulseaudio pulseaudio-utils
             clang libclang-rt-14-dev valgrind procps python3)
fi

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
