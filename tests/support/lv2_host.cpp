/*
 * Loads an LV2 plugin through lilv and drives it block by block on the calling thread, which
 * stands for a host's audio thread. The constructor finds the plugin, offers it the features,
 * instantiates it and connects a buffer to each port; activate() must come before run(). Queued
 * events go into the atom inputs at the next run(), which afterwards gathers the audio and MIDI
 * written. Scheduled work is done either inside the plugin's scheduling call or on a worker thread
 * fed by a ring, and run() hands its responses back. Allocations are tallied separately for
 * setting up and for running.
 */
#include "support/lv2_host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/alloc_counter.h"

namespace pelnoro::lv2test {
namespace {

double seconds_of(timespec t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU time of the calling thread, so time spent blocked on a lock is not part of it.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return seconds_of(now);
}

// Room for a block's events in, and for what the plugin writes out.
constexpr std::uint32_t atom_capacity = 1 << 16;
// Room for the worker's requests and responses in flight.
constexpr std::size_t ring_capacity = 1 << 16;

// Byte messages between the audio thread and the worker, in a buffer set
// aside at the start: pushing never allocates, so the plugin's run() may
// schedule work while its allocations are counted.
class Ring {
 public:
  // The one allocation of the buffer; put() and get() then work round it in place.
  Ring() : bytes_(ring_capacity) {}

