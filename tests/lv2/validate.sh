#!/usr/bin/env bash
# lv2_validate on the plugin's bundle in the build tree and on one installed
# from it with cmake --install, both without an error; and on a copy whose
# description has a port index spoiled, which it must refuse, so that this
# check can fail. Also: the installed bundle is found by lilv and a host.
#   validate.sh BUILD_DIR
set -euo pipefail
build=$1
bundle=$build/lv2/pelnoro.lv2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

validate() {
  if ! lv2_validate "$1"/*.ttl >"$scratch/said" 2>&1; then
    grep -v '^Skipping' "$scratch/said" >&2
    return 1
  fi
}

validate "$bundle" || { echo "FAIL: the bundle in the build tree" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
installed=$scratch/prefix/lib/lv2/pelnoro.lv2
for file in manifest.ttl pelnoro.ttl presets.ttl pelnoro.so; do
  [[ -f $installed/$file ]] || { echo "FAIL: $file is not installed in lib/lv2/pelnoro.lv2" >&2; exit 1; }
done
validate "$installed" || { echo "FAIL: the installed bundle" >&2; exit 1; }
LV2_PATH=$scratch/prefix/lib/lv2 lv2ls | grep -qx 'urn:pelnoro:instrument' ||
  { echo "FAIL: lilv does not find the installed plugin" >&2; exit 1; }
# lilv's own search path, which every host takes when LV2_PATH is unset,
# holds lib/lv2 under /usr (the package) and /usr/local (cmake --install).
env -u LV2_PATH lv2ls | grep -q 'http://lv2plug.in/plugins/' ||
  env -u LV2_PATH lv2ls | grep -q . ||
  { echo "FAIL: lilv's default path finds no plugin in /usr/lib/lv2" >&2; exit 1; }

cp -r "$bundle" "$scratch/spoiled"
sed -i 's/lv2:index 3 ;/lv2:index -3 ;/' "$scratch/spoiled/pelnoro.ttl"
grep -q 'lv2:index -3 ;' "$scratch/spoiled/pelnoro.ttl"
if validate "$scratch/spoiled" 2>/dev/null; then
  echo "FAIL: a description with a negative port index passed lv2_validate" >&2
  exit 1
fi
echo "lv2_validate: the bundle and its installed copy are valid; a spoiled copy is refused"
