// Each module's gauge definition, walked from Linkage in the loaded module and
// compared with the expected description, record by record and field by field.
#include <gtest/gtest.h>

#include <set>
#include <span>
#include <thread>

#include "test_support.h"

namespace {

using host::CalibrationPoint;
using host::Module;
using testing_support::module_path;

// One flat shape serves three element kinds. The helpers below fill members that a kind lacks with
// zeros or an empty list, and ElementChainMatches decides by kind which of them it compares.
struct ExpectedElement {
  uint32_t kind;
  uint32_t resource_id;
  PIXPOINT position;
  PIXPOINT offset;                            // needles: the pivot inside the picture
  uint32_t token;                             // needles and icons
  std::vector<CalibrationPoint> calibration;  // needles
};

// The members other than event_id and tooltip mirror fields of the table record. event_id cannot
// be read from the table, so MouseTableMatches finds it out by calling the record's function and
// looking at what was sent.
struct ExpectedMouseRect {
  uint32_t kind;
  PIXBOX box;
  int32_t cursor;
  uint32_t event_id;    // click areas: the event their click function sends
  std::string tooltip;  // tooltip records
};

// Both lists must be complete, closing mouse records included, because the tests compare sizes
// first and then go index by index. The whole struct is the parameter of the Definition tests.
struct ExpectedGauge {
  std::string name;
  std::vector<ExpectedElement> elements;  // chain order, background first
  std::vector<ExpectedMouseRect> mouse;
};

// The token 0 here is only a filler: ElementChainMatches leaves a static image before it compares
// tokens and checks instead that the element has no source.
ExpectedElement background() { return {ELEMENT_TYPE_STATIC_IMAGE, 0x100, {0, 0}, {0, 0}, 0, {}}; }
// The pivot on the background is stored as the position and the pivot inside the needle picture as
// the offset. The points are taken by value and moved into the result.
ExpectedElement needle(PIXPOINT pivot, PIXPOINT picture_pivot, uint32_t token, std::vector<CalibrationPoint> points) {
  return {ELEMENT_TYPE_NEEDLE, 0x1100, pivot, picture_pivot, token, std::move(points)};
}
// The offset is fixed at {0, 0}, and since offsets are compared for every kind, an icon with any
// other offset fails the chain test.
ExpectedElement icon(uint32_t resource_id, PIXPOINT position, uint32_t token) {
  return {ELEMENT_TYPE_ICON, resource_id, position, {0, 0}, token, {}};
}
ExpectedMouseRect parent() { return {MOUSE_RECT_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, ""}; }
ExpectedMouseRect tooltip(std::string text) { return {MOUSE_RECT_USER, {0, 0, 0, 0}, CURSOR_NONE, 0, std::move(text)}; }
// The box is x, y, width, height, so its last pixel is x + width - 1, y + height - 1. For {573,
// 61, 173, 161} that is 745, 221, the point kClicks uses as landing_area_last_pixel.
ExpectedMouseRect click(PIXBOX box, int32_t cursor, uint32_t event_id) {
  return {MOUSE_RECT_CHILD, box, cursor, event_id, ""};
}
ExpectedMouseRect end_parent() { return {MOUSE_RECT_END_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, ""}; }
// The terminator counts as a record: it stands at the end of each expected list and so takes part
// in the size comparison.
ExpectedMouseRect end_of_list() { return {MOUSE_RECT_EOL, {0, 0, 0, 0}, CURSOR_NONE, 0, ""}; }

// The table is built on the first call and the same object is returned afterwards. The order
// within elements and mouse matters, since records are matched by index. A gauge's name also
// selects the module file to load and becomes the test's name.
const std::vector<ExpectedGauge>& expected_gauges() {
  static const std::vector<ExpectedGauge> gauges = {
      {"PitotDial",
       {background(), needle({77, 77}, {5, 5}, 0x3D, {{93, 25, 0.0, 0}, {36, 36, 82.0, 0}})},
       {parent(), end_parent(), end_of_list()}},
      {"ClimbDial",
       {background(), needle({70, 67}, {5, 5}, 0x41, {{73, 118, -1000.0, 0}, {20, 67, 0.0, 0}, {70, 19, 1000.0, 0}})},
       {parent(), end_parent(), end_of_list()}},
      {"RevDial",
       {background(), needle({260, 255}, {258, 260}, 0x186,
                             {{273, 462, 0.0, 0},
                              {189, 450, 500.0, 0},
                              {108, 402, 1000.0, 0},
                              {66, 334, 1500.0, 0},
                              {48, 247, 2000.0, 0},
                              {63, 179, 2500.0, 0},
                              {110, 108, 3000.0, 0},
                              {174, 60, 3500.0, 0},
                              {267, 43, 4000.0, 0},
                              {351, 65, 4500.0, 0},
                              {404, 103, 5000.0, 0}})},
       {parent(), end_parent(), end_of_list()}},
      {"TankDial",
       {background(), needle({271, 270}, {36, 30}, 0x131,
                             {{263, 470, 0.0, 0},
                              {184, 459, 0.25, 0},
                              {108, 413, 0.5, 0},
                              {59, 351, 0.75, 0},
                              {38, 267, 1.0, 0},
                              {47, 196, 1.25, 0},
                              {95, 108, 1.5, 0},
                              {177, 55, 1.75, 0},
                              {263, 36, 2.0, 0}})},
       {parent(), end_parent(), end_of_list()}},
      {"CrankButton",
       {background(), icon(0x1300, {0, 0}, 0x1018B)},
       {parent(), click({2, 2, 57, 58}, CURSOR_UPARROW, 0x1018B), end_parent(), end_of_list()}},
      {"CrankLamp", {background(), icon(0x1100, {0, 0}, 0x233)}, {parent(), end_parent(), end_of_list()}},
      {"MasterButton",
       {background(), icon(0x1100, {0, 0}, 0x16C)},
       {parent(), tooltip("Master/battery/magnetos ON"), click({2, 2, 151, 150}, CURSOR_HAND, 0x102C1), end_parent(),
        end_of_list()}},
      {"MasterLamp", {background(), icon(0x1200, {0, 0}, 0x16C)}, {parent(), end_parent(), end_of_list()}},
      {"CutoffLever",
       {background(), icon(0x1200, {0, 0}, 0x230)},
       {parent(), click({70, 8, 98, 137}, CURSOR_UPARROW, 0x100EE),
        click({70, 148, 98, 117}, CURSOR_DOWNARROW, 0x100F2), end_parent(), end_of_list()}},
      // Buttons top to bottom, then lamps top to bottom; a row's button and
      // lamp read the same token.
      {"LampBank",
       {background(), icon(0x1200, {586, 66}, 0xE), icon(0x1300, {586, 262}, 0x26B), icon(0x1400, {586, 474}, 0xB),
        icon(0x1500, {585, 682}, 0x170), icon(0x1600, {472, 109}, 0xE), icon(0x1700, {477, 313}, 0x26B),
        icon(0x1800, {475, 515}, 0xB), icon(0x1900, {473, 730}, 0x170)},
       {parent(), tooltip("Push For Strobe Light"), click({573, 61, 173, 161}, CURSOR_UPARROW, 0x100D7),
        click({581, 259, 161, 157}, CURSOR_UPARROW, 0x1034B), click({577, 465, 167, 166}, CURSOR_UPARROW, 0x10018),
        click({574, 670, 176, 171}, CURSOR_UPARROW, 0x102BF), end_parent(), end_of_list()}},
  };
  return gauges;
}

// Every byte of a record outside the listed [offset, offset + size) ranges is zero.
void expect_zero_except(const void* record, size_t size, std::initializer_list<std::pair<size_t, size_t>> set_fields,
                        const std::string& what) {
  // Looking at the record as raw bytes brings in padding and members without a name in the list,
  // which a comparison member by member would pass over.
  const auto* bytes = static_cast<const uint8_t*>(record);
  for (size_t i = 0; i < size; ++i) {
    bool listed = false;
    // Ranges are half-open and may come in any order: {8, 4} exempts bytes 8 to 11, and byte 12 is
    // checked again. With an empty list no byte is exempt.
    for (const auto& [offset, length] : set_fields) listed |= i >= offset && i < offset + length;
    // An EXPECT rather than an ASSERT, so one run reports each stray byte with its index.
    if (!listed) EXPECT_EQ(bytes[i], 0) << what << ": byte " << i << " should be zero";
  }
}

// Runs each test below once per expected gauge, against the module of the same name.
class Definition : public ::testing::TestWithParam<ExpectedGauge> {
 protected:
  void SetUp() override {
    // The load happens anew for each test, and the fixture's destruction gives the module up
    // again, so a test must not keep pointers into it beyond its own body.
    module_ = Module::load(module_path(GetParam().name));
  }
  std::unique_ptr<Module> module_;
};

TEST_P(Definition, LinkageLeadsToOneHeaderNamedLikeTheFile) {
  GAUGESLINKAGE* l = module_->linkage();
  EXPECT_EQ(l->module_id, 0x13u);
  EXPECT_EQ(l->flags, 0u);
  EXPECT_EQ(l->priority, 0u);
  EXPECT_EQ(l->version, 0x0800u);
  // The init and deinit functions only have to lie inside the loaded module. Their addresses
  // depend on where it was loaded, so no fixed value could be expected.
  EXPECT_TRUE(module_->contains(reinterpret_cast<void*>(l->module_init)));
  EXPECT_TRUE(module_->contains(reinterpret_cast<void*>(l->module_deinit)));
  // Stops the test if there is no first header, since the checks that follow are about that
  // header.
  ASSERT_NE(l->gauge_table[0], nullptr);
  // The null second entry ends the table, which is what limits the module to one gauge.
  EXPECT_EQ(l->gauge_table[1], nullptr);
  EXPECT_EQ(module_->gauge().name, GetParam().name);
}

TEST_P(Definition, HeaderSetsOnlyItsListedFields) {
  const GAUGEHDR* h = module_->gauge().header;
  EXPECT_EQ(h->header_version, 800u);
  EXPECT_EQ(h->size_x_mm, 100u);
  EXPECT_TRUE(module_->contains(reinterpret_cast<void*>(h->gauge_callback)));
  // Checked with the size of a pointer, and as an ASSERT, because the next line reads a whole
  // pointer from this address.
  ASSERT_TRUE(module_->contains(h->elements_list, sizeof(void*)));
  // The list's first entry must be the very record the walk began with, compared by address and
  // not by content.
  EXPECT_EQ(*h->elements_list, module_->gauge().elements.front().record);
  EXPECT_NE(h->mouse_rect, nullptr);
  // Each listed field counts as 4 bytes, the pointers too, so the ranges hold for a 32-bit build.
  // A header field that gets a value on purpose must be added here, or its bytes are reported as
  // stray.
  expect_zero_except(h, sizeof *h,
                     {{offsetof(GAUGEHDR, header_version), 4},
                      {offsetof(GAUGEHDR, gauge_name), 4},
                      {offsetof(GAUGEHDR, elements_list), 4},
                      {offsetof(GAUGEHDR, size_x_mm), 4},
                      {offsetof(GAUGEHDR, mouse_rect), 4},
                      {offsetof(GAUGEHDR, gauge_callback), 4}},
                     "gauge header");
}

TEST_P(Definition, ElementChainMatches) {
  const auto& expected = GetParam().elements;
  const auto& actual = module_->gauge().elements;
  // The loop indexes both lists by the expected size, so a difference in length has to end the
  // test here.
  ASSERT_EQ(actual.size(), expected.size());
  // These collect addresses over the whole chain. Inserting one that is already there returns
  // false in second, which is how two elements sharing a list or a callback are found.
  std::set<const void*> failure_lists, callbacks;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("element " + std::to_string(i + 1));
    const auto& e = expected[i];
    const auto& a = actual[i];
    EXPECT_EQ(a.kind, e.kind);
    EXPECT_EQ(a.resource_id, e.resource_id);
    EXPECT_EQ(a.position.x, e.position.x);
    EXPECT_EQ(a.position.y, e.position.y);
    EXPECT_EQ(a.offset.x, e.offset.x);
    EXPECT_EQ(a.offset.y, e.offset.y);
    EXPECT_EQ(a.gauge_header, module_->gauge().header);
    // Expected to be null for each element, including those further down the chain, so the chain
    // can be followed only from parent to child.
    EXPECT_EQ(a.previous_element, nullptr);
    EXPECT_EQ(a.image_flags, 0x83u);
    EXPECT_EQ(a.special_flags, 0u);
    // A chain: one child each, none below the last.
    EXPECT_EQ(a.child_count, i + 1 < expected.size() ? 1u : 0u);
    // Its own failure list holding only the terminator.
    ASSERT_EQ(a.failures.size(), 1u);
    // The single entry is the terminator, recognisable by its three zero members.
    EXPECT_EQ(a.failures[0].key, 0u);
    EXPECT_EQ(a.failures[0].action, 0u);
    EXPECT_EQ(a.failures[0].reserved, 0u);
    EXPECT_TRUE(failure_lists.insert(a.failure_list).second) << "failure list shared";

    const ELEMENT_HEADER* r = a.record;
    // The expected kind selects the layout in which the rest of the record is read. A static image
    // has no value behind it, so the bytes after the common header must be zero throughout.
    if (e.kind == ELEMENT_TYPE_STATIC_IMAGE) {
      expect_zero_except(reinterpret_cast<const uint8_t*>(r) + sizeof(ELEMENT_HEADER),
                         sizeof(ELEMENT_STATIC_IMAGE) - sizeof(ELEMENT_HEADER), {}, "static image fields");
      EXPECT_EQ(a.source, nullptr);
      // Skips the token and callback checks, which apply only to needles and icons.
      continue;
    }
    EXPECT_EQ(a.token, e.token);
    EXPECT_TRUE(module_->contains(a.callback));
    // Distinct callbacks are required even where two elements read the same token, as the button
    // and lamp in a LampBank row do.
    EXPECT_TRUE(callbacks.insert(a.callback).second) << "value callback shared";
    if (e.kind == ELEMENT_TYPE_NEEDLE) {
      const auto* n = reinterpret_cast<const ELEMENT_NEEDLE*>(r);
      // Must hold before the loop below indexes the actual points by the expected count.
      ASSERT_EQ(a.calibration.size(), e.calibration.size());
      for (size_t k = 0; k < e.calibration.size(); ++k) {
        SCOPED_TRACE("calibration point " + std::to_string(k + 1));
        EXPECT_EQ(a.calibration[k].x, e.calibration[k].x);
        EXPECT_EQ(a.calibration[k].y, e.calibration[k].y);
        // Exact equality is sound here because the expected values are whole numbers or multiples
        // of 0.25, such as 1.75, which binary floating point represents without rounding.
        EXPECT_EQ(a.calibration[k].value, e.calibration[k].value);
        // Compared as bits because -0.0 equals 0.0 in an ordinary comparison yet is not stored as
        // zero bytes. The fourth number of the expected points is not consulted.
        EXPECT_EQ(testing_support::bits(a.calibration[k].degrees), 0u);
      }
      // The byte pointer starts after the common header, so the header's size is taken off each
      // offset: with a header of 64 bytes, a field at offset 72 would be byte 8 here. The range at
      // nonlinearity_table is 8 bytes long and so exempts more than a single 32-bit pointer.
      expect_zero_except(reinterpret_cast<const uint8_t*>(n) + sizeof(ELEMENT_HEADER),
                         sizeof(ELEMENT_NEEDLE) - sizeof(ELEMENT_HEADER),
                         {{offsetof(ELEMENT_NEEDLE, source_var) - sizeof(ELEMENT_HEADER), 4},
                          {offsetof(ELEMENT_NEEDLE, nonlinearity_table) - sizeof(ELEMENT_HEADER), 8},
                          {offsetof(ELEMENT_NEEDLE, update_cb) - sizeof(ELEMENT_HEADER), 4}},
                         "needle fields");
    } else {
      const auto* c = reinterpret_cast<const ELEMENT_ICON*>(r);
      // The switch mode and the image count are the same for every icon in the set, so they are
      // written here and not in the expected table.
      EXPECT_EQ(a.switch_mode, 3u);
      EXPECT_EQ(a.image_count, 2u);
      // Offsets are again relative to the end of the common header. An icon has four exempt fields
      // of 4 bytes each.
      expect_zero_except(reinterpret_cast<const uint8_t*>(c) + sizeof(ELEMENT_HEADER),
                         sizeof(ELEMENT_ICON) - sizeof(ELEMENT_HEADER),
                         {{offsetof(ELEMENT_ICON, source_var) - sizeof(ELEMENT_HEADER), 4},
                          {offsetof(ELEMENT_ICON, switch_mode) - sizeof(ELEMENT_HEADER), 4},
                          {offsetof(ELEMENT_ICON, num_icons) - sizeof(ELEMENT_HEADER), 4},
                          {offsetof(ELEMENT_ICON, update_cb) - sizeof(ELEMENT_HEADER), 4}},
                         "icon fields");
    }
  }
}