  // The waiting thread is woken once the lock is free, so that it does not
  // wake only to wait for it.
  bool push(std::uint32_t size, const void* data) {
    {
      std::lock_guard lock(mutex_);
      // A message takes its size plus a 4-byte length. With 65500 bytes used, one of 32 bytes just
      // fits the 65536 and one of 33 is refused, leaving the ring as it was.
      if (used_ + sizeof size + size > bytes_.size()) return false;
      put(&size, sizeof size);
      put(data, size);
    }
    // Wakes all waiters because wait_pop() and wait_idle() share the one condition; waking a
    // single thread could pick the one that has nothing to do.
    changed_.notify_all();
    return true;
  }
  // Takes the oldest message into message; false when there is none.
  bool pop(std::vector<std::uint8_t>& message) {
    std::lock_guard lock(mutex_);
    return take(message);
  }
  // Waits for a message or for stop(); false when stopped.
  bool wait_pop(std::vector<std::uint8_t>& message) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || used_ > 0; });
    // Set under the same lock that empties the queue, so wait_idle() cannot see an empty ring
    // while the last message is still being worked on.
    busy_ = !stopped_;
    return !stopped_ && take(message);
  }
  // The message taken by wait_pop() is dealt with.
  void done() {
    std::lock_guard lock(mutex_);
    busy_ = false;
    changed_.notify_all();
  }
  // Waits until every message is taken and dealt with.
  void wait_idle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || (used_ == 0 && !busy_); });
  }
  // Messages still queued are not handed out by wait_pop() after this. Waiters in wait_idle() are
  // let go as well, as nobody may be left to empty the ring.
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  // The caller holds the lock and has checked the room. The index wraps byte by byte: with head_
  // at 65534 and nothing used, a 4-byte length lands at 65534, 65535, 0 and 1.
  void put(const void* data, std::size_t size) {
    const auto* from = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) bytes_[(head_ + used_ + i) % bytes_.size()] = from[i];
    used_ += size;
  }
  void get(void* data, std::size_t size) {
    auto* to = static_cast<std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) to[i] = bytes_[(head_ + i) % bytes_.size()];
    head_ = (head_ + size) % bytes_.size();
    used_ -= size;
  }
  bool take(std::vector<std::uint8_t>& message) {
    // Length and body are put under one lock, so any used byte means that a whole message is there
    // and the two reads below cannot run short.
    if (used_ == 0) return false;
    std::uint32_t size = 0;
    get(&size, sizeof size);
    message.resize(size);
    get(message.data(), size);
    return true;
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t head_ = 0, used_ = 0;
  bool stopped_ = false, busy_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// An event waiting for the next run(): its frame counts from the start of that block, and its body
// is without the atom header, which write_events() adds.
struct Event {
  std::uint32_t frame;
  std::uint32_t type;
  std::vector<std::uint8_t> body;
};

enum class PortKind { control_in, control_out, audio_in, audio_out, atom_in, atom_out, other };

// The kind decides which member is the port's buffer. The plugin keeps the address given in
// connect(), so neither the port nor its vectors may move or be resized afterwards.
struct Port {
  std::string symbol;
  PortKind kind = PortKind::other;
  float value = 0;                   // control ports
  ControlRange range{NAN, NAN, NAN};
  std::vector<float> samples;        // audio, CV and unknown ports
  std::vector<std::uint64_t> atoms;  // atom ports, 8-byte aligned
};

struct NodeDeleter {
  void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

}  // namespace

struct Host::Impl {
  WorkerMode mode;
  double rate_hz;
  std::uint32_t max_block;
  // The option values are members because the options array holds their addresses, which must stay
  // valid as long as the plugin may read them.
  std::int32_t min_block_option = 1, max_block_option, sequence_size_option;
  float rate_option;

  LilvWorld* world = nullptr;
  const LilvPlugin* plugin = nullptr;
  LilvInstance* instance = nullptr;
  const LV2_Worker_Interface* worker = nullptr;
  bool active = false;

  // URIDs, from any thread the plugin calls map on.
  mutable std::mutex urid_mutex;
  // std::less<> allows a lookup by string_view without making a string. This map and the list
  // below must be declared before the URID members further down, whose initialisers already call
  // urid().
  std::map<std::string, LV2_URID, std::less<>> ids;
  // The index is the URID. The empty first entry takes up 0, which LV2 reserves for no URID, so
  // the first URI mapped gets 1.
  std::vector<std::string> uris{""};
  LV2_URID_Map map{this, &Impl::map_uri};
  LV2_URID_Unmap unmap{this, &Impl::unmap_uri};
  LV2_Log_Log log{this, &Impl::log_printf, &Impl::log_vprintf};
  LV2_Worker_Schedule schedule{this, &Impl::schedule_work};
  std::vector<LV2_Options_Option> options;
  LV2_Feature map_feature{LV2_URID__map, &map};
  LV2_Feature unmap_feature{LV2_URID__unmap, &unmap};
  LV2_Feature log_feature{LV2_LOG__log, &log};
  LV2_Feature schedule_feature{LV2_WORKER__schedule, &schedule};
  LV2_Feature options_feature{LV2_OPTIONS__options, nullptr};
  LV2_Feature bounded_feature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
  // Pointers to the feature members above, ended by a null as LV2 requires.
  std::vector<const LV2_Feature*> features;

  // The URIDs of every block, mapped once.
  LV2_URID sequence_type = urid(LV2_ATOM__Sequence), chunk_type = urid(LV2_ATOM__Chunk),
           midi_type = urid(LV2_MIDI__MidiEvent);

  std::vector<Port> ports;
  // Index of the output that run() records, or -1 when the plugin has no audio output.
  int audio_port = -1;
  std::vector<Event> events;
  std::vector<float> audio;
  std::vector<MidiOut> midi_out;
  std::uint64_t frames = 0;
  std::uint64_t run_calls = 0;
  std::int64_t setup_bytes = 0;

  // Synchronous mode: the responses of this block's work, in order.
  std::vector<std::vector<std::uint8_t>> responses_now;
  double schedule_cpu_s = 0;
  // Threaded mode.
  Ring requests, responses;
  std::thread worker_thread;
  std::vector<std::uint8_t> response_scratch;

  Impl() = default;
  // The features hold this and the addresses of sibling members, so a copy would hand the plugin
  // pointers into another object.
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  // Also when the constructor throws.
  ~Impl() {
    // The worker must be joined before the instance it calls into is freed, and a std::thread
    // destroyed while joinable would terminate the program.
    if (worker_thread.joinable()) {
      requests.stop();
      worker_thread.join();
    }
    if (instance) {
      if (active) lilv_instance_deactivate(instance);
      lilv_instance_free(instance);
    }
    // Freed after the instance, since lilv's plugin data belongs to the world.
    if (world) lilv_world_free(world);
  }

  LV2_URID urid(std::string_view uri) {
    // Lookup and insertion share one lock, so two threads mapping the same new URI get one number.
    // A new URI allocates on the calling thread, which counts against the plugin when it maps
    // inside run().
    std::lock_guard lock(urid_mutex);
    if (auto found = ids.find(uri); found != ids.end()) return found->second;
    uris.emplace_back(uri);
    const auto id = static_cast<LV2_URID>(uris.size() - 1);
    ids.emplace(std::string(uri), id);
    return id;
  }

  static LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<Impl*>(handle)->urid(uri);
  }
  static const char* unmap_uri(LV2_URID_Unmap_Handle handle, LV2_URID id) {
    auto* self = static_cast<Impl*>(handle);
    std::lock_guard lock(self->urid_mutex);
    return id > 0 && id < self->uris.size() ? self->uris[id].c_str() : nullptr;
  }
  static int log_vprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args) {
    auto* self = static_cast<Impl*>(handle);
    char text[512];
    // Text longer than 511 characters is cut off here.
    std::vsnprintf(text, sizeof text, format, args);
    const char* kind = unmap_uri(self, type);
    std::fprintf(stderr, "lv2 log (%s): %s", kind ? kind : "?", text);
    return 0;
  }
  static int log_printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = log_vprintf(handle, type, format, args);
    va_end(args);
    return result;
  }

  // Copies the response, as the plugin's data need not outlive this call. It waits in
  // responses_now until run() has returned from the plugin.
  static LV2_Worker_Status respond_now(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                       const void* data) {
    auto* self = static_cast<Impl*>(handle);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    self->responses_now.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
  }
  // Runs on the worker thread. A full ring is reported to the plugin and the response is not kept.
  static LV2_Worker_Status respond_later(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                         const void* data) {
    auto* self = static_cast<Impl*>(handle);
    return self->responses.push(size, data) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
  }
  static LV2_Worker_Status schedule_work(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                         const void* data) {
    auto* self = static_cast<Impl*>(handle);
    // The worker interface is fetched after instantiation, so work scheduled from within the
    // plugin's instantiate() is refused here.
    if (!self->worker || !self->worker->work) return LV2_WORKER_ERR_UNKNOWN;
    if (self->mode == WorkerMode::threaded) {
      // Measures what scheduling itself costs the audio thread; in synchronous mode this total
      // stays 0.
      const double before = thread_cpu_seconds();
      const bool pushed = self->requests.push(size, data);
      self->schedule_cpu_s += thread_cpu_seconds() - before;
      return pushed ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
    }
    // The work itself is not the audio thread's: its allocations are not
    // counted even though it runs there.
    alloc::Pause pause;
    return self->worker->work(lilv_instance_get_handle(self->instance), &Impl::respond_now, self,
                              size, data);
  }

  void work_loop() {
    std::vector<std::uint8_t> request;
    while (requests.wait_pop(request)) {
      worker->work(lilv_instance_get_handle(instance), &Impl::respond_later, this,
                   static_cast<std::uint32_t>(request.size()), request.data());
      // Comes after work() so that its responses are already in their ring once wait_idle()
      // returns; the next run() is then sure to find them.
      requests.done();
    }
  }

  // Runs a call the plugin makes on the audio thread, counting its
  // allocations.
  template <class F>
  void counted(F call) {
    // The calls are added up as a difference, so counts already in the tally do not matter. The
    // bytes are put back, which keeps what the plugin takes or frees while running out of the
    // setup figure.
    const alloc::Tally before = alloc::tally;
    {
      alloc::Scope scope;
      call();
    }
    run_calls += alloc::tally.calls - before.calls;
    alloc::tally.bytes = before.bytes;
  }

  // The callers check that the plugin has a work_response; it is called on the audio thread and
  // its allocations count as the plugin's.
  void deliver(std::uint32_t size, const void* data) {
    counted([&] { worker->work_response(lilv_instance_get_handle(instance), size, data); });
  }

  // Finds inputs only, so setting an output or a misspelt symbol throws instead of having no
  // effect.
  Port& control_port(std::string_view symbol) {
    for (auto& port : ports) {
      if (port.symbol == symbol && port.kind == PortKind::control_in) return port;
    }
    throw std::runtime_error("the plugin has no control input '" + std::string(symbol) + "'");
  }

  const Port& any_control(std::string_view symbol) const {
    for (const auto& port : ports) {
      if (port.symbol == symbol &&
          (port.kind == PortKind::control_in || port.kind == PortKind::control_out)) {
        return port;
      }
    }
    throw std::runtime_error("the plugin has no control port '" + std::string(symbol) + "'");
  }

  // Called once for each port by the constructor. Its allocations join the same count as those of
  // run().
  void connect(std::uint32_t index) {
    Port& port = ports[index];
    void* data = nullptr;
    switch (port.kind) {
      case PortKind::control_in:
      case PortKind::control_out: data = &port.value; break;
      case PortKind::atom_in:
      case PortKind::atom_out: data = port.atoms.data(); break;
      default: data = port.samples.data(); break;
    }
    counted([&] { lilv_instance_connect_port(instance, index, data); });
  }

  // Builds one sequence from the queued events, which must already be sorted by frame. The atom's
  // size starts at the 8 bytes of the sequence body and grows by each event's header and padded
  // body: a 3-byte MIDI message adds 16 + 8, taking it from 8 to 32.
  void write_events(Port& port, std::uint32_t block) {
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(port.atoms.data());
    sequence->atom.type = sequence_type;
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    // Unit 0 means that the time stamps are frames.
    sequence->body.unit = 0;
    sequence->body.pad = 0;
    for (const Event& event : events) {
      // Frames count from 0, so a block of 64 takes 0 to 63; a later event is an error and is not
      // carried into the next block.
      if (event.frame >= block) {
        throw std::runtime_error("an event at frame " + std::to_string(event.frame) +
                                 " of a block of " + std::to_string(block));
      }
      // What is left behind the atom header: with no event yet, 65536 - 8 - 8 = 65520 bytes.
      const std::uint32_t room = atom_capacity - sizeof(LV2_Atom) - sequence->atom.size;
      if (sizeof(LV2_Atom_Event) + lv2_atom_pad_size(event.body.size()) > room) {
        throw std::runtime_error("the events of one block do not fit its atom buffer");
      }
      // The size includes the sequence body's own 8 bytes, so counting from the body leads to the
      // first free byte. Padding keeps each event on an 8-byte boundary.
      auto* slot = reinterpret_cast<LV2_Atom_Event*>(
          reinterpret_cast<std::uint8_t*>(&sequence->body) + sequence->atom.size);
      slot->time.frames = event.frame;
      slot->body.type = event.type;
      slot->body.size = static_cast<std::uint32_t>(event.body.size());
      // An empty body's data() may be null, which memcpy must not be given.
      if (!event.body.empty()) std::memcpy(slot + 1, event.body.data(), event.body.size());
      sequence->atom.size +=
          static_cast<std::uint32_t>(sizeof(LV2_Atom_Event) + lv2_atom_pad_size(event.body.size()));
    }
  }

  void read_events(const Port& port) {
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(port.atoms.data());
    // A plugin that wrote nothing leaves the chunk type that run() put there, and there is no
    // sequence to walk.
    if (sequence->atom.type != sequence_type) return;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
      if (event->body.type != midi_type) continue;
      const auto* bytes = static_cast<const std::uint8_t*>(LV2_ATOM_BODY_CONST(&event->body));
      // frames still holds the block's start here, which makes the time absolute: frame 10 of a
      // block starting at 512 is kept as 522.
      midi_out.push_back({frames + static_cast<std::uint64_t>(event->time.frames),
                          std::vector<std::uint8_t>(bytes, bytes + event->body.size)});
    }
  }
};

