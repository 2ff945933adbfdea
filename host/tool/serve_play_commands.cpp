// `serve` and `play` on the command line: the live bench's options, handed to
// bench_commands.h.
#include "live/serve_play.h"
#include "tool/command.h"
#include "words/vocabulary.h"

namespace host::tool {

Command serve_command() {
  return {"serve", "run the panel live and show it in a browser",
          "Runs the panel on a panel thread, flown by the stand-in aircraft, and serves\n"
          "it to a browser on this machine. Clicks on the page go to the gauges.",
          [](CLI::App& app) -> Runner {
            auto o = std::make_shared<bench::ServeOptions>();
            app.add_option("DIR", o->dir, "the modules' directory");
            app.add_option("--cfg", o->cfg, "a panel.cfg to lay the panel out by")->type_name("FILE");
            app.add_option("--window", o->window, "one window by number, label or title (default every window)")->type_name("N|LABEL|TITLE");
            app.add_option("--port", o->port, "the port (default 8018; 0 picks a free one)")
                ->type_name("N")
                ->check(CLI::Range(0, 65535).description(""));
            app.add_option("--host", o->host, "the address to listen on (default 127.0.0.1)")->type_name("ADDR");
            app.add_flag("--open", o->open, "open the page in the system's browser");
            app.add_option("--sound", o->sound_dir, "a directory holding GaugeSound.dll")->type_name("DIR");
            return [o](Streams& io) { return bench::serve(*o, io.out, io.err); };
          }};
}

Command play_command() {
  return {"play", "fly a scenario on the panel and write an animation",
          "Runs a scenario (a file, or the name of a built-in one) on the same panel\n"
          "thread as serve, without a browser, and writes the frames as a GIF.",
          [](CLI::App& app) -> Runner {
            auto o = std::make_shared<bench::PlayOptions>();
            app.add_option("SCENARIO", o->scenario, "a scenario file or a built-in scenario's name")->required();
            app.add_option("DIR", o->dir, "the modules' directory");
            app.add_option("-o,--output", o->output, "the animation")->required()->type_name("FILE.gif");
            app.add_option("--fps", o->fps, "frames per second (default " + std::to_string(kPanelRate) + ", the panel's rate)")
                ->type_name("N")
                ->check(CLI::Range(0.1, double{kPanelRate}).description(""));
            app.add_option("--frames", o->frames_dir, "also write each frame as a PNG here")->type_name("DIR");
            app.add_option("--cfg", o->cfg, "a panel.cfg to lay the panel out by")->type_name("FILE");
            app.add_option("--window", o->window, "the window drawn, by number, label or title (default the main one)")->type_name("N|LABEL|TITLE");
            app.add_option("--sound", o->sound_dir, "a directory holding GaugeSound.dll")->type_name("DIR");
            return [o](Streams& io) { return bench::play(*o, io.out, io.err); };
          }};
}

}  // namespace host::tool
