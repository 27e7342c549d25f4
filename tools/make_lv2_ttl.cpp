// Writes the LV2 bundle's description from the instrument's own table of
// controls and the gallery's list, so that the ports and presets a host
// reads are the ones the code uses:
//
//   make_lv2_ttl BUNDLE_DIR GALLERY_FILE VERSION
//
// writes BUNDLE_DIR/manifest.ttl, pelnoro.ttl and presets.ttl. A gallery
// entry whose texts a control could not hold exactly (a real whose 32-bit
// float reads back as another value, an integer out of range) is an error:
// its preset would play another run.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/instrument_controls.h"
#include "lv2/uris.h"
#include "numeric/convert.h"

namespace {

using pelnoro::ControlKind;
using pelnoro::kControls;

// One gallery line after parsing: the preset's name, and its arguments still as text. preset_value
// needs the original spelling to check that the float it writes stands for the same argument, so
// nothing is converted while reading.
struct Entry {
  std::string name;
  std::vector<std::string> texts;
};

// With no precision given, to_chars picks the shortest digits that read back as the same float, so
// 0.1f is written as 0.1, and the decimal point does not depend on the locale. It adds no
// terminating zero, so r.ptr marks the end of the text.
std::string number(float value) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

// Turtle's string, with its quotes and backslashes escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + '"';
}

