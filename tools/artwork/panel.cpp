/*
 * Defines a picture-family function that leaves the list it is given unchanged.
 */
#include "image.h"

namespace artwork {
void add_panel_pictures(std::vector<Picture>&) {}
}  // namespace artwork