TEST_P(Definition, MouseTableMatches) {
  const auto& expected = GetParam().mouse;
  const auto& actual = module_->gauge().mouse;
  // Guards the indexing below, and also catches a table with an extra or a missing record before
  // its terminator.
  ASSERT_EQ(actual.size(), expected.size());
  // Both sets span the whole table, so two click areas can share neither a function nor an event.
  std::set<void*> functions;
  std::set<uint32_t> events;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("mouse record " + std::to_string(i + 1));
    const auto& e = expected[i];
    const auto& a = actual[i];
    EXPECT_EQ(a.kind, e.kind);
    EXPECT_EQ(a.box.x, e.box.x);
    EXPECT_EQ(a.box.y, e.box.y);
    EXPECT_EQ(a.box.width, e.box.width);
    EXPECT_EQ(a.box.height, e.box.height);
    EXPECT_EQ(a.cursor, e.cursor);
    EXPECT_EQ(a.help_id, 0u);
    // Zero even for click areas: their event comes from the function they call, not from this
    // field.
    EXPECT_EQ(a.event_field, 0u);
    switch (e.kind) {
      case MOUSE_RECT_CHILD: {
        EXPECT_EQ(a.mouse_flags, MOUSE_LEFTSINGLE);
        EXPECT_EQ(a.arguments, nullptr);
        // An ASSERT because the address is called a few lines below, which must not happen with a
        // pointer from outside the module.
        ASSERT_TRUE(module_->contains(a.function));
        EXPECT_TRUE(functions.insert(a.function).second) << "click function shared";
        // This inserts the expected id, so it guards the expected table against duplicates. That
        // the function really sends this id is checked after the call.
        EXPECT_TRUE(events.insert(e.event_id).second) << "event sent by two areas";
        // Called directly, twice: one event with value 0 each time, FALSE each time.
        for (int call = 0; call < 2; ++call) {
          // A new record for each call keeps the first call's event out of the second comparison.
          host::EventRecord sent;
          // The point lies outside each expected click box, as none begins left of x 2. The
          // function must send its event all the same, because finding the area under a point is
          // left to the host's hit test.
          PIXPOINT p{1, 1};
          EXPECT_EQ(reinterpret_cast<MOUSE_FUNCTION>(a.function)(&p, MOUSE_LEFTSINGLE), 0);
          // Comparing the whole list also fails on a second event, on no event and on a value
          // other than 0.
          EXPECT_EQ(sent.events(), (std::vector<host::KeyEvent>{{e.event_id, 0}}));
        }
        break;
      }
      case MOUSE_RECT_USER:
        EXPECT_EQ(a.mouse_flags, 0u);
        EXPECT_EQ(a.tooltip, e.tooltip);
        // The tooltip's arguments must exist before the next check about their content can mean
        // anything.
        ASSERT_NE(a.arguments, nullptr);
        EXPECT_TRUE(a.tooltip_args_all_zero);
        EXPECT_EQ(i, 1u) << "the tooltip record follows the parent";
        break;
      // Covers the parent, end-parent and end-of-list records, which only give the table its
      // structure and carry no behaviour.
      default:
        EXPECT_EQ(a.mouse_flags, 0u);
        EXPECT_EQ(a.function, nullptr);
        EXPECT_EQ(a.arguments, nullptr);
    }
  }
}

