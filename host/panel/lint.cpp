/*
 * Checks a loaded gauge module against the rules this tool expects of its gauges and returns the
 * broken ones as place and problem pairs. lint() builds a Linter on the module and runs its checks
 * in a fixed order, from the linkage through the header, elements and pictures to the mouse table.
 * The checks read the module's parsed gauge data and append to one shared list, so a broken rule
 * does not stop the ones after it. Most of the work is reading, but the mouse check also presses
 * the click areas, which runs the module's own click functions.
 */
#include "panel/lint.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "module/names.h"
#include "panel/render.h"
#include "words/paths.h"

namespace host {

namespace {

// Windows passes an integer resource id in the pointer itself, so it must be tested before it is
// read as a string. Ids are stored as plain digits and names in quotes; check_pictures tells the
// two apart by the first character. For example, id 4352 becomes 4352 without quotes.
BOOL CALLBACK collect_name(HMODULE, LPCSTR, LPSTR name, LONG_PTR out) {
  auto* ids = reinterpret_cast<std::vector<std::string>*>(out);
  ids->push_back(IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<uintptr_t>(name))
                                      : std::string("\"") + name + "\"");
  // Returning TRUE keeps the enumeration going; FALSE would end it after the first bitmap.
  return TRUE;
}

// One bitmap id can be present in several languages, so this is called once for each and gathers
// them into the caller's vector.
BOOL CALLBACK collect_language(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR out) {
  reinterpret_cast<std::vector<LANGID>*>(out)->push_back(language);
  return TRUE;
}

// Made for a single run: g_ refers to data owned by the module, which must outlive the Linter, and
// run() moves the collected list out at its end.
class Linter {
 public:
  explicit Linter(Module& m) : m_(m), g_(m.gauge()) {}

  std::vector<Violation> run() {
    check_linkage();
    check_header();
    check_elements();
    check_pictures();
    check_mouse();
    return std::move(out_);
  }

 private:
  void report(const std::string& where, const std::string& problem) { out_.push_back({where, problem}); }
  // Callers name T explicitly, so found and wanted convert to one type before they are compared,
  // and the show function decides how both values are spelled in the message.
  template <typename T>
  void expect(const std::string& where, const std::string& field, T found, T wanted, std::string (*show)(T)) {
    if (found != wanted) report(where, field + " is " + show(found) + ", expected " + show(wanted));
  }
  static std::string show_u(uint32_t v) { return number_and_hex(v); }
  static std::string show_i(int32_t v) { return std::to_string(v); }

  std::string element_where(size_t i) const { return element_name(i, g_.elements[i].kind); }

  void check_linkage() {
    const GAUGESLINKAGE* l = m_.linkage();
    expect<uint32_t>("Linkage", "module flags", l->flags, 0, show_u);
    expect<uint32_t>("Linkage", "module priority", l->priority, 0, show_u);
    if (l->module_init == nullptr) report("Linkage", "module_init is missing");
    if (l->module_deinit == nullptr) report("Linkage", "module_deinit is missing");
    // Counts table slots up to the first null one. The order of the tests matters: the count limit
    // comes first, then whether the slot lies inside the module, and only then is the slot read,
    // so a table without a null end stops at a bound instead of running on.
    size_t headers = 0;
    while (headers < kMaxGauges && m_.contains(&l->gauge_table[headers], sizeof(void*)) && l->gauge_table[headers])
      ++headers;
    if (headers != kGaugesPerModule)
      report("Linkage", "gauge table holds " + std::to_string(headers) + " gauge headers, expected one");
    const GAUGE_IMPORT_TABLE* t = m_.import_table();
    if (t->end.id != 0 || t->end.pointer != nullptr)
      report("ImportTable", "second entry is not the all-zero terminator (id " + hex(t->end.id) + ")");
  }

