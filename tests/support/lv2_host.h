// A small LV2 host on liblilv for the plugin's tests and benchmarks: it loads
// one plugin by URI, feeds its atom input with MIDI, time:Position and any
// other atoms at exact frames, runs it block by block, and keeps everything
// it wrote to its audio and MIDI outputs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelnoro::lv2test {

// synchronous: work() runs at once inside schedule_work, on the audio
// thread, and its responses are delivered after run() returns (then
// end_run), as hosts do. threaded: a worker thread runs work(), and its
// responses are delivered at the start of the next run().
enum class WorkerMode { synchronous, threaded };

struct ControlRange {
  float minimum, maximum, default_value;  // NaN where the plugin states none
};

struct MidiOut {
  std::uint64_t frame;  // absolute, since activate()
  std::vector<std::uint8_t> bytes;
};

class Host {
 public:
  // Finds the plugin among the bundles of lv2_path (colon-separated, as
  // LV2_PATH; empty: lilv's default), instantiates it at rate_hz for blocks
  // of up to max_block frames and connects every port. Throws
  // std::runtime_error naming the problem.
  Host(const std::string& lv2_path, const std::string& uri, double rate_hz,
       std::uint32_t max_block, WorkerMode mode = WorkerMode::synchronous);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Control input ports by symbol; set_control throws for a symbol that is
  // no control input, control() also reads control outputs.
  void set_control(std::string_view symbol, float value);
  float control(std::string_view symbol) const;
  ControlRange range(std::string_view symbol) const;

  std::vector<std::string> presets() const;  // the plugin's preset URIs
  // Sets the control ports from the preset's state; throws if it has none.
  void load_preset(const std::string& preset_uri);

  void activate();
  void deactivate();

  // Events for the next run(), at frames relative to that block; events at
  // the same frame keep the order they were given in.
  void midi(std::uint32_t frame, std::vector<std::uint8_t> bytes);
  // A time:Position object with time:frame, time:speed, time:barBeat and
  // time:beatsPerMinute.
  void position(std::uint32_t frame, float bpm, float speed = 1, double bar_beat = 0);
  // Any atom: type is a URID, body its bytes (for garbage events).
  void atom(std::uint32_t frame, std::uint32_t type, std::vector<std::uint8_t> body);
  std::uint32_t urid(const char* uri);

  // One block of frames (1 to max_block): the first audio output is
  // appended to audio(), the MIDI events of the atom outputs to midi_out().
  void run(std::uint32_t frames);
  const std::vector<float>& audio() const;
  const std::vector<MidiOut>& midi_out() const;
  std::uint64_t frames() const;  // run since activate()
  // Threaded mode: waits until the worker has done every request made so
  // far, so that the next run() delivers all their responses, as the
  // synchronous mode would (for tests that compare the two).
  void settle();
  // Forgets the audio and MIDI kept so far, keeping their room, so that a
  // long run keeps only what it looks at.
  void discard_output();

  // Calls of the allocator made inside the plugin's run() and
  // connect_port(), counted when the executable links the interposed
  // allocator (alloc_counter.h); otherwise 0.
  std::uint64_t allocations_in_run() const;
  // Bytes the plugin allocated in instantiate() and activate(), less what it
  // freed there, counted as above.
  std::uint64_t setup_bytes() const;
  // Processor time of the worker thread (threaded mode), in seconds.
  double worker_cpu_seconds() const;
  // Processor time the host spent in the plugin's calls to schedule work,
  // waking its worker (threaded mode), in seconds: the host's share of
  // run(), not the plugin's.
  double schedule_cpu_seconds() const;
  // The plugin's shared object, for its size.
  std::string library_path() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelnoro::lv2test
