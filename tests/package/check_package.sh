#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh and checks it as a user
# would meet it: lintian finds no error and no warning; its files, modes and
# owners are those of expected-files.txt; its version is the project's, in the
# control file, the Debian changelog and the manual page alike; it depends on
# exactly the packages of the shared libraries the programs link, of the
# sound file library it opens at run time, of zlib (under libpng) and of
# the map's typeface, and declares every other library
# it opens at run time (sound server, ALSA, SDL2) at least as suggested; its binary
# is stripped. Then it is installed into a scratch root with dpkg --root (not
# into this machine), where the installed program must play what the built
# one plays (same trace, same standard output and error, same exit code), and
# purged again, which must leave no file behind. Installs the packages the
# package build needs when they are missing, like scripts/package.sh.
# The package is built where scripts/package.sh builds it, so a second suite
# finds it built.
#   check_package.sh SOURCE_DIR BUILT_BINARY PROJECT_VERSION DEB_RELEASE WORK_DIR
set -u
source_dir=$(realpath "$1")
built=$(realpath "$2")
version=$3
release=$4
work=$5
here=$(dirname "$(realpath "$0")")

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
export STEPS_LOG_DIR=$work/logs
if ! PACKAGE_OUTPUT_DIR=$work "$source_dir/scripts/package.sh"; then
  echo "FAIL: scripts/package.sh failed"
  exit 1
