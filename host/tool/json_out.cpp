/*
 * Turns ids and small structs into JSON values; tokens and events are looked up in the vocabulary,
 * and one without a role there keeps its number while its name, and a token's unit, become null.
 */
#include "tool/json_out.h"

#include <cmath>

#include "module/names.h"
#include "words/vocabulary.h"

namespace host {

Json token_json(uint32_t token) {
  Json j = {{"id", token}};
  const TokenRole* role = token_role(token);
  j["name"] = role ? Json(role->name) : Json(nullptr);
  j["unit"] = role ? Json(role->unit) : Json(nullptr);
  return j;
}

Json event_json(const KeyEvent& event) {
  const EventRole* role = event_role(event.event_id);
  return {{"id", event.event_id}, {"name", role ? Json(role->name) : Json(nullptr)}, {"value", event.value}};
}

Json cursor_json(int32_t cursor) { return {{"id", cursor}, {"name", cursor_name(cursor)}}; }

Json point_json(PIXPOINT p) { return {{"x", p.x}, {"y", p.y}}; }

Json box_json(PIXBOX b) { return {{"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}}; }

Json number_json(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace host
