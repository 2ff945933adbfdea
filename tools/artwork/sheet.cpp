#include "image.h"

namespace artwork {
bool write_contact_sheet(const std::vector<Picture>&, const std::string&, const std::string&, std::string* error) {
  if (error) *error = "contact sheet not drawn yet";
  return false;
}
}  // namespace artwork