TEST_P(Definition, ValueCallbacksReadOnlyTheirOwnSourceValue) {
  // Each element shows its own token's value; writing nothing else back.
  for (const auto& e : module_->gauge().elements)
    if (e.source) module_->set_token(e.token, 0.5);
  // Runs the callbacks. The results serve here only to count the elements, since they are in the
  // same order; the checks look at the sources afterwards.
  const auto values = module_->update();
  for (size_t i = 0; i < values.size(); ++i) {
    const auto& e = module_->gauge().elements[i];
    // The background has no source value, so there is nothing its update could have changed.
    if (!e.source) continue;
    SCOPED_TRACE("element " + std::to_string(i + 1));
    // 0.5 has an exact binary form, so the value set above must come back unchanged to the last
    // bit.
    EXPECT_EQ(e.source->var_value.n, 0.5) << "callback changed its source";
    EXPECT_EQ(e.source->id, e.token);
  }
}

// The gauge name becomes the test name's suffix. GoogleTest accepts only letters, digits and
// underscores there and wants each suffix to be unique.
INSTANTIATE_TEST_SUITE_P(Modules, Definition, ::testing::ValuesIn(expected_gauges()),
                         [](const auto& info) { return info.param.name; });

// A left single click at a point of the background, through the host's hit
// test. Boxes are not clipped to the artwork, so some points lie past it.
struct ClickCase {
  const char* module;
  // Joined to the module name with an underscore to form the test name, so it may hold only
  // letters, digits and underscores and must not repeat within a module.
  const char* where;  // names the case
  int x, y;
  // Zero can stand for a miss because no click area in the expected table sends event 0.
  uint32_t event_id;  // 0: the point lies in no click area
};

