# shellcheck shell=bash
# Sourced by the test script: a PulseAudio server with a null sink, so the
# playback tests can record what the program plays. Does nothing when a
# server already answers.
source "$(dirname "${BASH_SOURCE[0]}")/lib/steps.sh"

_sound_server_start() {
  pulseaudio -D -n --load=module-null-sink --load=module-native-protocol-unix \
    --exit-idle-time=-1 || echo "pulseaudio -D ended with exit code $?"
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the server does not answer" >&2
  return 1
}

start_sound_server() {
  command -v pulseaudio >/dev/null || return 0
  if pactl info >/dev/null 2>&1; then return 0; fi
  steps_run sound-server "Starting a sound server for the playback tests" _sound_server_start ||
    echo "warning: no sound server could be started; playback tests will be skipped" >&2
}
