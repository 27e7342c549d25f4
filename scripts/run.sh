#!/usr/bin/env bash
# Installs what is missing, builds pelnoro, and runs it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELNORO_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target pelnoro >/dev/null
exec "$root/build/release/pelnoro" "$@"