// The points sit on both sides of the box edges to catch errors of one pixel. The beacon area
// {574, 670, 176, 171} ends at x 749, y 840, so 749, 840 sends its event and 661, 841 sends
// nothing. If a box in expected_gauges changes, the points next to its edges must follow.
const ClickCase kClicks[] = {
    {"ClimbDial", "pivot", 70, 67, 0},
    {"RevDial", "pivot", 260, 255, 0},
    {"TankDial", "pivot", 271, 270, 0},
    // Area x 2-58, y 2-59.
    {"CrankButton", "centre", 30, 30, 0x1018B},
    {"CrankButton", "top_left_corner", 2, 2, 0x1018B},
    {"CrankButton", "bottom_right_corner", 58, 59, 0x1018B},
    {"CrankButton", "left_strip", 1, 30, 0},
    {"CrankButton", "top_strip", 30, 1, 0},
    {"CrankButton", "right_column", 59, 30, 0},
    {"CrankLamp", "centre", 30, 30, 0},
    // Area x 2-152, y 2-151 over a 150 x 150 button.
    {"MasterButton", "centre", 75, 75, 0x102C1},
    {"MasterButton", "top_left_corner", 2, 2, 0x102C1},
    {"MasterButton", "right_of_the_artwork", 152, 75, 0x102C1},
    {"MasterButton", "below_the_artwork", 75, 151, 0x102C1},
    {"MasterButton", "past_the_box", 153, 75, 0},
    {"MasterButton", "left_strip", 1, 75, 0},
    {"MasterButton", "top_strip", 75, 1, 0},
    {"MasterLamp", "centre", 30, 30, 0},
    // Upper area x 70-167, y 8-144; lower area x 70-167, y 148-264 over a
    // 256 x 256 picture.
    {"CutoffLever", "upper_area", 120, 50, 0x100EE},
    {"CutoffLever", "upper_area_last_row", 120, 144, 0x100EE},
    {"CutoffLever", "upper_area_right_column", 167, 50, 0x100EE},
    {"CutoffLever", "lower_area", 120, 200, 0x100F2},
    {"CutoffLever", "lower_area_first_row", 120, 148, 0x100F2},
    {"CutoffLever", "near_the_bottom_edge", 120, 250, 0x100F2},
    {"CutoffLever", "below_the_artwork", 120, 256, 0x100F2},
    {"CutoffLever", "lower_area_last_row", 120, 264, 0x100F2},
    {"CutoffLever", "past_the_lower_area", 120, 265, 0},
    {"CutoffLever", "gap_first_row", 120, 145, 0},
    {"CutoffLever", "gap_last_row", 120, 147, 0},
    {"CutoffLever", "top_strip", 120, 7, 0},
    {"CutoffLever", "on_lettering", 60, 25, 0},
    {"CutoffLever", "left_of_the_areas", 69, 200, 0},
    {"CutoffLever", "right_of_the_areas", 168, 50, 0},
    // The centre of each button, then lamps, a label and the gaps between rows.
    {"LampBank", "landing_button", 661, 141, 0x100D7},
    {"LampBank", "nav_button", 661, 337, 0x1034B},
    {"LampBank", "strobe_button", 661, 549, 0x10018},
    {"LampBank", "beacon_button", 660, 757, 0x102BF},
    {"LampBank", "landing_area_first_pixel", 573, 61, 0x100D7},
    {"LampBank", "landing_area_last_pixel", 745, 221, 0x100D7},
    {"LampBank", "beacon_area_last_pixel", 749, 840, 0x102BF},
    {"LampBank", "landing_lamp", 502, 139, 0},
    {"LampBank", "nav_lamp", 507, 343, 0},
    {"LampBank", "strobe_lamp", 505, 545, 0},
    {"LampBank", "beacon_lamp", 503, 760, 0},
    {"LampBank", "landing_label", 100, 74, 0},
    {"LampBank", "between_landing_and_nav", 661, 240, 0},
    {"LampBank", "between_nav_and_strobe", 661, 440, 0},
    {"LampBank", "between_strobe_and_beacon", 661, 650, 0},
    {"LampBank", "below_beacon", 661, 841, 0},
    {"LampBank", "right_of_landing", 746, 141, 0},
};

