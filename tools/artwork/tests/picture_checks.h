// What the checks of the committed pictures share: reading a picture of the
// tree back, and naming a colour in a failure's message.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "image.h"

namespace picture_checks {

inline constexpr artwork::Rgb kWhite{255, 255, 255};

// The picture at `path` (from the top of the tree); where it is missing or
// does not decode, a failure of the test naming it, and nothing.
inline std::optional<artwork::Image> load_picture(const std::string& path) {
  bool ok = false;
  const auto bytes = artwork::read_file(std::string(REPO_ROOT) + "/" + path, &ok);
  if (!ok) {
    ADD_FAILURE() << path << " is not in the tree";
    return std::nullopt;
  }
  artwork::Image img;
  std::string why;
  if (!artwork::decode_bmp(bytes, img, &why)) {
    ADD_FAILURE() << path << ": " << why;
    return std::nullopt;
  }
  return img;
}

// The same, an empty picture where the test has failed.
inline artwork::Image picture(const std::string& path) { return load_picture(path).value_or(artwork::Image{}); }

inline std::string show(artwork::Rgb c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

}  // namespace picture_checks
