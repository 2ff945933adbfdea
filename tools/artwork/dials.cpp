#include "image.h"

namespace artwork {
void add_dial_pictures(std::vector<Picture>&) {}
}  // namespace artwork
