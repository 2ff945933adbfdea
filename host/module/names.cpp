/*
 * Turns numbers, boxes, points and kind codes into short text. The functions share no state and
 * build on one another, so number_and_hex goes through hex and element_name through
 * element_kind_name. A code without a name of its own is shown by its number, so an unexpected
 * value still gives readable text and never an error.
 */
#include "module/names.h"

#include <cstdio>

namespace host {

std::string hex(uint32_t v) {
  char buf[16];
  // The longest result, "0xFFFFFFFF", takes 11 bytes with its terminator, so the buffer cannot cut
  // it short.
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

std::string number_and_hex(uint32_t v) { return std::to_string(v) + " (" + hex(v) + ")"; }

std::string box_text(PIXBOX b) {
  std::string s = "(";
  s += std::to_string(b.x) + ", " + std::to_string(b.y) + ", " + std::to_string(b.width) + ", ";
  return s + std::to_string(b.height) + ")";
}

std::string point_text(PIXPOINT p) {
  std::string s = "(";
  s += std::to_string(p.x) + ", ";
  return s + std::to_string(p.y) + ")";
}

std::string element_kind_name(uint32_t kind) {
  switch (kind) {
    case ELEMENT_TYPE_STATIC_IMAGE:
      return "static image";
    case ELEMENT_TYPE_NEEDLE:
      return "needle";
    case ELEMENT_TYPE_ICON:
      return "icon";
    default:
      return "kind " + std::to_string(kind);
  }
}

std::string element_name(size_t index, uint32_t kind) {
  // index counts from 0 and the text from 1: index 1 reads "element 2".
  return "element " + std::to_string(index + 1) + " (" + element_kind_name(kind) + ")";
}

std::string mouse_kind_name(uint32_t kind) {
  switch (kind) {
    case MOUSE_RECT_EOL:
      return "end of list";
    case MOUSE_RECT_PARENT:
      return "parent";
    case MOUSE_RECT_CHILD:
      return "click area";
    case MOUSE_RECT_END_PARENT:
      return "end parent";
    case MOUSE_RECT_USER:
      return "tooltip";
    default:
      return "kind " + std::to_string(kind);
  }
}

std::string cursor_name(int32_t cursor) {
  switch (cursor) {
    case CURSOR_NONE:
      return "none";
    case CURSOR_UPARROW:
      return "up arrow";
    case CURSOR_DOWNARROW:
      return "down arrow";
    case CURSOR_HAND:
      return "hand";
    default:
      return "cursor " + std::to_string(cursor);
  }
}

}  // namespace host
