#!/usr/bin/env bash
# A virtual PC for tests that need real drivers: Debian's own kernel under
# qemu-system-x86 (TCG), a busybox initramfs, and a recording of what the
# guest's drivers send to the emulated PC speaker or HDA sound card.
#
#   vm.sh fetch CACHE
#       Downloads (apt-get download) and unpacks Debian's kernel and udev
#       into CACHE and builds the guest's base image there; does nothing
#       when it is already there, so a second run starts at once.
#   vm.sh run CACHE OUT [OPTION]... [--] COMMAND [ARG]...
#       Boots the guest, runs COMMAND (found on the guest's PATH, or a path
#       given with --add) on its console, powers off. Results in OUT:
#         exit-code  COMMAND's exit status         stdout, stderr  its streams
#         screen     what it wrote to the console (its terminal), raw bytes
#         sound.wav  the recording (with --speaker or --card), 16-bit mono;
#                    the emulator writes it only while a device plays: from
#                    the speaker's first tone on, or the card's stream start
#         files/     whatever COMMAND left in its working folder, /out
#         console    the whole console, boot included; vm-log the guest's
#                    timeline (uptime in s at boot, start and end of COMMAND)
#       vm.sh's own exit status is 0 when the guest ran COMMAND to its end.
#     --add PATH[=GUEST]  copy PATH into the guest (to GUEST, or to the same
#                    path); a program brings the libraries it links
#     --env NAME=VALUE    COMMAND's environment (PATH, HOME, TERM=linux are set)
#     --speaker      record the PC speaker (pcspkr and evdev loaded)
#     --card         an HDA sound card, recorded; --no-driver leaves
#                    snd-hda-intel unloaded, so the guest sees no card
#     --rate HZ      the recording's sample rate (48000)
#     --udev         run Debian's udevd (with packaging/'s rule) and settle
#     --user         run COMMAND as the unprivileged user "player" (uid 1000,
#                    group audio); --grant-speaker gives it an ACL on the
#                    speaker's event device, as a seat's login would
#     --setup SHELL  guest shell run as root before COMMAND; --after SHELL after it
#     --interrupt-after S  type Ctrl-C on the console S seconds of the guest's
#                    time after COMMAND starts (the guest signals the moment
#                    and keeps its processor busy for a second of its time
#                    while the host types, so the key comes within it)
#     --host-clock   the guest's clock follows the host's (see below)
#     --smp N        guest processors (1)   --timeout S  whole boot (120)
#     --cpu MODEL    qemu's processor model (its default: qemu64, which has no
#                    RDRAND, so the kernel's random pool starts unseeded)
#
# The guest's clock counts its instructions, one a nanosecond, and skips
# ahead over the time its processor idles: the emulator's timers and the
# recordings, which take a sample per 1/RATE s of that clock, then follow the
# guest alone. With the host's clock instead, a host busy with other work
# holds the emulator back now and then, and the guest and its recording see
# a jump in time that no real machine has (a tone heard 15 ms late). The same
# run gives the same recording, sample for sample, however loaded the host.
# The price is a slower boot (qemu counts every instruction, on one thread).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
die() {
  echo "vm.sh: $*" >&2
  exit 2
}

# The libraries of ELF files, resolved by the host's loader.
libraries_of() {
  { ldd "$@" 2>/dev/null || true; } | awk '/=> \// { print $3 } /^\t\/[^ ]+ \(/ { print $1 }' | sort -u
}

# Copies PATH to STAGE/GUEST with its symlink chain resolved to a file.
stage_file() {
  local stage=$1 path=$2 guest=${3:-$2}
  mkdir -p "$stage/$(dirname "$guest")"
  cp -L "$path" "$stage/$guest"
}

# Lists STAGE as a newc cpio archive, owned by root.
pack() {
  (cd "$1" && find . -mindepth 1 | busybox cpio -o -H newc -R 0:0 2>/dev/null)
}

# apt-get download into DIR; on a fresh machine whose package lists were
# never read, root reads them once and tries again.
download() {
  local dir=$1
  shift
  (cd "$dir" && apt-get download -q "$@" >/dev/null 2>&1) && return 0
  ((EUID == 0)) && apt-get update -q >/dev/null 2>&1 &&
    (cd "$dir" && apt-get download -q "$@" >/dev/null 2>&1) && return 0
  die "apt-get download $* failed"
}