Host::Host(const std::string& lv2_path, const std::string& uri, double rate_hz,
           std::uint32_t max_block, WorkerMode mode)
    : impl_(std::make_unique<Impl>()) {
  Impl& h = *impl_;
  if (max_block == 0) throw std::runtime_error("a block of at most 0 frames");
  h.mode = mode;
  h.rate_hz = rate_hz;
  h.max_block = max_block;
  h.max_block_option = static_cast<std::int32_t>(max_block);
  h.sequence_size_option = static_cast<std::int32_t>(atom_capacity);
  h.rate_option = static_cast<float>(rate_hz);

  h.world = lilv_world_new();
  if (!h.world) throw std::runtime_error("lilv could not make a world");
  // An empty path leaves lilv's own search path in force.
  if (!lv2_path.empty()) {
    LilvNode* path = lilv_new_string(h.world, lv2_path.c_str());
    lilv_world_set_option(h.world, LILV_OPTION_LV2_PATH, path);
    lilv_node_free(path);
  }
  lilv_world_load_all(h.world);
  // Nodes are locals declared after impl_ is made, so when an error is thrown they are freed
  // before the world they came from.
  Node uri_node(lilv_new_uri(h.world, uri.c_str()));
  h.plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(h.world), uri_node.get());
  if (!h.plugin) {
    throw std::runtime_error("no plugin <" + uri + "> in LV2 path '" +
                             (lv2_path.empty() ? std::string("(lilv's default)") : lv2_path) +
                             "'");
  }

  const LV2_URID int_type = h.urid(LV2_ATOM__Int);
  // Every option is a 32-bit int or float.
  static_assert(sizeof(std::int32_t) == sizeof(float));
  auto option = [&](const char* key, LV2_URID type, const void* value) {
    h.options.push_back({LV2_OPTIONS_INSTANCE, 0, h.urid(key), sizeof(float), type, value});
  };
  option(LV2_BUF_SIZE__minBlockLength, int_type, &h.min_block_option);
  option(LV2_BUF_SIZE__maxBlockLength, int_type, &h.max_block_option);
  // The nominal length is given as the largest one; the shortest is 1, matching what run()
  // accepts.
  option(LV2_BUF_SIZE__nominalBlockLength, int_type, &h.max_block_option);
  option(LV2_BUF_SIZE__sequenceSize, int_type, &h.sequence_size_option);
  option(LV2_PARAMETERS__sampleRate, h.urid(LV2_ATOM__Float), &h.rate_option);
  // An entry with key 0 and a null value ends the array.
  h.options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
  // Taken after the last push_back, since growing the vector moves the entries.
  h.options_feature.data = h.options.data();
  h.features = {&h.map_feature,     &h.unmap_feature,   &h.log_feature,
                &h.schedule_feature, &h.options_feature, &h.bounded_feature, nullptr};

  // Every feature the plugin needs must be one of these.
  LilvNodes* required = lilv_plugin_get_required_features(h.plugin);
  std::string missing;
  LILV_FOREACH (nodes, i, required) {
    const char* feature = lilv_node_as_uri(lilv_nodes_get(required, i));
    // Stops one short of the end, because the last entry is the null terminator and has no URI to
    // compare.
    const bool known = std::any_of(h.features.begin(), h.features.end() - 1,
                                   [&](const LV2_Feature* f) { return !std::strcmp(f->URI, feature); });
    if (!known) missing += std::string(missing.empty() ? "" : ", ") + feature;
  }
  lilv_nodes_free(required);
  if (!missing.empty()) {
    throw std::runtime_error("<" + uri + "> needs features this host lacks: " + missing);
  }

  {
    alloc::Scope scope;
    h.instance = lilv_plugin_instantiate(h.plugin, rate_hz, h.features.data());
  }
  if (!h.instance) {
    throw std::runtime_error("<" + uri + "> failed to instantiate at " + std::to_string(rate_hz) +
                             " Hz");
  }
  // What instantiation has kept. The tally is cleared so that activate() can add its own bytes
  // without counting these again.
  h.setup_bytes = alloc::tally.bytes;
  alloc::tally.bytes = 0;
  // Null for a plugin without a worker interface, which the later uses of worker test for.
  h.worker = static_cast<const LV2_Worker_Interface*>(
      lilv_instance_get_extension_data(h.instance, LV2_WORKER__interface));

  Node input(lilv_new_uri(h.world, LV2_CORE__InputPort));
  Node output(lilv_new_uri(h.world, LV2_CORE__OutputPort));
  Node control(lilv_new_uri(h.world, LV2_CORE__ControlPort));
  Node audio(lilv_new_uri(h.world, LV2_CORE__AudioPort));
  Node cv(lilv_new_uri(h.world, LV2_CORE__CVPort));
  Node atom(lilv_new_uri(h.world, LV2_ATOM__AtomPort));
  const std::uint32_t count = lilv_plugin_get_num_ports(h.plugin);
  // Sized once before the first connect: control ports are connected by the address of a value
  // inside this vector, which growth would move.
  h.ports.resize(count);
  for (std::uint32_t index = 0; index < count; ++index) {
    const LilvPort* lport = lilv_plugin_get_port_by_index(h.plugin, index);
    Port& port = h.ports[index];
    port.symbol = lilv_node_as_string(lilv_port_get_symbol(h.plugin, lport));
    const bool is_input = lilv_port_is_a(h.plugin, lport, input.get());
    const bool is_output = lilv_port_is_a(h.plugin, lport, output.get());
    if (lilv_port_is_a(h.plugin, lport, control.get())) {
      port.kind = is_input ? PortKind::control_in : PortKind::control_out;
      LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
      lilv_port_get_range(h.plugin, lport, &def, &min, &max);
      // A bound the plugin does not state stays NAN, so it can be told from a real 0.
      if (min) port.range.minimum = lilv_node_as_float(min);
      if (max) port.range.maximum = lilv_node_as_float(max);
      if (def) port.range.default_value = lilv_node_as_float(def);
      // Without a default the port starts at its minimum, and without either at 0: a port that
      // states only a minimum of 20 starts at 20.
      const LilvNode* start = def ? def : min;
      if (start) port.value = lilv_node_as_float(start);
      lilv_node_free(def);
      lilv_node_free(min);
      lilv_node_free(max);
    } else if (lilv_port_is_a(h.plugin, lport, atom.get())) {
      port.kind = is_input ? PortKind::atom_in : PortKind::atom_out;
      // 65536 / 8 = 8192 words; the 64-bit elements give the buffer the alignment atoms need.
      port.atoms.assign(atom_capacity / sizeof(std::uint64_t), 0);
    } else {
      // CV ports are handled as audio ones, since both carry one float for each frame.
      if (lilv_port_is_a(h.plugin, lport, audio.get()) ||
          lilv_port_is_a(h.plugin, lport, cv.get())) {
        port.kind = is_output ? PortKind::audio_out : PortKind::audio_in;
      }
      port.samples.assign(max_block, 0.0f);
      // The first real audio output is recorded; a CV output that comes before it is passed over.
      if (port.kind == PortKind::audio_out && h.audio_port < 0 &&
          lilv_port_is_a(h.plugin, lport, audio.get())) {
        h.audio_port = static_cast<int>(index);
      }
    }
    h.connect(index);
  }
  // Started last: the thread reads instance and worker without a lock, so both must be set, and
  // nothing after this can throw.
  if (mode == WorkerMode::threaded && h.worker && h.worker->work) {
    h.worker_thread = std::thread([&h] { h.work_loop(); });
  }
}

