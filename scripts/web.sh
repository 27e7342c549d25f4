#!/usr/bin/env bash
# Builds the browser page into build/web/ (installing what is missing) and
# serves it at http://127.0.0.1:PORT/ until interrupted. One line a step on
# standard error; the tools' output is kept under build/logs/.
#   web.sh [--port PORT] [--build]   --build only builds
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/steps.sh"
port=8000
serve=yes
while [[ $# -gt 0 ]]; do
  case $1 in
    --port)
      [[ ${2:-} =~ ^[0-9]+$ ]] || { steps_fail "--port needs a port number"; exit 2; }
      port=$2
      shift 2 ;;
    --build) serve=no; shift ;;
    *) steps_fail "usage: scripts/web.sh [--port PORT] [--build]"; exit 2 ;;
  esac
done

"$root/scripts/install-deps.sh" --web
steps_build wasm "Building the page" "$root/build/wasm" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/wasm32-wasi.cmake" -DPELNORO_PAGE_DIR="$root/build/web"
[[ $serve == yes ]] || exit 0

# The server's own lines, one per request, go to its log.
log=$STEPS_LOG_DIR/web-server.log
echo "Serving the page at http://127.0.0.1:$port/ (Ctrl-C ends)" >&2
status=0
/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$root/build/web" "$port" >"$log" 2>&1 ||
  status=$?
# Ctrl-C ends the server with 130 (or its KeyboardInterrupt with 1, having
# logged it): the normal end.
if [[ $status -ne 0 && $status -ne 130 ]] && ! grep -q KeyboardInterrupt "$log"; then
  tail -n 5 "$log" >&2
  steps_fail "the page could not be served on port $port (exit code $status); see $log"
  exit "$status"
fi
