// Each module's gauge definition, walked from Linkage in the loaded module and
// compared with the expected description, record by record and field by field.
#include <gtest/gtest.h>

#include <set>
#include <span>

#include "test_support.h"

namespace {

using host::CalibrationPoint;
using host::Module;
using testing_support::module_path;

struct ExpectedElement {
  uint32_t kind;
  uint32_t resource_id;
  PIXPOINT position;
  PIXPOINT offset;  // needles: the pivot inside the picture
  uint32_t token;   // needles and icons
  std::vector<CalibrationPoint> calibration;  // needles
};

struct ExpectedMouseRect {
  uint32_t kind;
  PIXBOX box;
  int32_t cursor;
  uint32_t event_id;    // click areas: the event their click function sends
  std::string tooltip;  // tooltip records
};

struct ExpectedGauge {
  std::string name;
  std::vector<ExpectedElement> elements;  // chain order, background first
  std::vector<ExpectedMouseRect> mouse;
};

ExpectedElement background() { return {ELEMENT_TYPE_STATIC_IMAGE, 0x100, {0, 0}, {0, 0}, 0, {}}; }
ExpectedElement needle(PIXPOINT pivot, PIXPOINT picture_pivot, uint32_t token, std::vector<CalibrationPoint> points) {
  return {ELEMENT_TYPE_NEEDLE, 0x1100, pivot, picture_pivot, token, std::move(points)};
}
ExpectedElement icon(uint32_t resource_id, PIXPOINT position, uint32_t token) {
  return {ELEMENT_TYPE_ICON, resource_id, position, {0, 0}, token, {}};
}
ExpectedMouseRect parent() { return {MOUSE_RECT_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, ""}; }
ExpectedMouseRect tooltip(std::string text) { return {MOUSE_RECT_USER, {0, 0, 0, 0}, CURSOR_NONE, 0, std::move(text)}; }
ExpectedMouseRect click(PIXBOX box, int32_t cursor, uint32_t event_id) {
  return {MOUSE_RECT_CHILD, box, cursor, event_id, ""};
}
ExpectedMouseRect end_parent() { return {MOUSE_RECT_END_PARENT, {0, 0, 0, 0}, CURSOR_NONE, 0, ""}; }
ExpectedMouseRect end_of_list() { return {MOUSE_RECT_EOL, {0, 0, 0, 0}, CURSOR_NONE, 0, ""}; }

const std::vector<ExpectedGauge>& expected_gauges() {
  static const std::vector<ExpectedGauge> gauges = {
      {"PitotDial",
       {background(), needle({77, 77}, {5, 5}, 0x3D, {{93, 25, 0.0, 0}, {36, 36, 82.0, 0}})},
       {parent(), end_parent(), end_of_list()}},
  };
  return gauges;
}

// Every byte of a record outside the listed [offset, offset + size) ranges is zero.
void expect_zero_except(const void* record, size_t size, std::initializer_list<std::pair<size_t, size_t>> set_fields,
                        const std::string& what) {
  const auto* bytes = static_cast<const uint8_t*>(record);
  for (size_t i = 0; i < size; ++i) {
    bool listed = false;
    for (const auto& [offset, length] : set_fields) listed |= i >= offset && i < offset + length;
    if (!listed) EXPECT_EQ(bytes[i], 0) << what << ": byte " << i << " should be zero";
  }
}

class Definition : public ::testing::TestWithParam<ExpectedGauge> {
 protected:
  void SetUp() override {
    if (std::find(std::begin(kBuiltModules), std::end(kBuiltModules), GetParam().name) == std::end(kBuiltModules))
      GTEST_SKIP() << GetParam().name << " is not built";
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
  EXPECT_TRUE(module_->contains(reinterpret_cast<void*>(l->module_init)));
  EXPECT_TRUE(module_->contains(reinterpret_cast<void*>(l->module_deinit)));
  ASSERT_NE(l->gauge_table[0], nullptr);
  EXPECT_EQ(l->gauge_table[1], nullptr);
  EXPECT_EQ(module_->gauge().name, GetParam().name);
}

TEST_P(Definition, HeaderSetsOnlyItsListedFields) {
  const GAUGEHDR* h = module_->gauge().header;
  EXPECT_EQ(h->header_version, 800u);
  EXPECT_EQ(h->size_x_mm, 100u);
  EXPECT_TRUE(module_->contains(reinterpret_cast<void*>(h->gauge_callback)));
  ASSERT_TRUE(module_->contains(h->elements_list, sizeof(void*)));
  EXPECT_EQ(*h->elements_list, module_->gauge().elements.front().record);
  EXPECT_NE(h->mouse_rect, nullptr);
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
  ASSERT_EQ(actual.size(), expected.size());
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
    EXPECT_EQ(a.previous_element, nullptr);
    EXPECT_EQ(a.image_flags, 0x83u);
    EXPECT_EQ(a.special_flags, 0u);
    // A chain: one child each, none below the last.
    EXPECT_EQ(a.child_count, i + 1 < expected.size() ? 1u : 0u);
    // Its own failure list holding only the terminator.
    ASSERT_EQ(a.failures.size(), 1u);
    EXPECT_EQ(a.failures[0].key, 0u);
    EXPECT_EQ(a.failures[0].action, 0u);
    EXPECT_EQ(a.failures[0].reserved, 0u);
    EXPECT_TRUE(failure_lists.insert(a.failure_list).second) << "failure list shared";

    const ELEMENT_HEADER* r = a.record;
    if (e.kind == ELEMENT_TYPE_STATIC_IMAGE) {
      expect_zero_except(reinterpret_cast<const uint8_t*>(r) + sizeof(ELEMENT_HEADER),
                         sizeof(ELEMENT_STATIC_IMAGE) - sizeof(ELEMENT_HEADER), {}, "static image fields");
      EXPECT_EQ(a.source, nullptr);
      continue;
    }
    EXPECT_EQ(a.token, e.token);
    EXPECT_TRUE(module_->contains(a.callback));
    EXPECT_TRUE(callbacks.insert(a.callback).second) << "value callback shared";
    if (e.kind == ELEMENT_TYPE_NEEDLE) {
      const auto* n = reinterpret_cast<const ELEMENT_NEEDLE*>(r);
      ASSERT_EQ(a.calibration.size(), e.calibration.size());
      for (size_t k = 0; k < e.calibration.size(); ++k) {
        SCOPED_TRACE("calibration point " + std::to_string(k + 1));
        EXPECT_EQ(a.calibration[k].x, e.calibration[k].x);
        EXPECT_EQ(a.calibration[k].y, e.calibration[k].y);
        EXPECT_EQ(a.calibration[k].value, e.calibration[k].value);
        EXPECT_EQ(testing_support::bits(a.calibration[k].degrees), 0u);
      }
      expect_zero_except(reinterpret_cast<const uint8_t*>(n) + sizeof(ELEMENT_HEADER),
                         sizeof(ELEMENT_NEEDLE) - sizeof(ELEMENT_HEADER),
                         {{offsetof(ELEMENT_NEEDLE, source_var) - sizeof(ELEMENT_HEADER), 4},
                          {offsetof(ELEMENT_NEEDLE, nonlinearity_table) - sizeof(ELEMENT_HEADER), 8},
                          {offsetof(ELEMENT_NEEDLE, update_cb) - sizeof(ELEMENT_HEADER), 4}},
                         "needle fields");
    } else {
      const auto* c = reinterpret_cast<const ELEMENT_ICON*>(r);
      EXPECT_EQ(a.switch_mode, 3u);
      EXPECT_EQ(a.image_count, 2u);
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
  ASSERT_EQ(actual.size(), expected.size());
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
    EXPECT_EQ(a.event_field, 0u);
    switch (e.kind) {
      case MOUSE_RECT_CHILD: {
        EXPECT_EQ(a.mouse_flags, MOUSE_LEFTSINGLE);
        EXPECT_EQ(a.arguments, nullptr);
        ASSERT_TRUE(module_->contains(a.function));
        EXPECT_TRUE(functions.insert(a.function).second) << "click function shared";
        EXPECT_TRUE(events.insert(e.event_id).second) << "event sent by two areas";
        // Called directly, twice: one event with value 0 each time, FALSE each time.
        for (int call = 0; call < 2; ++call) {
          host::recorded_events().clear();
          PIXPOINT p{1, 1};
          EXPECT_EQ(reinterpret_cast<MOUSE_FUNCTION>(a.function)(&p, MOUSE_LEFTSINGLE), 0);
          EXPECT_EQ(host::recorded_events(), (std::vector<host::KeyEvent>{{e.event_id, 0}}));
        }
        break;
      }
      case MOUSE_RECT_USER:
        EXPECT_EQ(a.mouse_flags, 0u);
        EXPECT_EQ(a.tooltip, e.tooltip);
        ASSERT_NE(a.arguments, nullptr);
        EXPECT_TRUE(a.tooltip_args_all_zero);
        EXPECT_EQ(i, 1u) << "the tooltip record follows the parent";
        break;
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
  const auto values = module_->update();
  for (size_t i = 0; i < values.size(); ++i) {
    const auto& e = module_->gauge().elements[i];
    if (!e.source) continue;
    SCOPED_TRACE("element " + std::to_string(i + 1));
    EXPECT_EQ(e.source->var_value.n, 0.5) << "callback changed its source";
    EXPECT_EQ(e.source->id, e.token);
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, Definition, ::testing::ValuesIn(expected_gauges()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