// Defined here, where Impl is complete, as unique_ptr needs in order to delete it.
Host::~Host() = default;

// Writes straight into the value the plugin is connected to, so the next run() sees it without a
// further call.
void Host::set_control(std::string_view symbol, float value) {
  impl_->control_port(symbol).value = value;
}

float Host::control(std::string_view symbol) const { return impl_->any_control(symbol).value; }
ControlRange Host::range(std::string_view symbol) const { return impl_->any_control(symbol).range; }

std::vector<std::string> Host::presets() const {
  Node preset_class(lilv_new_uri(impl_->world, LV2_PRESETS__Preset));
  LilvNodes* related = lilv_plugin_get_related(impl_->plugin, preset_class.get());
  std::vector<std::string> uris;
  LILV_FOREACH (nodes, i, related) uris.emplace_back(lilv_node_as_uri(lilv_nodes_get(related, i)));
  lilv_nodes_free(related);
  // Sorted so that the result does not depend on the order in which lilv found them.
  std::sort(uris.begin(), uris.end());
  return uris;
}

// Lets lilv restore the state and writes each port value through set_value. Unknown symbols are
// gathered and reported at the end, by which time the known ports have taken their new values.
void Host::load_preset(const std::string& preset_uri) {
  Impl& h = *impl_;
  Node preset(lilv_new_uri(h.world, preset_uri.c_str()));
  lilv_world_load_resource(h.world, preset.get());
  LilvState* state = lilv_state_new_from_world(h.world, &h.map, preset.get());
  if (!state) throw std::runtime_error("no preset <" + preset_uri + ">");
  struct Restore {
    Impl* host;
    std::string unknown;
  } restore{&h, {}};
  auto set_value = [](const char* symbol, void* data, const void* value, std::uint32_t size,
                      std::uint32_t type) {
    auto* r = static_cast<Restore*>(data);
    float number = NAN;
    // The size is checked along with the type before the bytes are read as a number.
    if (type == r->host->urid(LV2_ATOM__Float) && size == sizeof(float)) {
      number = *static_cast<const float*>(value);
    } else if (type == r->host->urid(LV2_ATOM__Double) && size == sizeof(double)) {
      number = static_cast<float>(*static_cast<const double*>(value));
    } else if ((type == r->host->urid(LV2_ATOM__Int) || type == r->host->urid(LV2_ATOM__Bool)) &&
               size == sizeof(std::int32_t)) {
      number = static_cast<float>(*static_cast<const std::int32_t*>(value));
    } else if (type == r->host->urid(LV2_ATOM__Long) && size == sizeof(std::int64_t)) {
      number = static_cast<float>(*static_cast<const std::int64_t*>(value));
    }
    // Caught here because the callback is called from lilv's C code, through which an exception
    // must not pass.
    try {
      r->host->control_port(symbol).value = number;
    } catch (const std::runtime_error&) {
      r->unknown += std::string(r->unknown.empty() ? "" : ", ") + symbol;
    }
  };
  lilv_state_restore(state, h.instance, set_value, &restore, 0, h.features.data());
  // Freed before the throw below, as no owner would release it then.
  lilv_state_free(state);
  if (!restore.unknown.empty()) {
    throw std::runtime_error("preset <" + preset_uri + "> sets unknown ports: " + restore.unknown);
  }
}

