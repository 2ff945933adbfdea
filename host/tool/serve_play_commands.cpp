// `serve` and `play` on the command line: the live bench's options, handed to
// live/serve_play.h.
#include "live/serve_play.h"
#include "live/session.h"
#include "tool/command.h"
#include "words/vocabulary.h"

namespace host::tool {

// The outer lambda declares the options and hands back a runner that reads the fields they were
// bound to. Parsing has to come between the two, as run() in tool.cpp does it; the help texts call
// only the declaration and never the runner.
Command serve_command() {
  return {"serve", "run the panel live and show it in a browser",
          "Runs the panel on a panel thread, flown by the stand-in aircraft, and serves\n"
          "it to a browser on this machine. Clicks on the page go to the gauges.\n"
          "\n"
          "With --cfg FILE the bench watches the file, its backdrops and the modules'\n"
          "folder: a change that has settled lays the panel out again on the open pages\n"
          "(a file that does not read keeps the last good layout, and says why), and a\n"
          "replaced module is checked and swapped in. Modules run from private copies,\n"
          "so a build can replace them. --edit lets the page move and size the gauges\n"
          "and save them into the file.",
          [](Options& options) -> Runner {
            // The runner holds its own shared_ptr copy, so the options outlive this lambda and are
            // still there when the runner is called.
            auto o = std::make_shared<live::ServeOptions>();
            options.add("DIR", o->dir, "the modules' directory");
            options.add("--cfg", o->cfg, "a panel.cfg to lay the panel out by").type_name("FILE");
            options.add("--window", o->window, "one window by number, label or title (default every window)")
                .type_name("N|LABEL|TITLE");
            // The range is that of a 16-bit port number. Zero stays inside it because it asks for
            // a free port.
            options.add("--port", o->port, "the port (default 8018; 0 picks a free one)")
                .type_name("N")
                .range(0, 65535);
            options.add("--host", o->host, "the address to listen on (default 127.0.0.1)").type_name("ADDR");
            options.flag("--open", o->open, "open the page in the system's browser");
            options.add("--sound", o->sound_dir, "a directory holding GaugeSound.dll").type_name("DIR");
            options.flag("--no-watch", o->no_watch, "with --cfg: do not watch the files for changes");
            options.flag("--edit", o->edit, "with --cfg: move and size the gauges on the page, and save them");
            return [o](Streams& io) {
              // Done in the runner and not in the declaration, so listing the commands or printing
              // their help does not reach it.
              load_delayed_libraries();
              return live::serve(*o, io.out, io.err);
            };
          }};
}

// Follows the same pattern as serve_command, but a scenario and an output file must be given,
// while serve has no required argument.
Command play_command() {
  return {"play", "fly a scenario on the panel and write an animation",
          "Runs a scenario (a file, or the name of a built-in one) on the same panel\n"
          "thread as serve, without a browser, and writes the frames as a GIF.",
          [](Options& options) -> Runner {
            // One PlayOptions for each declaration; the runner's copy of the pointer keeps it
            // alive.
            auto o = std::make_shared<live::PlayOptions>();
            options.add("SCENARIO", o->scenario, "a scenario file or a built-in scenario's name").required();
            options.add("DIR", o->dir, "the modules' directory");
            options.add("-o,--output", o->output, "the animation").required().type_name("FILE.gif");
            // The lower bound shuts out zero and negative rates and allows down to one frame in
            // ten seconds. The upper bound is the panel's tick rate, so frames cannot be asked for
            // faster than the panel ticks.
            options.add("--fps", o->fps, "frames per second (default 18)")
                .type_name("N")
                .range(0.1, double{live::kTicksPerSecond}, "the panel's rate");
            options.add("--frames", o->frames_dir, "also write each frame as a PNG here").type_name("DIR");
            options.add("--cfg", o->cfg, "a panel.cfg to lay the panel out by").type_name("FILE");
            options.add("--window", o->window, "the window drawn, by number, label or title (default the main one)")
                .type_name("N|LABEL|TITLE");
            options.add("--sound", o->sound_dir, "a directory holding GaugeSound.dll").type_name("DIR");
            return [o](Streams& io) {
              // As in serve, only a real run gets here, after the arguments have parsed.
              load_delayed_libraries();
              return live::play(*o, io.out, io.err);
            };
          }};
}

}  // namespace host::tool
