// The plugin's URIs, its ports, and the URIDs it maps at instantiation.
#pragma once

#include <cstdint>

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "app/instrument_controls.h"

#define PELNORO_LV2_URI "urn:pelnoro:instrument"
#define PELNORO_LV2_PRESET_PREFIX PELNORO_LV2_URI ":preset:"

namespace pelnoro::lv2 {

// The ports: the events in, the sound and the notes out, then one a control
// in kControls' order.
inline constexpr std::uint32_t kPortMidiIn = 0;
inline constexpr std::uint32_t kPortAudioOut = 1;
inline constexpr std::uint32_t kPortMidiOut = 2;
inline constexpr std::uint32_t kPortFirstControl = 3;
inline constexpr std::uint32_t kPortCount = kPortFirstControl + std::uint32_t{kControlCount};

struct Urids {
  LV2_URID atom_blank;
  LV2_URID atom_object;
  LV2_URID atom_sequence;
  LV2_URID atom_float;
  LV2_URID atom_double;
  LV2_URID atom_int;
  LV2_URID atom_long;
  LV2_URID midi_event;
  LV2_URID time_position;
  LV2_URID time_beats_per_minute;

  explicit Urids(const LV2_URID_Map& map)
      : atom_blank(map.map(map.handle, LV2_ATOM__Blank)),
        atom_object(map.map(map.handle, LV2_ATOM__Object)),
        atom_sequence(map.map(map.handle, LV2_ATOM__Sequence)),
        atom_float(map.map(map.handle, LV2_ATOM__Float)),
        atom_double(map.map(map.handle, LV2_ATOM__Double)),
        atom_int(map.map(map.handle, LV2_ATOM__Int)),
        atom_long(map.map(map.handle, LV2_ATOM__Long)),
        midi_event(map.map(map.handle, LV2_MIDI__MidiEvent)),
        time_position(map.map(map.handle, LV2_TIME__Position)),
        time_beats_per_minute(map.map(map.handle, LV2_TIME__beatsPerMinute)) {}
};

}  // namespace pelnoro::lv2
