// The picture generator: draws every bitmap of the gauge set.
//   artwork write ROOT        draw every picture into the tree at ROOT
//   artwork check ROOT        redraw and compare with the files under ROOT, byte for byte
//   artwork sheet ROOT FILE   write the contact sheet of the pictures under ROOT as PNG
#include <cstdio>
#include <string>

#include "image.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: artwork write ROOT | artwork check ROOT | artwork sheet ROOT FILE.png\n"
               "  write  draw every picture into the repository tree at ROOT\n"
               "  check  redraw every picture and compare it with the committed file, byte for byte\n"
               "  sheet  write a contact sheet of the committed pictures\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string cmd = argv[1];
  const std::string root = argv[2];
  const auto pictures = artwork::all_pictures();

  if (cmd == "write" && argc == 3) {
    for (size_t i = 0; i < pictures.size(); ++i) {
      const auto& p = pictures[i];
      std::printf("[%zu/%zu] %s\n", i + 1, pictures.size(), p.path.c_str());
      std::fflush(stdout);
      if (!artwork::write_file(root + "/" + p.path, artwork::encode_bmp(p.draw()))) {
        std::fprintf(stderr, "artwork: cannot write %s/%s\n", root.c_str(), p.path.c_str());
        return 1;
      }
    }
    return 0;
  }
  if (cmd == "check" && argc == 3) {
    int differ = 0;
    for (const auto& p : pictures) {
      bool ok = false;
      const auto committed = artwork::read_file(root + "/" + p.path, &ok);
      if (!ok) {
        std::printf("MISSING %s\n", p.path.c_str());
        ++differ;
      } else if (committed != artwork::encode_bmp(p.draw())) {
        std::printf("DIFFERS %s\n", p.path.c_str());
        ++differ;
      } else {
        std::printf("same    %s\n", p.path.c_str());
      }
    }
    std::printf("%zu pictures, %d differ\n", pictures.size(), differ);
    return differ == 0 ? 0 : 1;
  }
  if (cmd == "sheet" && argc == 4) {
    std::string error;
    if (!artwork::write_contact_sheet(pictures, root, argv[3], &error)) {
      std::fprintf(stderr, "artwork: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  return usage();
}
