// Paths in messages as the user typed them, and where the tool lives.
#pragma once

#include <string>
#include <vector>

namespace host {

// The path as the user typed it: the launcher hands absolute Unix paths over
// as Z:\... paths and says so in the environment; messages show them in the
// user's form again. Applies to every such path inside `text`.
// Thread: any, once note_launcher_paths() has run (at start, before threads).
std::string shown(const std::string& text);
// Records the launcher's path translations from the arguments (see shown()).
// Thread: the main thread, before any other starts.
void note_launcher_paths(const std::vector<std::string>& args);

// The directory of the running program.
std::string exe_dir();
bool is_directory(const std::string& path);

}  // namespace host