# Opened at run time by pelnoro, so ldd does not list them: what its package
# depends on, recommends and suggests (the sound file library, the
# PulseAudio client, ALSA's library, SDL2), as an install of it has them.
dlopened=(/usr/lib/x86_64-linux-gnu/libsndfile.so.1 /usr/lib/x86_64-linux-gnu/libpulse.so.0
  /usr/lib/x86_64-linux-gnu/libasound.so.2 /usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0)

fetch() {
  local cache=$1
  mkdir -p "$cache"
  # One fetch at a time: the suites of two build trees share the cache.
  exec {lock}>"$cache/.lock"
  flock "$lock"
  # The base image is remade when anything it is made of changed.
  local source fresh=1
  for source in "$here/init" "$here/vm.sh" "$root/packaging/70-pelnoro-pcspkr.rules" \
    "$(command -v busybox)" "${dlopened[@]}"; do
    [[ -f $cache/base.cpio && $cache/base.cpio -nt $source ]] || fresh=''
  done
  [[ -n $fresh ]] && return 0
  mkdir -p "$cache/debs"
  if [[ ! -d $cache/kernel/boot ]]; then
    download "$cache/debs" linux-image-amd64 udev
    local image
    image=$(dpkg-deb -f "$cache"/debs/linux-image-amd64_*.deb Depends | grep -o 'linux-image-[^ ,|]*' | head -n1)
    download "$cache/debs" "$image"
    rm -rf "$cache/kernel.tmp" "$cache/udev"
    dpkg -x "$cache"/debs/"$image"_*.deb "$cache/kernel.tmp"
    dpkg -x "$cache"/debs/udev_*.deb "$cache/udev"
    busybox depmod -b "$cache/kernel.tmp" "$(ls "$cache/kernel.tmp/lib/modules")"
    mv "$cache/kernel.tmp" "$cache/kernel"
  fi
  local stage=$cache/base.stage version moddir
  rm -rf "$stage"
  mkdir -p "$stage"/{bin,sbin,etc,proc,sys,dev,vm,usr/share,lib/udev/rules.d}
  cp "$(command -v busybox)" "$stage/bin/busybox"
  ln -s busybox "$stage/bin/sh"
  ln -s ../bin/busybox "$stage/sbin/modprobe"
  install -m 755 "$here/init" "$stage/init"

  # The modules the tests load, and those they need.
  version=$(ls "$cache/kernel/lib/modules")
  moddir=$cache/kernel/lib/modules/$version
  mkdir -p "$stage/lib/modules/$version"
  local wanted='kernel/drivers/input/misc/pcspkr.ko|kernel/drivers/input/evdev.ko|kernel/sound/pci/hda/snd-hda-intel.ko|kernel/sound/pci/hda/snd-hda-codec-generic.ko'
  grep -E "^($wanted):" "$moddir/modules.dep" >"$stage/lib/modules/$version/modules.dep"
  tr ' :' '\n\n' <"$stage/lib/modules/$version/modules.dep" | sed '/^$/d' | sort -u |
    while read -r module; do stage_file "$stage/lib/modules/$version" "$moddir/$module" "$module"; done
  # Their dependencies need lines of their own for modprobe.
  (cd "$stage/lib/modules/$version" && find kernel -name '*.ko') | while read -r module; do
    grep -q "^$module:" "$stage/lib/modules/$version/modules.dep" ||
      grep "^$module:" "$moddir/modules.dep" >>"$stage/lib/modules/$version/modules.dep"
  done

  # udevd and the rules a Debian system has, with the package's own.
  cp "$cache/udev/bin/udevadm" "$stage/bin/udevadm"
  mkdir -p "$stage/lib/systemd"
  ln -s /bin/udevadm "$stage/lib/systemd/systemd-udevd"
  cp -a "$cache/udev/lib/udev/." "$stage/lib/udev/"
  cp "$root/packaging/70-pelnoro-pcspkr.rules" "$stage/lib/udev/rules.d/"
  libraries_of "$stage/bin/udevadm" | while read -r lib; do stage_file "$stage" "$lib"; done

  # ALSA as an install without a sound server has it: alsa-lib, its
  # configuration (no plugins), alsactl and aplay; pelnoro's run-time
  # libraries.
  cp -a /usr/share/alsa "$stage/usr/share/"
  local tool
  for tool in /usr/sbin/alsactl /usr/bin/aplay /usr/bin/amixer /usr/bin/setfacl /usr/bin/getfacl; do
    stage_file "$stage" "$tool"
  done
  for lib in "${dlopened[@]}"; do stage_file "$stage" "$lib"; done
  # The C++ runtime, which every Debian install has (apt links it), so that
  # it is in the loader's cache as it is there.
  for lib in /lib/x86_64-linux-gnu/libstdc++.so.6 /lib/x86_64-linux-gnu/libgcc_s.so.1; do
    stage_file "$stage" "$lib"
  done
  # The client configuration that comes with libpulse (comments only).
  [[ -f /etc/pulse/client.conf ]] && stage_file "$stage" /etc/pulse/client.conf
  libraries_of "${dlopened[@]}" "$stage"/usr/sbin/* "$stage"/usr/bin/* |
    while read -r lib; do stage_file "$stage" "$lib"; done
  # The loader's cache, as every install has it: without it each library
  # opened is looked for in a dozen folders first. Made in a chroot, so by
  # root only; elsewhere the guest finds its libraries the slow way.
  if ((EUID == 0)); then
    printf '/lib/x86_64-linux-gnu\n/usr/lib/x86_64-linux-gnu\n' >"$stage/etc/ld.so.conf"
    ldconfig -r "$stage"
  fi
  printf 'root:x:0:0:root:/root:/bin/sh\nplayer:x:1000:1000:player:/out:/bin/sh\n' >"$stage/etc/passwd"
  # Debian's dmix configuration refuses to open without an audio group.
  printf 'root:x:0:\naudio:x:29:player\ninput:x:101:\nplayer:x:1000:\n' >"$stage/etc/group"
  pack "$stage" >"$cache/base.cpio.tmp"
  cp "$cache/kernel/boot/vmlinuz-$version" "$cache/vmlinuz"
  mv "$cache/base.cpio.tmp" "$cache/base.cpio"
  rm -rf "$stage"
}

quote() {
  local s=${1//\'/\'\\\'\'}
  printf "'%s'" "$s"
}

run() {
  local cache=$1 out=$2
  shift 2
  [[ -f $cache/base.cpio && -f $cache/vmlinuz ]] || die "no guest image in $cache (run: vm.sh fetch $cache)"
  local adds=() envs=() speaker='' card='' driver=1 udev='' user='' grant='' setup='' after=''
  local interrupt='' smp=1 timeout=120 rate=48000 cpu=() clock=(-icount "shift=0,sleep=off")
  while (($#)); do
    case $1 in
      --add) adds+=("$2"); shift 2 ;;
      --env) envs+=("$2"); shift 2 ;;
      --speaker) speaker=1; shift ;;
      --card) card=1; shift ;;
      --no-driver) driver=''; shift ;;
      --rate) rate=$2; shift 2 ;;
      --udev) udev=1; shift ;;
      --user) user=player; shift ;;
      --grant-speaker) grant=1; shift ;;
      --setup) setup=$2; shift 2 ;;
      --after) after=$2; shift 2 ;;
      --interrupt-after) interrupt=$2; shift 2 ;;
      --smp) smp=$2; shift 2 ;;
      --host-clock) clock=(); shift ;;
      --cpu) cpu=(-cpu "$2"); shift 2 ;;
      --timeout) timeout=$2; shift 2 ;;
      --) shift; break ;;
      -*) die "unknown option $1" ;;
      *) break ;;
    esac
  done
  (($#)) || die "no command"
  rm -rf "$out"
  mkdir -p "$out/files"
  out=$(cd "$out" && pwd)
  local stage=$out/.stage
  mkdir -p "$stage/vm"

  local add path guest
  for add in "${adds[@]}"; do
    path=${add%%=*}
    guest=${add#*=}
    [[ $add == *=* ]] || guest=$path
    [[ -e $path ]] || die "no such file: $path"
    stage_file "$stage" "$path" "$guest"
    libraries_of "$path" | while read -r lib; do stage_file "$stage" "$lib"; done
  done

  local modules=''
  [[ -n $speaker ]] && modules+=' evdev pcspkr'
  [[ -n $card && -n $driver ]] && modules+=' snd-hda-codec-generic snd-hda-intel'
  [[ -n $grant ]] && setup="for d in /dev/input/by-path/*-event-spkr; do setfacl -m u:player:rw \$(readlink -f \$d); done; $setup"
  {
    echo "VM_MODULES=$(quote "$modules")"
    echo "VM_UDEV=$udev"
    echo "VM_UID=$([[ -n $user ]] && echo 1000 || echo 0)"
    echo "VM_SETUP=$(quote "$setup")"
    echo "VM_AFTER=$(quote "$after")"
    echo "VM_INTERRUPT=$(quote "$interrupt")"
  } >"$stage/vm/config"
  {
    printf 'exec env -i PATH=/bin:/sbin:/usr/bin:/usr/sbin HOME=/out TERM=linux'
    local e
    for e in "${envs[@]}"; do printf ' %s' "$(quote "$e")"; done
    for e in "$@"; do printf ' %s' "$(quote "$e")"; done
    echo
  } >"$stage/vm/command"
  {
    echo 'cd /out'
    if [[ -n $user ]]; then
      echo "exec su -p -s /bin/sh $user /vm/command >/out/stdout 2>/out/stderr"
    else
      echo 'exec sh /vm/command >/out/stdout 2>/out/stderr'
    fi
  } >"$stage/vm/launch"
  { cat "$cache/base.cpio"; pack "$stage"; } >"$out/initramfs.cpio"
  rm -rf "$stage"

  local audio=()
  if [[ -n $speaker || -n $card ]]; then
    # The emulated speaker takes a change of its wave once an audio period:
    # 5 ms instead of the emulator's 10 places its tones twice as finely.
    # The card keeps the emulator's own period.
    local period_us=10000
    [[ -n $speaker ]] && period_us=5000
    audio+=(-audiodev "wav,id=snd,path=$out/sound.wav,out.frequency=$rate,out.channels=1,out.format=s16,timer-period=$period_us")
    [[ -n $speaker ]] && audio+=(-machine pcspk-audiodev=snd)
    [[ -n $card ]] && audio+=(-device intel-hda -device hda-output,audiodev=snd)
  fi
  local input=$out/.console-in
  mkfifo "$input"
  exec {keys}<>"$input"
  timeout --kill-after=5 "$timeout" qemu-system-x86_64 -accel tcg "${clock[@]}" "${cpu[@]}" -m 512 -smp "$smp" -nodefaults \
    -display none -no-reboot -kernel "$cache/vmlinuz" -initrd "$out/initramfs.cpio" \
    -append "console=ttyS0 quiet loglevel=1 panic=-1" \
    -chardev stdio,id=console,signal=off -serial chardev:console \
    -serial "file:$out/results.b64" -serial "file:$out/.interrupt" "${audio[@]}" \
    <"$input" >"$out/console" 2>"$out/qemu.log" &
  local qemu=$!
  if [[ -n $interrupt ]]; then
    while kill -0 "$qemu" 2>/dev/null && ! grep -qs '@@vm-interrupt@@' "$out/.interrupt"; do sleep 0.01; done
    printf '\003' >&"$keys"
  fi
  local rc=0
  wait "$qemu" || rc=$?
  exec {keys}>&-
  rm -f "$input" "$out/initramfs.cpio" "$out/.interrupt"
  ((rc == 0)) || { echo "vm.sh: qemu ended with $rc (124: timed out); see $out/console" >&2; return 1; }
  perl -0777 -ne 'print $1 if /\@\@vm-start\@\@\r?\n(.*)\@\@vm-end\@\@/s' "$out/console" >"$out/screen"
  grep -q '@@vm-results-end@@' "$out/results.b64" || {
    echo "vm.sh: the guest sent no results; see $out/console" >&2
    return 1
  }
  tr -d '\r' <"$out/results.b64" | sed '/@@vm-results-end@@/,$d' | base64 -d | tar -C "$out/files" -m -xf -
  rm -f "$out/results.b64"
  local name
  for name in exit-code stdout stderr vm-log; do mv "$out/files/$name" "$out/$name"; done
}

case ${1:-} in
  fetch) (($# == 2)) || die "usage: vm.sh fetch CACHE"; fetch "$2" ;;
  run) (($# >= 4)) || die "usage: vm.sh run CACHE OUT [OPTION]... COMMAND [ARG]..."; shift; run "$@" ;;
  *) die "usage: vm.sh fetch CACHE | vm.sh run CACHE OUT [OPTION]... COMMAND [ARG]..." ;;
esac