// Does nothing when already active. It starts the output and the frame count anew, whereas events
// already queued and the allocation count are kept.
void Host::activate() {
  Impl& h = *impl_;
  if (h.active) return;
  {
    alloc::Scope scope;
    lilv_instance_activate(h.instance);
  }
  h.setup_bytes += alloc::tally.bytes;
  alloc::tally.bytes = 0;
  h.active = true;
  h.frames = 0;
  h.audio.clear();
  h.midi_out.clear();
}

void Host::deactivate() {
  if (!impl_->active) return;
  lilv_instance_deactivate(impl_->instance);
  impl_->active = false;
}

// Events may be queued in any order; run() sorts them by frame.
void Host::midi(std::uint32_t frame, std::vector<std::uint8_t> bytes) {
  impl_->events.push_back({frame, impl_->midi_type, std::move(bytes)});
}

// Forges a time:Position object. Its header takes 16 bytes and each of the four properties 24, so
// the 112 bytes fit the buffer.
void Host::position(std::uint32_t frame, float bpm, float speed, double bar_beat) {
  Impl& h = *impl_;
  std::vector<std::uint8_t> buffer(256);
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, &h.map);
  lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
  LV2_Atom_Forge_Frame object;
  lv2_atom_forge_object(&forge, &object, 0, h.urid(LV2_TIME__Position));
  lv2_atom_forge_key(&forge, h.urid(LV2_TIME__frame));
  // The song position is the host's own frame count: frame 10 of a block starting at 512 gives
  // 522.
  lv2_atom_forge_long(&forge, static_cast<std::int64_t>(h.frames + frame));
  lv2_atom_forge_key(&forge, h.urid(LV2_TIME__speed));
  lv2_atom_forge_float(&forge, speed);
  lv2_atom_forge_key(&forge, h.urid(LV2_TIME__barBeat));
  lv2_atom_forge_float(&forge, static_cast<float>(bar_beat));
  lv2_atom_forge_key(&forge, h.urid(LV2_TIME__beatsPerMinute));
  lv2_atom_forge_float(&forge, bpm);
  lv2_atom_forge_pop(&forge, &object);
  const auto* made = reinterpret_cast<const LV2_Atom*>(buffer.data());
  const auto* body = static_cast<const std::uint8_t*>(LV2_ATOM_BODY_CONST(made));
  // The header is left off, as write_events() writes one from the type and the body's size.
  h.events.push_back({frame, made->type, std::vector<std::uint8_t>(body, body + made->size)});
}

