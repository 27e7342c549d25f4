#!/usr/bin/env bash
# Builds the browser page into build/web/ (installing what is missing) and
# serves it at http://127.0.0.1:PORT/ until interrupted.
#   web.sh [--port PORT] [--build]   --build only builds
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
port=8000
serve=yes
while [[ $# -gt 0 ]]; do
  case $1 in
    --port) port=${2:?--port needs a number}; shift 2 ;;
    --build) serve=no; shift ;;
    *) echo "usage: scripts/web.sh [--port PORT] [--build]" >&2; exit 2 ;;
  esac
done

"$root/scripts/install-deps.sh" --web
log=$root/build/logs/web.log
mkdir -p "$(dirname "$log")"
if ! { cmake -S "$root" -B "$root/build/wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DCMAKE_TOOLCHAIN_FILE="$root/cmake/wasm32-wasi.cmake" -DPELNORO_PAGE_DIR="$root/build/web" &&
       cmake --build "$root/build/wasm"; } >"$log" 2>&1; then
  status=$?
  tail -n 30 "$log" >&2
  echo "web.sh: building the page failed (exit code $status); the whole output is in $log" >&2
  exit "$status"
fi
[[ $serve == yes ]] || exit 0
echo "Serving the page at http://127.0.0.1:$port/ (Ctrl-C ends)"
# The server's own lines, one per request, go to its log.
serve_log=$root/build/logs/web-server.log
status=0
/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$root/build/web" "$port" \
  >"$serve_log" 2>&1 || status=$?
if [[ $status -ne 0 && $status -ne 130 ]]; then
  tail -n 5 "$serve_log" >&2
  echo "web.sh: the page could not be served on port $port (exit code $status); see $serve_log" >&2
  exit "$status"
fi