class Click : public ::testing::TestWithParam<ClickCase> {
 protected:
  void SetUp() override {
    // The module is loaded again for each point, so no click is affected by an earlier one in the
    // same module object.
    module_ = Module::load(module_path(GetParam().module));
  }
  std::unique_ptr<Module> module_;
};

TEST_P(Click, SendsItsAreasOneEventOrNothing) {
  const ClickCase& c = GetParam();
  // Must be open before the click, otherwise its being empty afterwards would prove nothing.
  host::EventRecord outside;  // a click's events are its own, not the caller's record's
  const Module::ClickResult r = module_->click(c.x, c.y);
  EXPECT_TRUE(outside.events().empty());
  if (c.event_id == 0) {
    // The message is evaluated only if the expectation fails, which means an area was found, so
    // dereferencing r.area here never touches an empty optional. The 1 makes the record number
    // match the traces of MouseTableMatches.
    EXPECT_FALSE(r.area.has_value()) << "(" << c.x << ", " << c.y << ") is in mouse record " << *r.area + 1;
    EXPECT_FALSE(r.called);
    EXPECT_TRUE(r.events.empty());
    return;
  }
  // A miss ends the test here, as the checks on the call's result would only repeat the failure.
  ASSERT_TRUE(r.area.has_value()) << "(" << c.x << ", " << c.y << ") is in no click area";
  EXPECT_TRUE(r.called);
  EXPECT_EQ(r.result, 0) << "a click function reports FALSE";
  EXPECT_EQ(r.events, (std::vector<host::KeyEvent>{{c.event_id, 0}}));
}

