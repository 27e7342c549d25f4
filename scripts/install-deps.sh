#!/usr/bin/env bash
# Installs the Debian packages that pelnoro needs, only those missing: always
# what builds and runs it, and with each option one more group.
#   install-deps.sh [--test] [--package] [--bench] [--web]
set -euo pipefail
source "$(dirname "$0")/lib/steps.sh"

# One line a group; "base" is always installed.
declare -A groups=(
  [base]="cmake g++ ninja-build pkg-config libsndfile1-dev libsdl2-dev libpulse-dev libasound2-dev libpng-dev libfreetype-dev fonts-dejavu-core lv2-dev"
  [test]="libgtest-dev libgmock-dev libbenchmark-dev tmux sox pulseaudio pulseaudio-utils libasound2-plugins clang-19 libclang-rt-19-dev valgrind procps python3 python3-mido python3-pil pngcheck tesseract-ocr chromium nodejs qemu-system-x86 busybox-static alsa-utils acl liblilv-dev lilv-utils sordi mda-lv2 jackd2 jalv ardour gdb"
  [package]="dpkg-dev file lintian pngcheck"
  # The benchmarks: the players pelnoro is timed against, and their tools.
  [bench]="libbenchmark-dev liblilv-dev mda-lv2 sox libsox-fmt-pulse pulseaudio pulseaudio-utils alsa-utils qemu-system-x86 busybox-static acl python3"
  # The browser page: WebAssembly from Debian's clang, and the screen's font.
  [web]="clang-19 lld-19 llvm-19 libc++-19-dev-wasm32 libclang-rt-19-dev-wasm32 wasi-libc python3 python3-fonttools fonts-dejavu-core"
)

packages=()
add_group() {
  local words
  read -r -a words <<<"${groups[$1]}"
  packages+=("${words[@]}")
}
add_group base
for option in "$@"; do
  group=${option#--}
  if [[ $option != --* || $group == base || -z ${groups[$group]+set} ]]; then
    known=$(printf '%s\n' "${!groups[@]}" | grep -vx base | sort | sed 's/^/--/' | paste -sd ' ')
    steps_fail "unknown option '$option' (known: $known)" || exit 2
  fi
  add_group "$group"
done
# The browser tests' driver comes from npm: a Node.js that brings no npm of
# its own (Debian's) needs Debian's npm beside it.
if [[ " ${packages[*]} " == *" nodejs "* ]] && ! command -v npm >/dev/null; then packages+=(npm); fi
steps_install_packages "${packages[@]}"
if [[ " ${packages[*]} " == *" nodejs "* ]]; then
  node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
  ((node_major >= 20)) || steps_fail "the browser tests need Node.js 20 or later, found" \
    "$(node --version 2>/dev/null || echo none) (NodeSource's nodejs package brings it)" || exit 1
fi
