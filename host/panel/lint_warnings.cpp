/*
 * Walks the gauge's mouse records once and reports two things: a click box that leaves the
 * background picture, and a tooltip record in a gauge with more than one click area. The
 * background's size comes from the first element's bitmap; when it cannot be had, bw stays -1, the
 * box test is skipped and the tooltip test still runs.
 */
#include <set>

#include "panel/lint.h"
#include "module/names.h"

namespace host {

std::vector<Violation> lint_warnings(const Module& m) {
  std::vector<Violation> found;
  const GaugeInfo& g = m.gauge();
  int bw = -1, bh = -1;
  if (!g.elements.empty() && m.has_bitmap(g.elements.front().resource_id)) {
    try {
      const Bitmap b = m.bitmap(g.elements.front().resource_id);
      bw = b.width, bh = b.height;
    } catch (const ModuleError&) {
      // An unreadable background is a violation the check reports already.
    }
  }
  auto where = [&](size_t i) { return "mouse record " + std::to_string(i + 1) + " (" + mouse_kind_name(g.mouse[i].kind) + ")"; };
  size_t areas = 0;
  std::optional<size_t> tooltip;
  for (size_t i = 0; i < g.mouse.size(); ++i) {
    const MouseRectInfo& r = g.mouse[i];
    if (r.kind == MOUSE_RECT_USER && !tooltip) tooltip = i;
    if (r.kind != MOUSE_RECT_CHILD) continue;
    ++areas;
    const PIXBOX& b = r.box;
    // The far edges are summed in 64 bits so that a huge offset cannot wrap. A box ending exactly
    // at bw or bh still counts as inside.
    if (bw > 0 && (b.x < 0 || b.y < 0 || static_cast<int64_t>(b.x) + b.width > bw ||
                   static_cast<int64_t>(b.y) + b.height > bh))
      found.push_back({where(i), "box (" + std::to_string(b.x) + ", " + std::to_string(b.y) + ", " +
                                     std::to_string(b.width) + ", " + std::to_string(b.height) +
                                     ") reaches outside the background picture (" + std::to_string(bw) + "x" +
                                     std::to_string(bh) + "); that part can never be clicked"});
  }
  if (tooltip && areas > 1)
    found.push_back({where(*tooltip), "\"" + g.mouse[*tooltip].tooltip + "\" is the one tooltip of the gauge, shown over all " +
                                          std::to_string(areas) + " click areas"});
  return found;
}

}  // namespace host
