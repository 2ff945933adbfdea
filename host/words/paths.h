// Paths in messages as the user typed them, and where the tool lives.
#pragma once

#include <string>

namespace host {

// The text with every path in the user's form. On Linux the launcher hands
// an absolute path over as Z: and the path as typed (Z:/home/me/panel.cfg),
// which Windows opens on Wine's Z: drive (it maps /), and says so in the
// environment (PANELHOST_UNIX_PATHS=1); here that Z: is dropped wherever it
// starts a path, so that a path the tool made from one the user typed
// (a bitmap beside the panel.cfg, a module in a directory) reads as theirs
// too. Relative paths are handed over, and kept, as typed. Without the
// launcher, the text as it is.
// Thread: any.
std::string shown(const std::string& text);

// Whether the launcher started the tool with Unix paths handed over as
// Z:/..., so that a path the tool joins to one the user typed takes '/'.
bool unix_paths();

// The directory of the running program; under the launcher in its form
// (Z:/...), so that messages show it as a Unix path.
std::string exe_dir();
bool is_directory(const std::string& path);

// The file's name without its folder ("PitotDial.gau" of "dist\\PitotDial.gau").
std::string file_name(const std::string& path);
// The file's name without its folder and its last extension ("PitotDial" of
// "dist\\PitotDial.gau"); that extension, dot included, into `extension`
// when given ("" when there is none).
std::string file_stem(const std::string& path, std::string* extension = nullptr);

}  // namespace host
