/*
 * Turns a loaded gauge module into one plain record for printing. The linkage and header fields
 * are copied first, then each element is reported with its pictures and calibration angles, and
 * last the mouse table, where click areas are really pressed, so gathering the record runs module
 * code.
 */
#include "panel/definition_report.h"

#include <algorithm>
#include <cstdio>

#include "panel/render.h"

namespace host {

std::string code_ref(const Module& m, const void* p) {
  if (p == nullptr) return "none";
  char buf[32];
  // Subtracting the image base makes the text independent of the load address: 0x10001A30 in an
  // image at 0x10000000 reads "+0x1A30".
  std::snprintf(buf, sizeof buf, "+0x%X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p) - m.image_base()));
  return buf;
}

namespace {

std::vector<PictureReport> pictures_of(const Module& m, const ElementInfo& e) {
  std::vector<PictureReport> out;
  // An icon's images have consecutive ids. The count comes from the module, so it is clamped to
  // keep a damaged value from driving a huge loop; the report's image_count still shows the raw
  // number.
  const uint32_t count = e.is_icon() ? std::clamp<uint32_t>(e.image_count, 1, kMaxIconImages) : 1;
  for (uint32_t i = 0; i < count; ++i) {
    // Starts as "missing" and is cleared once the picture decodes; a failed decode leaves the size
    // at 0 x 0.
    PictureReport p{e.resource_id + i, 0, 0, "missing"};
    if (m.has_bitmap(p.id)) {
      try {
        const Bitmap b = m.bitmap(p.id);
        p.width = b.width, p.height = b.height, p.problem.clear();
      } catch (const ModuleError&) {
        p.problem = "unreadable";
      }
    }
    out.push_back(p);
  }
  return out;
}

ElementReport element_report(const Module& m, const ElementInfo& e, size_t index) {
  ElementReport r;
  r.index = index + 1;
  r.kind = e.kind;
  r.pictures = pictures_of(m, e);
  r.position = e.position;
  r.offset = e.offset;
  r.pivot = e.is_needle();
  r.image_flags = e.image_flags;
  r.children = e.child_count;
  // Without a source the token stays unset and the callback text stays empty, not "none".
  if (e.source) {
    r.token = e.token;
    r.callback = code_ref(m, e.callback);
  }
  if (e.is_icon()) r.switch_mode = e.switch_mode, r.image_count = e.image_count;
  if (e.is_needle()) {
    r.max_degrees_per_tick = e.max_degrees_per_tick;
    for (size_t k = 0; k < e.calibration.size(); ++k) {
      const CalibrationPoint& p = e.calibration[k];
      CalibrationReport c{p.x, p.y, p.value, bearing(e.position, p.x, p.y), std::nullopt};
      // The first point has no predecessor, so its step stays empty.
      if (k > 0) {
        const CalibrationPoint& q = e.calibration[k - 1];
        c.step = clockwise_step(bearing(e.position, q.x, q.y), c.angle);
      }
      r.calibration.push_back(c);
    }
  }
  return r;
}

}  // namespace

GaugeInspection inspect_gauge(Module& m) {
  const GaugeInfo& g = m.gauge();
  const GAUGESLINKAGE* l = m.linkage();
  GaugeInspection r;
  r.file = m.path();
  r.gauge = g.name;
  r.module_id = l->module_id;
  r.module_version = l->version;
  r.linkage_flags = l->flags;
  r.priority = l->priority;
  r.header_version = g.header_version;
  r.size_x_mm = g.size_x_mm;
  r.size_y_mm = g.size_y_mm;
  r.service_callback = code_ref(m, reinterpret_cast<const void*>(g.service_callback));
  r.tooltip = m.tooltip();
  for (size_t i = 0; i < g.elements.size(); ++i) r.elements.push_back(element_report(m, g.elements[i], i));
  for (size_t i = 0; i < g.mouse.size(); ++i) {
    const MouseRectInfo& rect = g.mouse[i];
    MouseReport mr;
    mr.index = i + 1;
    mr.kind = rect.kind;
    mr.box = rect.box;
    mr.cursor = rect.cursor;
    mr.mouse_flags = rect.mouse_flags;
    if (rect.kind == MOUSE_RECT_USER) mr.tooltip = rect.tooltip;
    if (rect.kind == MOUSE_RECT_CHILD) {
      // Clicks the box's top-left corner with the record's own flags, or a left click when it has
      // none. The press takes the index from 0, while the report counts from 1.
      const Module::ClickResult c =
          m.press(i, rect.box.x, rect.box.y, rect.mouse_flags ? rect.mouse_flags : MOUSE_LEFTSINGLE);
      mr.click_function = c.called;
      mr.returns = c.result;
      mr.events = c.events;
    }
    r.mouse.push_back(mr);
  }
  return r;
}

}  // namespace host