// The two parts give names such as CutoffLever_gap_first_row, which show the failing point without
// looking up its index.
INSTANTIATE_TEST_SUITE_P(Points, Click, ::testing::ValuesIn(kClicks),
                         [](const auto& info) { return std::string(info.param.module) + "_" + info.param.where; });

// What the modules send is kept by whoever opened a record, up to its
// capacity, and by nothing once it is closed: no list grows for the life of
// the process.
TEST(EventRecord, KeepsUpToItsCapacityForItsOwnerAlone) {
  const auto m = Module::load(module_path("MasterButton"));
  // Points into the gauge held by m, so m has to outlive every use of it, including the one on the
  // other thread. MasterButton has a single click area, so the loop below has just one candidate.
  const host::MouseRectInfo* area = nullptr;
  for (const host::MouseRectInfo& r : m->gauge().mouse)
    if (r.kind == MOUSE_RECT_CHILD) area = &r;
  ASSERT_NE(area, nullptr);
  // Calls the click function directly, without the host's hit test, so the event goes to whichever
  // record is open at that moment.
  const auto send = [&] {
    PIXPOINT p{1, 1};
    reinterpret_cast<MOUSE_FUNCTION>(area->function)(&p, MOUSE_LEFTSINGLE);
  };
  const host::KeyEvent master{0x102C1, 0};
  send();  // no record open: kept nowhere
  // Opened after the first send, whose event must therefore not appear. The small capacity lets
  // the loop below overflow it.
  host::EventRecord outer(3);
  for (int i = 0; i < 5; ++i) send();
  EXPECT_EQ(outer.events(), std::vector<host::KeyEvent>(3, master));
  // Five events against a capacity of 3: the first three are kept, and the other two are only
  // counted.
  EXPECT_EQ(outer.lost(), 2u);
  {
    // The newest record open takes the events; a click keeps its own.
    host::EventRecord inner(10);
    send();
    // The click returns its own event, and the next line shows that inner still holds just the one
    // sent before it.
    EXPECT_EQ(m->click(75, 75).events, std::vector<host::KeyEvent>{master});
    EXPECT_EQ(inner.events(), std::vector<host::KeyEvent>{master});
  }
  // Taking the events empties the record and resets its count of lost ones, but leaves it open for
  // more.
  std::vector<host::KeyEvent> taken = outer.take();
  EXPECT_EQ(taken.size(), 3u);
  EXPECT_TRUE(outer.events().empty());
  EXPECT_EQ(outer.lost(), 0u);
  // With inner closed and outer emptied, outer receives events again. Had its capacity not been
  // freed, this one would be lost.
  send();
  EXPECT_EQ(outer.events(), std::vector<host::KeyEvent>{master});
  // Another thread's events reach no record of this one.
  std::thread([&] { send(); }).join();
  // The thread has been joined, so its event was sent before this count. The record has room for
  // two more, so an event that strayed into it would show as a size of 2.
  EXPECT_EQ(outer.events().size(), 1u);
}

}  // namespace
