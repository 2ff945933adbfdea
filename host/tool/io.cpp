// The tool's inputs and outputs: pictures to files or standard output, token
// values from --set and state files.
#include <windows.h>

#include <utility>

#include "tool/command.h"
#include "words/paths.h"
#include "words/text.h"

namespace host::tool {

// Compares a lowercased copy, so "Dial.PNG" passes too. The length test must come first: for a
// shorter name, size() - 4 would wrap round to a huge position.
void check_png_name(const std::string& output) {
  if (output == "-") return;
  std::string lower = output;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!(lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".png") == 0))
    throw UsageError("-o " + shown(output) + ": the picture is written as PNG; give a name ending in .png, or - for "
                     "standard output");
}

void write_picture(const Image& image, const std::string& output, std::ostream& out) {
  if (output == "-") {
    const std::vector<uint8_t> png = encode_png(image);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Flushed before the test below, since a failed write may show in the stream only once its
    // buffer is emptied.
    out.flush();
    if (!out) throw InputError("cannot write the picture to standard output");
    return;
  }
  write_png(image, output);
}

// Applied in order, so a later --set of the same token wins. Those before a bad one have already
// changed `state` when the error is thrown.
void apply_sets(const std::vector<std::string>& sets, FlightState& state) {
  for (const std::string& s : sets) {
    try {
      const auto [token, value] = parse_assignment(s);
      state[token] = value;
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--set ") + s + ": " + e.what());
    }
  }
}

FlightState load_state(const std::string& state_file) {
  if (state_file.empty()) return default_flight_state();
  try {
    return read_state_file(state_file);
  } catch (const std::runtime_error& e) {
    throw InputError(e.what());
  }
}

}  // namespace host::tool
