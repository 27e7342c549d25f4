#!/usr/bin/env bash
# Builds the Debian package build/pelnoro_VERSION_ARCH.deb (VERSION is the
# project's version and the package's revision), installing what it needs.
#   PACKAGE_BUILD_DIR   build folder (default build/package)
#   PACKAGE_OUTPUT_DIR  where the .deb goes (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/steps.sh"
build=${PACKAGE_BUILD_DIR:-$root/build/package}
output=${PACKAGE_OUTPUT_DIR:-$root/build}

"$root/scripts/install-deps.sh" --package

# Debian's hardening and reproducibility flags, as its own packages get them.
flags() { (cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
steps_build package "Building pelnoro for the package" "$build" --target pelnoro --target pelnoro-map --target pelnoro_lv2 \
  -DCMAKE_BUILD_TYPE=Release -DPELNORO_BUILD_TESTS=OFF -DPELNORO_DEB_PACKAGE=ON \
  "-DCMAKE_C_FLAGS=$(flags CPPFLAGS) $(flags CFLAGS)" \
  "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" "-DCMAKE_MODULE_LINKER_FLAGS=$(flags LDFLAGS)"

pack() {
  rm -rf "$build/cpack"
  (cd "$build" && cpack --config CPackConfig.cmake)
  local debs=("$build"/cpack/pelnoro_*.deb)
  [[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || steps_fail "cpack made no single package: ${debs[*]}"
  mkdir -p "$output"
  mv -f "${debs[0]}" "$output/"
  echo "$output/$(basename "${debs[0]}")" >"$STEPS_NOTE"
}
steps_run package-deb "Packing the Debian package" pack