void Host::atom(std::uint32_t frame, std::uint32_t type, std::vector<std::uint8_t> body) {
  impl_->events.push_back({frame, type, std::move(body)});
}

std::uint32_t Host::urid(const char* uri) { return impl_->urid(uri); }

void Host::run(std::uint32_t frames) {
  Impl& h = *impl_;
  if (!h.active) throw std::runtime_error("run() before activate()");
  if (frames == 0 || frames > h.max_block) {
    throw std::runtime_error("a block of " + std::to_string(frames) + " frames (at most " +
                             std::to_string(h.max_block) + ")");
  }
  // In threaded mode the responses that have arrived by now are delivered before the block; later
  // ones wait for the next run().
  if (h.mode == WorkerMode::threaded && h.worker && h.worker->work_response) {
    while (h.responses.pop(h.response_scratch)) {
      h.deliver(static_cast<std::uint32_t>(h.response_scratch.size()), h.response_scratch.data());
    }
  }
  // A sequence must be in time order. The sort is stable so that events on the same frame, such as
  // a note-off and the note-on after it, keep the order they were queued in.
  std::stable_sort(h.events.begin(), h.events.end(),
                   [](const Event& a, const Event& b) { return a.frame < b.frame; });
  for (Port& port : h.ports) {
    if (port.kind == PortKind::atom_in) {
      h.write_events(port, frames);
    } else if (port.kind == PortKind::atom_out) {
      auto* out = reinterpret_cast<LV2_Atom*>(port.atoms.data());
      // Before a run an atom output tells the plugin its room, as a chunk of 65528 bytes; the
      // plugin writes its sequence over this header.
      out->type = h.chunk_type;
      out->size = atom_capacity - sizeof(LV2_Atom);
    }
  }
  // Each atom input has had its copy by now, so the next block starts with no events.
  h.events.clear();
  h.counted([&] { lilv_instance_run(h.instance, frames); });
  if (h.mode == WorkerMode::synchronous && h.worker && h.worker->work_response) {
    for (const auto& response : h.responses_now) {
      h.deliver(static_cast<std::uint32_t>(response.size()), response.data());
    }
  }
  h.responses_now.clear();
  // Comes after this block's responses, since end_run tells the plugin that no more will follow in
  // this cycle.
  if (h.worker && h.worker->end_run) {
    h.counted([&] { h.worker->end_run(lilv_instance_get_handle(h.instance)); });
  }
  for (const Port& port : h.ports) {
    if (port.kind == PortKind::atom_out) h.read_events(port);
  }
  if (h.audio_port >= 0) {
    const auto& samples = h.ports[static_cast<std::size_t>(h.audio_port)].samples;
    // The buffer is as long as the largest block, so only the frames just run are taken: 64 of 512
    // for a block of 64.
    h.audio.insert(h.audio.end(), samples.begin(), samples.begin() + frames);
  }
  // Last, because read_events() needs the start of this block.
  h.frames += frames;
}

