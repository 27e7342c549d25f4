# shellcheck shell=bash
# Sourced by the set-up scripts so that they all speak the same way: one line
# a step on standard error ("Building pelnoro ... done (4 s)"), the step's
# whole output in a log under build/logs/, and the log's tail, its path and the
# exit code only when the step fails.
#
#   steps_run NAME MESSAGE COMMAND [ARG...]
#       Says "MESSAGE ... ", runs COMMAND (a program or a shell function, in
#       a subshell with -e, no standard input) with its output in
#       build/logs/NAME.log ("$STEPS_LOG" to COMMAND), then ends the line with
#       "done" or "failed with exit code N"; returns COMMAND's exit code.
#       COMMAND may write a short note to "$STEPS_NOTE" (shown after "done")
#       and a report to "$STEPS_REPORT" (shown below the line as it stands,
#       and in place of the log's tail when the step fails).
#   steps_build NAME MESSAGE BUILD_DIR [--target TARGET]... [CMAKE_ARG...]
#       Configures BUILD_DIR with Ninja and the CMAKE_ARGs (afresh whenever
#       they change) and builds the TARGETs (default all) as step NAME; says
#       nothing when the build is already up to date. CMake's
#       CMAKE_BUILD_PARALLEL_LEVEL sets the jobs.
#   steps_install_packages PACKAGE...
#       Installs the Debian packages that are missing, quietly, with sudo when
#       not root; says nothing when none is missing.
#   steps_fail MESSAGE
#       Prints "SCRIPT: MESSAGE" on standard error and returns 1.
#
# STEPS_ROOT is the repository, STEPS_LOG_DIR the log folder
# (default $STEPS_ROOT/build/logs), STEPS_TAIL_LINES the lines of a log shown
# on failure (default 30).

STEPS_ROOT=${STEPS_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
STEPS_LOG_DIR=${STEPS_LOG_DIR:-$STEPS_ROOT/build/logs}
STEPS_TAIL_LINES=${STEPS_TAIL_LINES:-30}

steps_fail() {
  echo "$(basename "$0"): $*" >&2
  return 1
}

steps_run() {
  local name=$1 message=$2
  shift 2
  local log="$STEPS_LOG_DIR/$name.log"
  mkdir -p "$STEPS_LOG_DIR"
  local note="$STEPS_LOG_DIR/$name.note" report="$STEPS_LOG_DIR/$name.report"
  : >"$note"
  : >"$report"
  printf '%s ... ' "$message" >&2
  local start=$SECONDS rc errexit=0
  [[ $- == *e* ]] && errexit=1
  # A subshell of its own, so that -e holds inside a function even when the
  # caller tests this step's result.
  set +e
  (
    set -e
    export STEPS_LOG=$log STEPS_NOTE=$note STEPS_REPORT=$report
    "$@"
  ) </dev/null >"$log" 2>&1
  rc=$?
  ((errexit)) && set -e
  local took=$((SECONDS - start)) elapsed=""
  ((took >= 2)) && elapsed=" ($took s)"
  if ((rc == 0)); then
    if [[ -s $note ]]; then
      printf 'done%s: %s\n' "$elapsed" "$(head -n 1 "$note")" >&2
    else
      printf 'done%s\n' "$elapsed" >&2
    fi
    cat "$report" >&2
  else
    printf 'failed%s with exit code %d\n' "$elapsed" "$rc" >&2
    if [[ -s $report ]]; then
      cat "$report" >&2
    else
      echo "--- last $STEPS_TAIL_LINES lines of the log:" >&2
      tail -n "$STEPS_TAIL_LINES" "$log" >&2
    fi
    echo "--- full log: $log" >&2
  fi
  rm -f "$note" "$report"
  return "$rc"
}

# The configure arguments are kept beside the build, so that other arguments
# configure it afresh.
_steps_configured() {
  local dir=$1
  shift
  [[ -f $dir/build.ninja && -f $dir/steps-configure-args ]] &&
    [[ $(cat "$dir/steps-configure-args") == "$(printf '%s\n' "$@")" ]]
}

_steps_configure_and_build() {
  local dir=$1 count=$2
  shift 2
  local args=("${@:1:count}") targets=("${@:count+1}")
  if ! _steps_configured "$dir" "${args[@]}"; then
    rm -f "$dir/steps-configure-args"
    cmake -S "$STEPS_ROOT" -B "$dir" -G Ninja "${args[@]}"
    printf '%s\n' "${args[@]}" >"$dir/steps-configure-args"
  fi
  if ((${#targets[@]})); then
    cmake --build "$dir" --target "${targets[@]}"
  else
    cmake --build "$dir"
  fi
}

_steps_up_to_date() {
  local dir=$1
  shift
  local plan
  if (($#)); then
    plan=$(cmake --build "$dir" --target "$@" -- -n 2>&1) || return 1
  else
    plan=$(cmake --build "$dir" -- -n 2>&1) || return 1
  fi
  [[ $plan == *"ninja: no work to do."* ]]
}

steps_build() {
  local name=$1 message=$2 dir=$3
  shift 3
  local targets=() args=()
  while (($#)); do
    if [[ $1 == --target && $# -ge 2 ]]; then
      targets+=("$2")
      shift 2
    else
      args+=("$1")
      shift
    fi
  done
  if _steps_configured "$dir" "${args[@]}" && _steps_up_to_date "$dir" "${targets[@]}"; then
    return 0
  fi
  steps_run "$name" "$message" _steps_configure_and_build "$dir" "${#args[@]}" "${args[@]}" "${targets[@]}"
}

_steps_apt_install() {
  local sudo=()
  ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
    install -y -q --no-install-recommends "$@"
}

steps_install_packages() {
  local missing=() package
  local -A seen=()
  for package in "$@"; do
    [[ -n ${seen[$package]+set} ]] && continue
    seen[$package]=1
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  if ((EUID != 0)); then
    command -v sudo >/dev/null ||
      steps_fail "not root and no sudo: install these packages first: ${missing[*]}" || return
    # Any password is asked for here, on the terminal, not inside the log.
    sudo -n true 2>/dev/null || sudo -v || return
  fi
  local count="${#missing[@]} packages"
  ((${#missing[@]} == 1)) && count="1 package"
  steps_run install "Installing $count: ${missing[*]}" _steps_apt_install "${missing[@]}"
}
