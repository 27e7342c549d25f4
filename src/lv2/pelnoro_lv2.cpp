// pelnoro as an LV2 instrument: a thin layer over the instrument engine
// (app/instrument.h). It hands the engine the host's controls and events,
// writes its MIDI out, and has the runs the engine asks for computed by the
// host's worker. Everything is made in instantiate(): run() and
// connect_port() allocate nothing, take no lock and make no system call.
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/worker/worker.h>

#include "app/instrument.h"
#include "lv2/uris.h"

namespace pelnoro::lv2 {
namespace {

// The rates the engine is exact at, and more.
constexpr double kLowestRateHz = 8000;
constexpr double kHighestRateHz = 384000;

// Holds one instance of the instrument. connect() stores the host's pointers and run() reads them,
// feeding the engine one block at a time; its notes come back through midi(). A run it asks for
// leaves schedule() as a room number, is computed in work() and is handed over in work_response().
class Plugin final : public MidiSink {
 public:
  Plugin(std::uint32_t rate_hz, const LV2_URID_Map& map, const LV2_Worker_Schedule* schedule)
      : engine_(rate_hz), urids_(map), schedule_(schedule) {
    lv2_atom_forge_init(&forge_, const_cast<LV2_URID_Map*>(&map));
  }

  void connect(std::uint32_t port, void* data) {
    // The three fixed ports must be matched first: a control's index is port - 3, so port 5 is
    // controls_[2], but port 1 would wrap round to a huge unsigned index. Numbers from kPortCount
    // up are ignored.
    if (port == kPortMidiIn) {
      in_ = static_cast<const LV2_Atom_Sequence*>(data);
    } else if (port == kPortAudioOut) {
      audio_ = static_cast<float*>(data);
    } else if (port == kPortMidiOut) {
      out_ = static_cast<LV2_Atom_Sequence*>(data);
    } else if (port < kPortCount) {
      controls_[port - kPortFirstControl] = static_cast<const float*>(data);
    }
  }

  void activate() { engine_.reset(); }

  void run(std::uint32_t frames) {
    if (audio_ == nullptr) return;
    std::array<float, kControlCount> values{};
    for (std::size_t k = 0; k < kControlCount; ++k) {
      // An unconnected control reads as its default, so the engine gets a full set of values.
      values[k] = controls_[k] != nullptr ? *controls_[k] : kControls[k].default_value;
    }
    // Must come before begin_block(), which gets this object as its sink: midi() writes into the
    // sequence opened here.
    open_midi_out();
    engine_.begin_block(values, std::span<float>(audio_, frames), out_ != nullptr ? this : nullptr);
    if (in_ != nullptr) {
      LV2_ATOM_SEQUENCE_FOREACH (in_, ev) {
        // Clamps the event's time into the block: with 256 frames, -5 becomes 0 and 300 becomes
        // 256. The engine is moved there before it gets the event.
        const auto frame = static_cast<std::uint32_t>(
            std::min<std::int64_t>(std::max<std::int64_t>(ev->time.frames, 0), frames));
        engine_.advance_to(frame);
        take_event(ev->body);
      }
    }
    engine_.end_block();
    if (const std::optional<std::uint32_t> room = engine_.take_run_request()) schedule(*room);
  }

  LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                         std::uint32_t size, const void* data) {
    std::uint32_t room = 0;
    if (size != sizeof room) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&room, data, sizeof room);
    engine_.compute_run(room);
    // The same number goes back, so that work_response() can name the finished run.
    return respond(handle, sizeof room, &room);
  }

