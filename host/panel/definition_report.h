// What `inspect` reports about a gauge, gathered once from the loaded module:
// the text and the JSON printers only format this record, neither walks the
// definition or clicks the module itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module/module.h"

namespace host {

struct PictureReport {
  uint32_t id = 0;
  int width = 0, height = 0;
  std::string problem;  // empty when the picture reads; "missing", "unreadable"
};

struct CalibrationReport {
  int32_t x = 0, y = 0;
  double value = 0;
  double angle = 0;           // degrees clockwise from straight up, seen from the pivot
  std::optional<double> step;  // clockwise turn from the point before
};

struct ElementReport {
  size_t index = 0;  // from 1, in drawing order
  uint32_t kind = 0;
  std::vector<PictureReport> pictures;  // one, or an icon's images
  PIXPOINT position{}, offset{};
  bool pivot = false;  // a needle: the offset is the pivot in its picture
  uint32_t image_flags = 0;
  size_t children = 0;
  std::optional<uint32_t> token;  // needles and icons
  std::string callback;           // "+0x1A30" in the module image, or "none"
  // Icons.
  uint32_t switch_mode = 0, image_count = 0;
  // Needles.
  std::vector<CalibrationReport> calibration;
  uint32_t max_degrees_per_tick = 0;
};

struct MouseReport {
  size_t index = 0;  // from 1, in table order
  uint32_t kind = 0;
  PIXBOX box{};
  int32_t cursor = 0;
  uint32_t mouse_flags = 0;
  std::string tooltip;  // a tooltip record's text
  // A click area, pressed once to find out what it sends.
  bool click_function = false;
  GAUGE_BOOL returns = 0;
  std::vector<KeyEvent> events;
};

struct GaugeInspection {
  std::string file;
  std::string gauge;
  uint32_t module_id = 0, module_version = 0, linkage_flags = 0, priority = 0;
  uint32_t header_version = 0;
  uint32_t size_x_mm = 0, size_y_mm = 0;
  std::string service_callback;
  std::optional<std::string> tooltip;
  std::vector<ElementReport> elements;
  std::vector<MouseReport> mouse;
};

// Gathers the record; presses each click area once with its own kind of click.
GaugeInspection inspect_gauge(Module& module);

// Where a pointer lies in the module image: "+0x1A30", or "none".
std::string code_ref(const Module& module, const void* p);

}  // namespace host
