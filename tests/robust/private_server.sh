# shellcheck shell=bash
# Sourced by the sound-server tests and benchmarks: a PulseAudio server of
# the caller's own, beside any other, with one null sink; all its state under
# its folder.
#   start_server DIR [PULSEAUDIO_OPTION...]
#       starts it and waits until it answers (1 if it never does); sets
#       server_pid and client_env, the variables a client of it runs with:
#       env "${client_env[@]}" COMMAND...
#   stop_server
#       ends it, frozen or not.
#   skip_without_server MESSAGE
#       says MESSAGE and exits 77 (skipped), or 1 (failed) when the suite
#       must find a sound server (PELNORO_REQUIRE_SOUND_SERVER).
# server_sink names the sink (out) and server_sink_args adds to its
# arguments.
server_pid=
client_env=()
server_sink=${server_sink:-out}
server_sink_args=${server_sink_args:-}

stop_server() {
  [[ -n $server_pid ]] || return 0
  kill -CONT "$server_pid" 2>/dev/null
  kill -KILL "$server_pid" 2>/dev/null
  # Killed, it ends with 137 (127 when reaped already): no failure of the
  # caller's. Any other end came before the kill, and is said.
  local status=0
  wait "$server_pid" 2>/dev/null || status=$?
  ((status == 137 || status == 127)) || echo "  the private sound server had ended with $status" >&2
  server_pid=
}

start_server() {
  local dir=$1
  shift
  mkdir -p "$dir"
  client_env=(HOME="$dir" XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir"
    PULSE_SERVER="unix:$dir/native" PULSE_SINK="$server_sink" SDL_AUDIODRIVER=pulseaudio)
  env "${client_env[@]}" XDG_CONFIG_HOME="$dir" PULSE_STATE_PATH="$dir" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no "$@" \
    --load="module-null-sink sink_name=$server_sink $server_sink_args" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
    >"$dir/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    env "${client_env[@]}" pactl info >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  stop_server 2>/dev/null
  return 1
}

skip_without_server() {
  echo "$*"
  [[ -n ${PELNORO_REQUIRE_SOUND_SERVER:-} ]] && exit 1
  exit 77
}