  LV2_Worker_Status work_response(std::uint32_t size, const void* data) {
    std::uint32_t room = 0;
    if (size != sizeof room) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&room, data, sizeof room);
    engine_.run_computed(room);
    return LV2_WORKER_SUCCESS;
  }

  // MidiSink: one event into the output sequence, dropped when it is full.
  void midi(std::uint32_t frame, std::span<const std::uint8_t> bytes) override {
    // An event is a time stamp, an atom header and the bytes padded to a multiple of 8: a 3-byte
    // message takes 8 + 8 + 8 = 24 bytes.
    if (!lv2_atom_forge_frame_time(&forge_, frame)) return;
    if (!lv2_atom_forge_atom(&forge_, static_cast<std::uint32_t>(bytes.size()), urids_.midi_event)) return;
    lv2_atom_forge_write(&forge_, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }

 private:
  void open_midi_out() {
    if (out_ == nullptr) return;
    // The host says how much room the sequence has in its size.
    const std::uint32_t capacity = out_->atom.size;
    // The capacity had to be read before this point, because the sequence head overwrites
    // atom.size with the size in use. Setting the buffer also resets the forge, so the previous
    // block's frame needs no pop.
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(out_), capacity);
    lv2_atom_forge_sequence_head(&forge_, &sequence_, 0);
  }

  void take_event(const LV2_Atom& body) {
    if (body.type == urids_.midi_event) {
      engine_.midi_event(std::span<const std::uint8_t>(
          static_cast<const std::uint8_t*>(LV2_ATOM_BODY_CONST(&body)), body.size));
      return;
    }
    // A position may come as an Object or as the older Blank. The size check keeps otype from
    // being read past a short body.
    if ((body.type != urids_.atom_object && body.type != urids_.atom_blank) ||
        body.size < sizeof(LV2_Atom_Object_Body)) {
      return;
    }
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&body);
    if (object->body.otype != urids_.time_position) return;
    // Stays null when the position carries no tempo; number() then gives nullopt and tempo() is
    // not called. The final 0 ends the query's argument list.
    const LV2_Atom* bpm = nullptr;
    lv2_atom_object_get(object, urids_.time_beats_per_minute, &bpm, 0);
    if (const std::optional<double> value = number(bpm)) engine_.tempo(*value);
  }

  std::optional<double> number(const LV2_Atom* atom) const {
    if (atom == nullptr) return std::nullopt;
    // Each number type is read only when the atom is large enough to hold it; other types give
    // nullopt.
    if (atom->type == urids_.atom_float && atom->size >= sizeof(float)) {
      return reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    }
    if (atom->type == urids_.atom_double && atom->size >= sizeof(double)) {
      return reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    }
    if (atom->type == urids_.atom_int && atom->size >= sizeof(std::int32_t)) {
      return reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    }
    if (atom->type == urids_.atom_long && atom->size >= sizeof(std::int64_t)) {
      return static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    }
    return std::nullopt;
  }

  // A run asked for: the host's worker computes it; without one, or when
  // the host cannot take the request, the engine asks again later and a
  // note plays the run it has.
  void schedule(std::uint32_t room) {
    if (schedule_ != nullptr &&
        schedule_->schedule_work(schedule_->handle, sizeof room, &room) == LV2_WORKER_SUCCESS) {
      return;
    }
    // With no worker, the run is computed and handed over right here, inside run().
    if (schedule_ == nullptr) {
      engine_.compute_run(room);
      engine_.run_computed(room);
      return;
    }
    engine_.run_abandoned(room);
  }

  Instrument engine_;
  Urids urids_;
  const LV2_Worker_Schedule* schedule_;
  LV2_Atom_Forge forge_{};
  LV2_Atom_Forge_Frame sequence_{};
  const LV2_Atom_Sequence* in_ = nullptr;
  float* audio_ = nullptr;
  LV2_Atom_Sequence* out_ = nullptr;
  std::array<const float*, kControlCount> controls_{};
};

Plugin* plugin(LV2_Handle handle) {
  // The handle is the Plugin* that instantiate() returned as void*, so it is cast back to exactly
  // that type.
  return static_cast<Plugin*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate_hz, const char*,
                       const LV2_Feature* const* features) {
  const LV2_URID_Map* map = nullptr;
  const LV2_Worker_Schedule* schedule = nullptr;
  // The URID map is required (true), the worker optional (false). missing names a required feature
  // that was not found, so map is set once the check below passes.
  const char* missing = lv2_features_query(features, LV2_URID__map, &map, true,
                                           LV2_WORKER__schedule, &schedule, false, nullptr);
  // The range test is negated so that a NaN rate is refused too.
  if (missing != nullptr || !(rate_hz >= kLowestRateHz && rate_hz <= kHighestRateHz)) return nullptr;
  try {
    // Rounds to the nearest whole rate: 44099.6 becomes 44100.
    return new Plugin(static_cast<std::uint32_t>(rate_hz + 0.5), *map, schedule);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void connect_port(LV2_Handle handle, std::uint32_t port, void* data) {
  plugin(handle)->connect(port, data);
}

void activate(LV2_Handle handle) {
  plugin(handle)->activate();
}

void run(LV2_Handle handle, std::uint32_t frames) {
  plugin(handle)->run(frames);
}

void cleanup(LV2_Handle handle) {
  delete plugin(handle);
}

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle respond_handle, std::uint32_t size,
                       const void* data) {
  return plugin(handle)->work(respond, respond_handle, size, data);
}

LV2_Worker_Status work_response(LV2_Handle handle, std::uint32_t size, const void* data) {
  return plugin(handle)->work_response(size, data);
}

const void* extension_data(const char* uri) {
  // Static, because the host uses the returned pointer after this call. The null entry is the
  // optional end_run.
  static const LV2_Worker_Interface worker{work, work_response, nullptr};
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &worker;
  return nullptr;
}

const LV2_Descriptor kDescriptor{PELNORO_LV2_URI, instantiate, connect_port, activate,
                                 run,             nullptr,     cleanup,      extension_data};

}  // namespace
}  // namespace pelnoro::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
  // Hosts count up from 0 until they get null, so this announces a single plugin.
  return index == 0 ? &pelnoro::lv2::kDescriptor : nullptr;
}