  void check_header() {
    const GAUGEHDR* h = g_.header;
    const std::string where = "gauge header";
    expect<uint32_t>(where, "header version", h->header_version, GAUGE_HEADER_VERSION, show_u);
    std::string extension;
    const std::string stem = file_stem(m_.path(), &extension);
    // The gauge name must match the file name exactly, including case, while the extension below
    // is compared without regard to case.
    if (g_.name != stem) report(where, "gauge name \"" + g_.name + "\" differs from the file name \"" + stem + "\"");
    if (_stricmp(extension.c_str(), ".gau") != 0)
      report("module file", "extension is \"" + extension + "\", expected \".gau\"");
    expect<uint32_t>(where, "default size", h->size_x_mm, kDefaultSizeMm, show_u);
    // The two arrays run in parallel: names[i] is the word for routines[i] in the message, so an
    // entry added or moved in one must be added or moved in the other, and the loop bound kept in
    // step.
    const GAUGE_ROUTINE routines[] = {h->query_routine,    h->install_routine, h->initialize_routine, h->update_routine,
                                      h->generate_routine, h->draw_routine,    h->kill_routine};
    const char* names[] = {"query", "install", "initialize", "update", "generate", "draw", "kill"};
    for (size_t i = 0; i < 7; ++i)
      if (routines[i] != nullptr) report(where, std::string(names[i]) + " routine is set; gauges use none");
    if (h->gauge_callback == nullptr) report(where, "no gauge service callback");
    if (h->mouse_rect == nullptr) report(where, "no mouse table");
    if (h->parameters != nullptr || h->usage != nullptr) report(where, "parameter or usage text is set");
    if (h->user_data != 0 || h->flags != 0) report(where, "user data or flags are set");
  }

  // Walks the elements from the root down. Index 0 must be the background; the rest hang below it
  // one by one. The two sets live across the whole walk so that a pointer seen at an earlier
  // element is recognised at a later one.
  void check_elements() {
    const auto& els = g_.elements;
    std::set<const void*> failure_lists, callbacks;
    for (size_t i = 0; i < els.size(); ++i) {
      const ElementInfo& e = els[i];
      const std::string where = element_where(i);
      if (i == 0) {
        if (e.kind != ELEMENT_TYPE_STATIC_IMAGE) report(where, "the root element is not the background static image");
        expect<uint32_t>(where, "bitmap", e.resource_id, kBackgroundResource, show_u);
        if (e.position.x != 0 || e.position.y != 0)
          report(where, "position is " + point_text(e.position) + ", expected (0, 0)");
      } else if (e.kind == ELEMENT_TYPE_STATIC_IMAGE) {
        report(where, "a static image below the background");
      }
      // Needles are exempt because their offset is the pivot within the needle picture, which
      // check_pictures tests against that picture's size.
      if (!e.is_needle() && (e.offset.x != 0 || e.offset.y != 0))
        report(where, "offset is " + point_text(e.offset) + ", expected (0, 0)");
      expect<uint32_t>(where, "image flags", e.image_flags, kElementImageFlags, show_u);
      expect<uint32_t>(where, "aircraft-special instrumentation flags", e.special_flags, 0, show_u);
      if (e.gauge_header != g_.header) report(where, "gauge header pointer is not this module's header");
      if (e.previous_element != nullptr) report(where, "previous element is set");

      // A chain: one child each, none below the last, and no empty list there.
      const bool last = i + 1 == els.size();
      if (!last && e.child_count != 1)
        report(where, "child list holds " + std::to_string(e.child_count) + " elements; a chain holds one");
      // Tests the pointer rather than the count, since a child list that is there but holds
      // nothing would also count zero.
      if (last && e.record->next_element != nullptr)
        report(where, "the last element has a child list; it should have none");

      if (e.failure_list == nullptr) {
        report(where, "no failure list; each element has its own, holding only the terminator");
      } else {
        // insert() reports through its second value whether the pointer was new, so the first
        // element with a list passes and a later one with the same list is reported.
        if (!failure_lists.insert(e.failure_list).second) report(where, "failure list is shared with another element");
        const bool only_terminator = e.failures.size() == 1 && e.failures[0].action == 0 && e.failures[0].reserved == 0;
        if (!only_terminator)
          report(where, "failure list holds " + std::to_string(e.failures.size() - 1) +
                            " entries before its terminator; it should hold only the terminator");
      }

      // Only needles and icons show a value, so only they need a callback. A null one is reported
      // once as missing and is not put in the set, so two missing callbacks are not also called
      // shared.
      if (e.is_needle() || e.is_icon()) {
        if (e.callback == nullptr)
          report(where, "no value callback");
        else if (!callbacks.insert(e.callback).second)
          report(where, "value callback is shared with another element");
      }
      if (e.is_needle()) check_needle(i);
      if (e.is_icon()) check_icon(i);
    }
  }

