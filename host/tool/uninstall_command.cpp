// `uninstall`: what install added, taken out again.
#include "tool/command.h"

namespace host::tool {

// Declares its options through declare_install_options and works through run_install_command. Both
// get false, so the options offered and the work done belong to the same command.
Command uninstall_command() {
  return {"uninstall", "take our gauges out of an aircraft's panel again",
          "Removes every block of panel.cfg that panelhost install marked (its window, its\n"
          "title, or its gauge lines; nothing else is renumbered) and the modules it copied,\n"
          "where each is still the file beside panelhost.exe (or in --modules DIR). A\n"
          "module that differs, or that panel.cfg still places, is kept and said so. Other\n"
          "edits to panel.cfg are kept; where nothing else was edited, the file is again\n"
          "byte for byte what it was before the install. Give the same --panel and\n"
          "--gauges as to install. A backup is written as by install.\n"
          "\n"
          "Exit status 1 when the check refuses the change, 2 when an input cannot be\n"
          "read, a folder is missing, panel.cfg is read-only or a write fails.",
          [](Options& options) -> Runner {
            // Parsing fills this after the lambda has returned, and the runner's copy of the
            // pointer keeps it alive until then.
            auto a = std::make_shared<InstallArgs>();
            declare_install_options(options, *a, false);
            return [a](Streams& io) { return run_install_command(*a, false, io); };
          }};
}

}  // namespace host::tool
