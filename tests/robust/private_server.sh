# shellcheck shell=bash
# Sourced by the sound-server tests: a PulseAudio server of the test's own,
# beside any other, with a null sink "out"; all its state under its folder.
#   start_server DIR [PULSEAUDIO_OPTION...]   sets server_pid; 1 if it never answers
#   stop_server                               ends it, frozen or not
server_pid=
stop_server() {
  [[ -n $server_pid ]] || return 0
  kill -CONT "$server_pid" 2>/dev/null
  kill -KILL "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=
}

start_server() {
  local dir=$1
  shift
  mkdir -p "$dir"
  HOME=$dir XDG_RUNTIME_DIR=$dir XDG_CONFIG_HOME=$dir PULSE_RUNTIME_PATH=$dir \
    PULSE_STATE_PATH=$dir pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no "$@" --load="module-null-sink sink_name=out" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
    >"$dir/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    PULSE_SERVER=unix:$dir/native HOME=$dir pactl info >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  stop_server 2>/dev/null
  return 1
}