  // Checks the needle's own record and its calibration table. The element's position is the pivot,
  // and the bearing of each point from it gives the needle's angle for that point's value.
  void check_needle(size_t i) {
    const ElementInfo& e = g_.elements[i];
    const std::string where = element_where(i);
    expect<uint32_t>(where, "bitmap", e.resource_id, kNeedlePicture, show_u);
    expect<uint32_t>(where, "maximum degrees per tick", e.max_degrees_per_tick, 0, show_u);
    const auto& pts = e.calibration;
    if (pts.size() < 2)
      report(where, "calibration table has " + std::to_string(pts.size()) + " points, at least 2 needed");
    double sweep = 0;
    for (size_t k = 0; k < pts.size(); ++k) {
      const std::string p = where + ": calibration point " + std::to_string(k + 1);
      if (pts[k].degrees != 0.0) report(p, "degrees is set; angles come from the point's position");
      // A point on the pivot has no direction from it, so no bearing can be worked out.
      if (pts[k].x == e.position.x && pts[k].y == e.position.y) report(p, "lies on the pivot and gives no angle");
      if (k > 0) {
        // Written as a negated greater-than so that equal values and NaN are reported as well as
        // falling ones.
        if (!(pts[k].value > pts[k - 1].value)) report(p, "value does not increase from the point before");
        // Adds up the steps between neighbouring points, so the total can pass a full turn even
        // though each bearing alone cannot show it. Three steps of 150 degrees add up to 450 and
        // are reported below.
        sweep +=
            clockwise_step(bearing(e.position, pts[k - 1].x, pts[k - 1].y), bearing(e.position, pts[k].x, pts[k].y));
      }
    }
    if (sweep >= 360.0) report(where, "calibration points sweep more than a full turn clockwise");
  }

  void check_icon(size_t i) {
    const ElementInfo& e = g_.elements[i];
    const std::string where = element_where(i);
    expect<uint32_t>(where, "switch mode", e.switch_mode, ICON_SWITCH_TYPE_STEP_TO, show_u);
    expect<uint32_t>(where, "number of images", e.image_count, kIconImageCount, show_u);
    if (e.switch_count != 0 || e.scale != 0.0 || e.icon_offset != 0)
      report(where, "switch count, scale or offset is set");
  }