// Makes the last part of a preset's URI. ASCII letters are lowered, digits kept, and each run of
// other bytes becomes one hyphen, with none at either end: "Big  Sweep #2!" gives big-sweep-2.
// Names that differ only in case or punctuation give the same slug and so the same URI, so gallery
// names must differ in more than that.
std::string slug(std::string_view name) {
  std::string out;
  for (char ch : name) {
    const bool word = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    if (ch >= 'A' && ch <= 'Z') {
      out += static_cast<char>(ch - 'A' + 'a');
    } else if (word) {
      out += ch;
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

// Reads one entry a line: a name, a tab, then the arguments. Empty lines and lines starting with #
// are skipped; any other line that does not fit throws, so a bad line stops the run instead of
// dropping a preset.
std::vector<Entry> read_gallery(const char* path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::vector<Entry> entries;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Only the first tab separates, so a name may contain spaces, and the arguments after it may
    // be parted by any run of blanks or tabs.
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) throw std::runtime_error("no tab in gallery line: " + line);
    Entry e{line.substr(0, tab), {}};
    std::istringstream words(line.substr(tab + 1));
    for (std::string w; words >> w;) e.texts.push_back(w);
    // write_presets indexes texts up to kArgumentControls without checking, so the count has to be
    // settled here.
    if (e.texts.size() != pelnoro::kArgumentControls) {
      throw std::runtime_error("not nine arguments in gallery line: " + line);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// The control value that plays text exactly, as its preset's value.
std::string preset_value(std::size_t k, const std::string& text, const std::string& entry) {
  const pelnoro::ControlInfo& info = kControls[k];
  // Builds the exception and leaves the throw to the caller, so each check below reads as a throw.
  const auto fail = [&](const char* why) {
    return std::runtime_error("gallery entry \"" + entry + "\": " + std::string(info.symbol) +
                              " = " + text + " " + why);
  };
  float value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "12x" converts to 12 without an
  // error; comparing r.ptr with the end of the text is what refuses it. A leading plus sign is
  // refused too.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) throw fail("is not a number");
  // A value that control_value would change cannot be reached through the port. The text "nan"
  // also fails here, since NaN is unequal to everything, itself included.
  if (pelnoro::control_value(static_cast<pelnoro::Control>(k), value) != value) {
    throw fail("is outside the control's range or kind");
  }
  std::array<char, pelnoro::kArgumentTextRoom> played{};
  const std::size_t length = pelnoro::argument_text(static_cast<pelnoro::Control>(k), value, played);
  const auto as_text = [](std::string_view s) { return pelnoro::make_text(s); };
  // A real can be spelt in several ways, so the gallery's text and the text the control produces
  // both go through parse_real and their values are compared: 0.50 and 0.5 agree.
  if (info.kind == ControlKind::real) {
    const auto want = pelnoro::parse_real(as_text(text));
    const auto got = pelnoro::parse_real(as_text(std::string_view(played.data(), length)));
    if (want.code != 0 || got.code != 0 || !(want.value == got.value)) {
      throw fail("is not held exactly by a 32-bit float");
    }
  } else if (std::string_view(played.data(), length) != text) {
    // Other kinds are compared as text, so the spelling counts as well: 07 is refused where the
    // control gives 7.
    throw fail("is not a whole number as the control gives it");
  }
  return number(value);
}

// Names the plugin and every preset, and points to the files that hold the details. The preset
// URIs must equal those write_presets uses, so both build them from the same prefix and slug.
void write_manifest(std::ostream& out, const std::vector<Entry>& gallery) {
  out << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
         "<" PELNORO_LV2_URI ">\n"
         "\ta lv2:Plugin ;\n"
         "\tlv2:binary <pelnoro.so> ;\n"
         "\trdfs:seeAlso <pelnoro.ttl> .\n";
  for (const Entry& e : gallery) {
    out << "\n<" PELNORO_LV2_PRESET_PREFIX << slug(e.name) << ">\n"
        << "\ta pset:Preset ;\n"
        << "\tlv2:appliesTo <" PELNORO_LV2_URI "> ;\n"
        << "\trdfs:seeAlso <presets.ttl> .\n";
  }
}

// Writes the inside of one port block; write_plugin supplies the brackets around it and the
// prefixes, units among them, that these lines rely on.
void write_control(std::ostream& out, std::size_t k) {
  const pelnoro::ControlInfo& c = kControls[k];
  out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
      << "\t\tlv2:index " << pelnoro::lv2::kPortFirstControl + k << " ;\n"
      << "\t\tlv2:symbol " << quoted(c.symbol) << " ;\n"
      << "\t\tlv2:name " << quoted(c.name) << " ;\n"
      << "\t\trdfs:comment " << quoted(c.comment) << " ;\n"
      << "\t\tlv2:default " << number(c.default_value) << " ;\n"
      << "\t\tlv2:minimum " << number(c.minimum) << " ;\n"
      << "\t\tlv2:maximum " << number(c.maximum);
  // The maximum above was left without a separator, so each optional property starts with its own
  // " ;" and any combination of them stays valid Turtle.
  if (c.kind == ControlKind::integer) out << " ;\n\t\tlv2:portProperty lv2:integer";
  if (c.kind == ControlKind::toggle) out << " ;\n\t\tlv2:portProperty lv2:toggled";
  if (c.kind == ControlKind::choice) {
    out << " ;\n\t\tlv2:portProperty lv2:integer , lv2:enumeration";
    // A label's position is its value: the third label gets rdf:value 2. Reordering labels
    // therefore changes what a stored value means.
    for (std::size_t v = 0; v < c.labels.size(); ++v) {
      out << " ;\n\t\tlv2:scalePoint [ rdfs:label " << quoted(c.labels[v]) << " ; rdf:value " << v
          << " ]";
    }
  }
  if (c.unit == "db") out << " ;\n\t\tunits:unit units:db";
  out << "\n";
}

void write_plugin(std::ostream& out, const char* version) {
  // The major number is read only to get past it; 2.5.1 gives minor 5 and micro 1. Parts the text
  // lacks stay 0.
  int major = 0, minor = 0, micro = 0;
  std::sscanf(version, "%d.%d.%d", &major, &minor, &micro);
  out << "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
         "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
         "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
         "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
         "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
         "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
         "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
         "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n"
         "<" PELNORO_LV2_URI ">\n"
         "\ta lv2:Plugin , lv2:InstrumentPlugin ;\n"
         "\tdoap:name \"pelnoro\" ;\n"
         "\tdoap:shortdesc \"Generalised Tribonacci tones on an emulated PC speaker\" ;\n"
         "\trdfs:comment \"A note plays the run of the nine arguments a b c x0 x1 x2 n m l "
         "from its first tone, sample for sample as the program renders it, and sends its "
         "tones on as MIDI notes, a channel a voice.\" ;\n"
      << "\tlv2:minorVersion " << minor << " ;\n"
      << "\tlv2:microVersion " << micro << " ;\n"
      << "\tlv2:requiredFeature urid:map ;\n"
         "\tlv2:optionalFeature lv2:hardRTCapable , work:schedule ;\n"
         "\tlv2:extensionData work:interface ;\n"
         "\tlv2:port [\n"
         "\t\ta lv2:InputPort , atom:AtomPort ;\n"
         "\t\tatom:bufferType atom:Sequence ;\n"
         "\t\tatom:supports midi:MidiEvent , time:Position ;\n"
         "\t\tlv2:designation lv2:control ;\n"
      << "\t\tlv2:index " << pelnoro::lv2::kPortMidiIn << " ;\n"
      << "\t\tlv2:symbol \"midi_in\" ;\n"
         "\t\tlv2:name \"MIDI in\"\n"
         "\t] , [\n"
         "\t\ta lv2:OutputPort , lv2:AudioPort ;\n"
      << "\t\tlv2:index " << pelnoro::lv2::kPortAudioOut << " ;\n"
      << "\t\tlv2:symbol \"audio_out\" ;\n"
         "\t\tlv2:name \"Audio out\"\n"
         "\t] , [\n"
         "\t\ta lv2:OutputPort , atom:AtomPort ;\n"
         "\t\tatom:bufferType atom:Sequence ;\n"
         "\t\tatom:supports midi:MidiEvent ;\n"
      << "\t\tlv2:index " << pelnoro::lv2::kPortMidiOut << " ;\n"
      << "\t\tlv2:symbol \"midi_out\" ;\n"
         "\t\tlv2:name \"MIDI out\"\n";
  // The MIDI out block above is still open. Each round closes the block before it and opens the
  // next, and the line after the loop closes the last one.
  for (std::size_t k = 0; k < pelnoro::kControlCount; ++k) {
    out << "\t] , [\n";
    write_control(out, k);
  }
  out << "\t] .\n";
}

void write_presets(std::ostream& out, const std::vector<Entry>& gallery) {
  out << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
  for (const Entry& e : gallery) {
    out << "\n<" PELNORO_LV2_PRESET_PREFIX << slug(e.name) << ">\n"
        << "\ta pset:Preset ;\n"
        << "\tlv2:appliesTo <" PELNORO_LV2_URI "> ;\n"
        << "\trdfs:label " << quoted(e.name) << " ;\n"
        << "\tlv2:port";
    // Here k is at once the position in the gallery line, the index into kControls and the Control
    // value, so the argument controls must come first in the table and in the order the gallery
    // writes them.
    for (std::size_t k = 0; k < pelnoro::kArgumentControls; ++k) {
      out << (k == 0 ? " [\n" : " , [\n") << "\t\tlv2:symbol " << quoted(kControls[k].symbol)
          << " ;\n\t\tpset:value " << preset_value(k, e.texts[k], e.name) << "\n\t]";
    }
    out << " .\n";
  }
}

// A file that cannot be opened is not caught at once: writes to the failed stream do nothing, and
// the test after them reports it.
void write_file(const std::string& path, auto write) {
  std::ofstream out(path);
  write(out);
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// Exits with 2 for a wrong number of arguments, 1 for a failure and 0 on success.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_lv2_ttl BUNDLE_DIR GALLERY_FILE VERSION\n";
    return 2;
  }
  try {
    const std::string dir = argv[1];
    // The gallery is read before any file is opened, so a malformed line leaves existing output
    // untouched. The argument values are checked only while presets.ttl is being written, so a
    // refused value ends the run with the other two files already replaced and presets.ttl cut
    // short.
    const std::vector<Entry> gallery = read_gallery(argv[2]);
    write_file(dir + "/manifest.ttl", [&](std::ostream& o) { write_manifest(o, gallery); });
    write_file(dir + "/pelnoro.ttl", [&](std::ostream& o) { write_plugin(o, argv[3]); });
    write_file(dir + "/presets.ttl", [&](std::ostream& o) { write_presets(o, gallery); });
  } catch (const std::exception& e) {
    std::cerr << "make_lv2_ttl: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