const std::vector<float>& Host::audio() const { return impl_->audio; }
const std::vector<MidiOut>& Host::midi_out() const { return impl_->midi_out; }
std::uint64_t Host::frames() const { return impl_->frames; }
// Waits until the worker has handled each queued request. The responses are then ready but reach
// the plugin only in the next run(); without a thread there is nothing to wait for.
void Host::settle() {
  if (impl_->worker_thread.joinable()) impl_->requests.wait_idle();
}

// Leaves the frame count alone, so later MIDI times still count from activate().
void Host::discard_output() {
  impl_->audio.clear();
  impl_->midi_out.clear();
}
// Counts releases as well as allocations, in connecting ports, run, work_response and end_run. It
// stays 0 without the interposed allocator.
std::uint64_t Host::allocations_in_run() const { return impl_->run_calls; }
std::uint64_t Host::setup_bytes() const {
  // The sum can be negative when setting up frees blocks taken while not counting; the unsigned
  // result would turn that into a huge number.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(impl_->setup_bytes, 0));
}

double Host::schedule_cpu_seconds() const {
  return impl_->schedule_cpu_s;
}

double Host::worker_cpu_seconds() const {
  // native_handle() is not const, though reading it changes nothing in the thread.
  auto& thread = const_cast<std::thread&>(impl_->worker_thread);
  if (!thread.joinable()) return 0;
  clockid_t clock;
  timespec now{};
  // Reads the other thread's CPU clock while it may be running. A failure gives 0, the same as
  // having no worker thread.
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
      clock_gettime(clock, &now) != 0) {
    return 0;
  }
  return seconds_of(now);
}

std::string Host::library_path() const {
  const LilvNode* library = lilv_plugin_get_library_uri(impl_->plugin);
  // lilv allocates the path, which is why it is copied and then released with lilv_free. A URI
  // that is not a file gives an empty string.
  char* path = lilv_file_uri_parse(lilv_node_as_uri(library), nullptr);
  std::string result = path ? path : "";
  lilv_free(path);
  return result;
}

}  // namespace pelnoro::lv2test
