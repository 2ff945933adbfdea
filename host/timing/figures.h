// The benchmark figures of the gauge set: what the sound binding's update
// notification costs against the system calls it must make, what a value
// callback costs against an empty call, what each module file carries besides
// its pictures, what one update-and-draw cycle of the whole panel costs, and
// what drawing a gauge at other sizes costs per output pixel.
//
// Timings are ratios measured side by side: each figure is the median over
// interleaved pairs of short batches (the order within a pair alternates, so
// drift on a shared machine falls on both sides alike), with its spread
// (minimum, quartiles, maximum). Every function prints its figures as it goes
// and returns them as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace host {

struct BenchFigureOptions {
  std::string modules_dir;  // the ten .gau files
  // A directory holding a GaugeSound.dll for the figures with the library
  // present; empty: those figures are skipped and reported as such.
  std::string sound_dir;
  int pairs = 15;         // interleaved pairs of batches per figure
  double batch_ms = 2.0;  // a batch runs at least this long (one call at the least)
};

// Median and spread of a set of samples.
struct Spread {
  double median = 0, min = 0, q1 = 0, q3 = 0, max = 0;
};
Spread spread_of(std::vector<double> samples);
nlohmann::json to_json(const Spread& s);

// (a) One update notification (service 6) of the gauge service callback, as a
// ratio to exactly the system calls it must make, called through the module's
// own import address table: GetModuleHandleA and three GetProcAddress with the
// library present, GetModuleHandleA and a failing LoadLibraryA with it absent.
nlohmann::json binding_figures(const BenchFigureOptions& options, std::ostream& out);

// (b) Every value callback of the ten modules: cost per call as a ratio to an
// empty call of the same convention (double __stdcall f(void*)).
nlohmann::json callback_figures(const BenchFigureOptions& options, std::ostream& out);

// (c) Every module file: its size, the resource payload (the bytes of every
// resource's data), the overhead (the rest) and the bytes of each section,
// read from the file itself.
nlohmann::json module_file_figures(const BenchFigureOptions& options, std::ostream& out);

// (d) The whole panel: one update-and-draw cycle of the ten gauges with the
// library present and absent, and apart from it the failed loads an absent
// library costs (the two loader calls of every module's update).
nlohmann::json panel_figures(const BenchFigureOptions& options, std::ostream& out);

// (e) Every gauge drawn at twice and four times its own size against its own
// size: milliseconds per draw, and the time per output pixel as a ratio to
// the own size's (target 1.5x), through a placement's kept cache with the
// values moving from draw to draw, and afresh without one.
inline constexpr double kRenderRatioTarget = 1.5;
nlohmann::json render_figures(const BenchFigureOptions& options, std::ostream& out);

// Where the modules' LoadLibraryA("GaugeSound") finds the library: the
// user's directory (empty: never present), or an empty one of our own so
// that it is absent, unless it lies beside the program or on the system's
// path, which select() reports. At the end the library is released and the
// DLL directory is the system's again.
class SoundSelector {
 public:
  explicit SoundSelector(std::string sound_dir);
  ~SoundSelector();
  SoundSelector(const SoundSelector&) = delete;
  SoundSelector& operator=(const SoundSelector&) = delete;
  // Returns whether the wanted state holds.
  bool select(bool present);

 private:
  std::string sound_dir_, empty_;
};

// All five, in that order: {"binding": ..., "callbacks": ..., "files": ...,
// "panel": ..., "render": ...}.
nlohmann::json run_bench_figures(const BenchFigureOptions& options, std::ostream& out);

}  // namespace host