  // Element pictures: present, readable, in language 1033, where they belong
  // and nothing else among the module's bitmaps.
  void check_pictures() {
    std::map<uint32_t, Bitmap> used;
    std::set<uint32_t> wanted;
    // Loads a bitmap once and hands out a pointer to the stored copy, or null after reporting a
    // problem. The pointers stay valid as more pictures are added because a std::map does not move
    // its entries. The id counts as wanted before the load is tried, so an unreadable picture is
    // not reported again below as unused.
    auto need = [&](uint32_t id, const std::string& where) -> const Bitmap* {
      wanted.insert(id);
      if (auto it = used.find(id); it != used.end()) return &it->second;
      if (!m_.has_bitmap(id)) {
        report(where, "bitmap " + number_and_hex(id) + " is missing");
        return nullptr;
      }
      try {
        return &used.emplace(id, m_.bitmap(id)).first->second;
      } catch (const ModuleError& error) {
        report("bitmap " + number_and_hex(id), error.problem);
        return nullptr;
      }
    };
    const auto& els = g_.elements;
    const Bitmap* background = nullptr;
    for (size_t i = 0; i < els.size(); ++i) {
      const ElementInfo& e = els[i];
      const std::string where = element_where(i);
      // The root is left out because check_elements tests its id. The steps of 256 leave room for
      // the second picture of an icon at the next id: 4608 is 18 times 256 and passes, with its
      // pair at 4609, while an element naming 4609 itself is reported.
      if (i > 0 && (e.resource_id < kFirstElementPicture || e.resource_id > kLastElementPicture ||
                    e.resource_id % kElementPictureStep))
        report(where, "bitmap id " + number_and_hex(e.resource_id) +
                          " is not a multiple of 256 from 4352 (0x1100) to 6400 (0x1900)");
      const Bitmap* first = need(e.resource_id, where);
      if (i == 0) background = first;
      if (e.is_icon()) {
        const Bitmap* second = need(e.resource_id + 1, where + ", second picture of its pair");
        if (first && second && (first->width != second->width || first->height != second->height))
          report(where, "the two pictures of its pair differ in size");
        // A picture may end exactly at the background's edge: one 40 wide at x 60 on a background
        // 100 wide gives 100 and passes, while x 61 gives 101 and is reported. If either picture
        // could not be loaded, the test is skipped, as that was already reported.
        if (first && background &&
            (e.position.x < 0 || e.position.y < 0 || e.position.x + first->width > background->width ||
             e.position.y + first->height > background->height))
          report(where, "picture at " + point_text(e.position) + " reaches past the background");
      }
      if (e.is_needle()) {
        // The pivot has to be a pixel of the picture, so in one 20 wide an x of 19 passes and 20
        // does not.
        if (first && (e.offset.x < 0 || e.offset.y < 0 || e.offset.x >= first->width || e.offset.y >= first->height))
          report(where, "pivot " + point_text(e.offset) + " lies outside the needle picture");
        if (background)
          for (size_t k = 0; k < e.calibration.size(); ++k) {
            const auto& p = e.calibration[k];
            if (p.x < 0 || p.y < 0 || p.x >= background->width || p.y >= background->height)
              report(where + ": calibration point " + std::to_string(k + 1), "lies outside the background");
          }
      }
    }
    // Now the other way round: goes through the bitmaps the module really holds and reports those
    // no element asked for. This must follow the loop above, which fills the wanted set.
    std::vector<std::string> present;
    EnumResourceNamesA(m_.handle(), MAKEINTRESOURCEA(kBitmapResourceType), collect_name,
                       reinterpret_cast<LONG_PTR>(&present));
    for (const std::string& name : present) {
      const bool numeric = name[0] != '"';
      // The conversion cannot meet a non-number, since unquoted entries were written from an
      // integer by collect_name. A quoted name gets 0 only as a filler and is reported by its
      // name.
      const uint32_t id = numeric ? static_cast<uint32_t>(std::stoul(name)) : 0;
      if (!numeric || !wanted.count(id)) {
        report("bitmap " + (numeric ? number_and_hex(id) : name), "no element uses it");
        continue;
      }
      std::vector<LANGID> languages;
      EnumResourceLanguagesA(m_.handle(), MAKEINTRESOURCEA(kBitmapResourceType), MAKEINTRESOURCEA(id), collect_language,
                             reinterpret_cast<LONG_PTR>(&languages));
      for (LANGID l : languages)
        if (l != kPictureLanguage)
          report("bitmap " + number_and_hex(id), "language " + hex(l) + ", expected 0x409 (1033)");
    }
  }