fi
arch=$(dpkg --print-architecture)
debs=("$work"/pelnoro_*.deb)
deb=$work/pelnoro_${version}-${release}_${arch}.deb
[[ ${#debs[@]} == 1 && ${debs[0]} == "$deb" ]] ||
  { echo "FAIL: expected only $(basename "$deb"), found: ${debs[*]##*/}"; exit 1; }

lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 || fail "lintian failed"
grep -qE '^[EW]: ' "$work/lintian.txt" && fail "lintian reports errors or warnings"
if grep -v '^running with root privileges' "$work/lintian.txt" | grep -q .; then
  echo "lintian:"
  grep -v '^running with root privileges' "$work/lintian.txt"
else
  echo "lintian: nothing to report"
fi

# The file table: mode, owner and path of every entry, in the archive's order.
dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' >"$work/files.txt"
diff -u "$here/expected-files.txt" "$work/files.txt" || fail "the package's files differ from expected-files.txt"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == pelnoro ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version-$release" ]] || fail "Version: $(field Version), expected $version-$release"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ $(field Section) == sound && $(field Priority) == optional ]] ||
  fail "Section/Priority: $(field Section)/$(field Priority)"

dpkg-deb -x "$deb" "$work/unpacked"
binary=$work/unpacked/usr/bin/pelnoro
changelog_head=$(gzip -dc "$work/unpacked/usr/share/doc/pelnoro/changelog.Debian.gz" | head -n 1)
[[ $changelog_head == "pelnoro ($version-$release) "* ]] || fail "changelog begins: $changelog_head"
man_head=$(gzip -dc "$work/unpacked/usr/share/man/man1/pelnoro.1.gz" | grep -m1 '^\.TH')
[[ $man_head == *"\"pelnoro $version\""* ]] || fail "manual page header: $man_head"
readelf -S "$binary" | grep -qE '\.(symtab|debug_)' && fail "the binary is not stripped"

# The package that holds a library, by the path the loader gives for it.
package_of() {
  local path=$1 candidate
  # The package database knows a library by the path its package ships,
  # which on a merged /usr may lack the /usr the loader reports.
  for candidate in "$path" "${path#/usr}" "/usr$path"; do
    dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1 | grep . && return
  done
  return 1
}
# Depends: one entry per package that holds a library a binary links, the
# sound file library, which the file outputs open at run time, zlib, which
# libpng's compression is (named on its own, as the picture's format), and
# the font file pelnoro-map draws its legend in.
map_binary=$work/unpacked/usr/bin/pelnoro-map
linked_packages() {
  local program library path
  for program in "$binary" "$map_binary"; do
    objdump -p "$program" | awk '$1 == "NEEDED" {print $2}' | while read -r library; do
      path=$(ldd "$program" | awk -v lib="$library" '$1 == lib && $2 == "=>" {print $3; exit}')
      [[ -n $path ]] || { echo "unresolved:$library"; continue; }
      package_of "$path" || echo "unowned:$library"
    done
  done
}
picture_packages() {
  local path font
  path=$(ldd "$map_binary" | awk '$1 == "libz.so.1" && $2 == "=>" {print $3; exit}')
  [[ -n $path ]] && package_of "$path" || echo "unresolved:libz.so.1"
  font=$(strings -a "$map_binary" | grep -m1 -oE '^/usr/share/fonts/.*\.ttf$')
  [[ -n $font ]] && package_of "$font" || echo "unowned:the legend's font ${font:-(none named)}"
}
# The libraries the binary opens at run time, named in it by their sonames
# (with those it links, which Depends holds already).
loaded_library_packages() {
  local library path
  # The linker may merge a name into the tail of another string.
  strings -a "$binary" | grep -oE 'lib[A-Za-z0-9_+]+(-[0-9.]+)?\.so\.[0-9]+' | sort -u |
    while read -r library; do
      path=$(ldconfig -p | awk -v lib="$library" '$1 == lib && $NF ~ /^\// {print $NF; exit}')
      [[ -n $path ]] || { echo "unresolved:$library"; continue; }
      echo "$library $(package_of "$path" || echo "unowned:$library")"
    done
}
entries() { field "$1" | tr ',' '\n' | sed -E 's/^ *//; s/ .*//' | grep . | sort -u; }
loaded=$(loaded_library_packages)
sndfile_package=$(awk '$1 == "libsndfile.so.1" {print $2}' <<<"$loaded")
[[ -n $sndfile_package ]] || fail "the binary does not name libsndfile.so.1, which writes its files"
depends=$(entries Depends)
needed=$( (linked_packages; picture_packages; echo "$sndfile_package") | grep . | sort -u)
[[ $depends == "$needed" ]] ||
  fail "Depends names $(echo $depends), the libraries and font it needs come from $(echo $needed)"
# Every other library opened at run time is at least recommended or
# suggested, so that a user sees what the outputs can use.
declared=$( (entries Depends; entries Recommends; entries Suggests) | sort -u)
while read -r library package; do
  grep -qxF "$package" <<<"$declared" ||
    fail "$library (from $package) is opened at run time but not declared"
done <<<"$loaded"
# The sound server's client and ALSA's library are what most machines play
# through: recommended, so that they come with the package.
recommends=$(entries Recommends)
for library in libpulse.so.0 libasound.so.2; do
  package=$(awk -v lib="$library" '$1 == lib {print $2}' <<<"$loaded")
  [[ -n $package ]] && grep -qxF "$package" <<<"$recommends" ||
    fail "$library is not named in the binary or its package ${package:-?} is not recommended"
done

# A scratch root with an empty package database of its own.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# Everything but dpkg's own database, which keeps its locks and backups.
files_outside_database() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort); }
before=$(files_outside_database)
# The libraries and the font come from this machine, so their packages are not in the
# scratch database.
if ! dpkg --root="$root" --force-depends --force-not-root -i "$deb" >"$work/dpkg-install.txt" 2>&1; then
  cat "$work/dpkg-install.txt"
  echo "FAIL: dpkg --root could not install the package"
  exit 1
fi
installed=$root/usr/bin/pelnoro
[[ -x $installed ]] || fail "no $installed after the install"
"$root/usr/bin/pelnoro-map" --size 4 -o "$work/map.png" a,b,-2,2,-2,2 1 -1.1 1 1 1 6 100 9.42477 0 ||
  fail "the installed pelnoro-map did not draw a map"
pngcheck -q "$work/map.png" >/dev/null || fail "the installed pelnoro-map's picture is not a valid PNG"
listed=$(dpkg --root="$root" -L pelnoro | sort)
[[ $listed == *"/usr/lib/udev/rules.d/70-pelnoro-pcspkr.rules"* ]] || fail "dpkg -L lacks the udev rule"

# run_both NAME EXPECTED_RC ARGS...: the installed and the built program, with
# no terminal, each writing its own trace.
run_both() {
  local name=$1 expected=$2
  shift 2
  local which rc
  for which in installed built; do
    local program=$installed
    [[ $which == built ]] && program=$built
    rc=0
    PELNORO_AUDIO=trace:$work/$name.$which.trace timeout 60 setsid -w "$program" "$@" \
      </dev/null >"$work/$name.$which.out" 2>"$work/$name.$which.err" || rc=$?
    echo "$rc" >"$work/$name.$which.rc"
  done
  local part
  for part in rc out err trace; do
    cmp -s "$work/$name.installed.$part" "$work/$name.built.$part" ||
      fail "$name: the installed and the built program differ in $part"
  done
  [[ $(cat "$work/$name.built.rc") == "$expected" ]] ||
    fail "$name: exit code $(cat "$work/$name.built.rc"), expected $expected"
}
run_both banner 0 1 -1.1 1 1 1 6 100 9.42477 0
[[ $(tail -n 1 "$work/banner.installed.trace") == "15150 off" ]] ||
  fail "banner: the installed program's trace ends: $(tail -n 1 "$work/banner.installed.trace")"
run_both arctangent 0 1 -1.1 1 1 1 6 100 9.42477 1
run_both bad-arguments 0 abc 0 1 0 0 1 30 1.5 '$10'
run_both division-by-zero 200 0 0 1 0 0 5 3 0.000001 0
run_both overflow 205 0 0 1e30 0 0 1 10 1e38 0

if ! dpkg --root="$root" --force-not-root --purge pelnoro >"$work/dpkg-purge.txt" 2>&1; then
  cat "$work/dpkg-purge.txt"
  fail "dpkg --root could not purge the package"
fi
after=$(files_outside_database)
[[ $before == "$after" ]] || fail "the purge left behind: $(comm -13 <(echo "$before") <(echo "$after") | tr '\n' ' ')"
leftovers=$(find "$root/var/lib/dpkg/info" -name 'pelnoro*')
[[ -z $leftovers ]] || fail "the purge left dpkg's records: $leftovers"

if ((failures)); then
  echo "package: $failures checks failed"
  exit 1
fi
rm -rf "$work"
echo "package: $(basename "$deb") is clean, installs, plays like the built program and purges"
