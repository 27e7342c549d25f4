#!/usr/bin/env bash
# Installs what is missing, builds pelnoro, and runs it with the given
# arguments. Says one line a step on standard error, and nothing at all when
# everything is installed and built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/steps.sh"
"$root/scripts/install-deps.sh"
steps_build release "Building pelnoro" "$root/build/release" --target pelnoro \
  -DCMAKE_BUILD_TYPE=Release -DPELNORO_BUILD_TESTS=OFF
exec "$root/build/release/pelnoro" "$@"