  // Parent, an optional tooltip, the click areas, end parent, end of list.
  void check_mouse() {
    const auto& rs = g_.mouse;
    if (g_.header->mouse_rect == nullptr) return;
    // The stage says what may come next. Each known kind before the end of the list moves it on
    // even when it was out of place, so one misplaced record does not make the rest fail: without
    // a parent, the first click area is reported and the areas after it pass. Tooltip and click
    // areas may both be absent.
    enum Stage { kParent, kTooltipOrArea, kArea, kDone } stage = kParent;
    std::map<uint32_t, size_t> event_owner;
    for (size_t i = 0; i < rs.size(); ++i) {
      const MouseRectInfo& r = rs[i];
      const std::string where = "mouse record " + std::to_string(i + 1) + " (" + mouse_kind_name(r.kind) + ")";
      bool in_order = false;
      switch (r.kind) {
        case MOUSE_RECT_PARENT:
          in_order = stage == kParent;
          stage = kTooltipOrArea;
          break;
        case MOUSE_RECT_USER:
          in_order = stage == kTooltipOrArea;
          stage = kArea;
          break;
        case MOUSE_RECT_CHILD:
          in_order = stage == kTooltipOrArea || stage == kArea;
          stage = kArea;
          break;
        case MOUSE_RECT_END_PARENT:
          in_order = stage == kTooltipOrArea || stage == kArea;
          stage = kDone;
          break;
        case MOUSE_RECT_EOL:
          // The stage alone would not do here, because a record of unknown kind leaves it at done.
          // Looking at the record just before makes sure the end of the list directly follows the
          // end of the parent.
          in_order = stage == kDone && i > 0 && rs[i - 1].kind == MOUSE_RECT_END_PARENT;
          break;
        default:
          break;
      }
      if (!in_order)
        report(where,
               "out of order: a mouse table is the parent, an optional tooltip, the click areas, end parent "
               "and end of list");
      if (r.help_id != 0 || r.event_field != 0) report(where, "help id or event field is set");
      if (r.kind == MOUSE_RECT_CHILD) {
        check_area(i, where, &event_owner);
        continue;
      }
      const bool zero_box = r.box.x == 0 && r.box.y == 0 && r.box.width == 0 && r.box.height == 0;
      if (!zero_box || r.cursor != CURSOR_NONE || r.mouse_flags != 0)
        report(where, "box, cursor or mouse flags are set; only click areas have them");
      // In a tooltip record the function slot is where the text is looked for and the argument
      // slot holds the text's arguments; in the parent and end records both must be null.
      if (r.kind == MOUSE_RECT_USER) {
        if (r.function == nullptr || r.tooltip.empty()) report(where, "no tooltip text");
        if (r.arguments == nullptr)
          report(where, "no tooltip argument list");
        else if (!r.tooltip_args_all_zero)
          report(where, "tooltip argument list is not a single empty terminator");
      } else if (r.function != nullptr || r.arguments != nullptr) {
        report(where, "function or argument slot is set");
      }
    }
    if (rs.empty() || rs.back().kind != MOUSE_RECT_EOL)
      report("mouse table", "does not end with an end-of-list record");
  }

  // Checks one click area and then presses it to see what it sends. event_owner is shared by the
  // areas of the table and maps an event id to the index of the first record that sent it.
  void check_area(size_t i, const std::string& where, std::map<uint32_t, size_t>* event_owner) {
    const MouseRectInfo& r = g_.mouse[i];
    if (r.box.width <= 0 || r.box.height <= 0) report(where, "box has no area");
    if (r.cursor != CURSOR_UPARROW && r.cursor != CURSOR_DOWNARROW && r.cursor != CURSOR_HAND)
      report(where, "cursor " + std::to_string(r.cursor) + " is none of up arrow, down arrow, hand");
    expect<uint32_t>(where, "mouse flags", r.mouse_flags, MOUSE_LEFTSINGLE, show_u);
    if (r.arguments != nullptr) report(where, "argument slot is set");
    if (r.function == nullptr) {
      report(where, "no click function");
      // Without a function there is nothing to press, so the checks on events and result are
      // skipped.
      return;
    }
    // Presses at the box's top left corner. The left click flag is added to the record's own
    // flags, so an area whose flags were reported above still gets a left click.
    const Module::ClickResult c = m_.press(i, r.box.x, r.box.y, MOUSE_LEFTSINGLE | r.mouse_flags);
    if (c.events.size() != 1) {
      report(where, "click function sent " + std::to_string(c.events.size()) + " events, expected one");
    } else {
      if (c.events[0].value != 0)
        report(where, "click function sent the value " + std::to_string(c.events[0].value) + ", expected 0");
      // emplace() keeps the existing entry when the event is already known, so the message names
      // the first sender. If the records at index 2 and 4 send the same event, the fifth is
      // reported as sending what mouse record 3 does.
      if (const auto [it, fresh] = event_owner->emplace(c.events[0].event_id, i); !fresh)
        report(where, "sends event " + number_and_hex(c.events[0].event_id) + " as mouse record " +
                          std::to_string(it->second + 1) + " does");
    }
    if (c.result != 0) report(where, "click function returned " + std::to_string(c.result) + ", expected FALSE");
  }

  // Not const, because checking the click areas presses them through the module.
  Module& m_;
  const GaugeInfo& g_;
  std::vector<Violation> out_;
};

}  // namespace

std::vector<Violation> lint(Module& module) { return Linter(module).run(); }

}  // namespace host
