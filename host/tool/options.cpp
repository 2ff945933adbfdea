// The command files' declarations on CLI11, and what the synopsis and help
// read back from them. The one file of the tool that includes the parser.
#include "tool/options.h"

#include <algorithm>

#include <CLI/CLI.hpp>

#include "words/format.h"

namespace host::tool {

// --- Declaring ---

Arg& Arg::required() {
  option_->required();
  return *this;
}

Arg& Arg::type_name(const std::string& name) {
  option_->type_name(name);
  return *this;
}

// The validators' descriptions stay empty: the help shows the value's name
// alone ("--window N"), never "N:INT in [0 - 63]".
Arg& Arg::range(int min, int max) {
  option_->check(CLI::Range(min, max).description(""));
  return *this;
}

Arg& Arg::range(double min, double max, const std::string& why) {
  option_->check(CLI::Validator(
      [min, max, why](std::string& input) -> std::string {
        double v = 0;
        if (CLI::detail::lexical_cast(input, v) && v >= min && v <= max) return {};
        return "Value " + input + " not in range " + number(min) + " to " + number(max) +
               (why.empty() ? "" : " (" + why + ")");
      },
      ""));
  return *this;
}

Arg& Arg::values(int min, int max) {
  option_->expected(min, max);
  return *this;
}

Arg& Arg::one_value_each() {
  option_->allow_extra_args(false);
  return *this;
}

Arg& Arg::shown_as(const std::string& text) {
  option_->option_text(text);
  return *this;
}

Arg Options::add(const std::string& name, std::string& into, const std::string& help) {
  return Arg(app_.add_option(name, into, help));
}

Arg Options::add(const std::string& name, std::vector<std::string>& into, const std::string& help) {
  return Arg(app_.add_option(name, into, help));
}

Arg Options::add(const std::string& name, int& into, const std::string& help) {
  return Arg(app_.add_option(name, into, help));
}

Arg Options::add(const std::string& name, double& into, const std::string& help) {
  return Arg(app_.add_option(name, into, help));
}

void Options::flag(const std::string& name, bool& into, const std::string& help) { app_.add_flag(name, into, help); }

// --- What a declaration says about itself ---

namespace {

std::string option_name(const CLI::Option& o) {
  if (!o.get_snames().empty()) return "-" + o.get_snames().front();
  return "--" + o.get_lnames().front();
}

bool repeatable(const CLI::Option& o) { return o.get_items_expected_max() > 1; }
bool is_flag(const CLI::Option& o) { return o.get_type_name().empty(); }

// The argument as the synopsis shows it: "MODULE", "--set TOKEN=VALUE".
std::string argument_text(const CLI::Option& o) {
  if (o.get_positional()) {
    if (!o.get_option_text().empty()) return o.get_option_text();
    return o.get_name() + (repeatable(o) ? "..." : "");
  }
  return is_flag(o) ? option_name(o) : option_name(o) + " " + o.get_type_name();
}

// The declared arguments and options, positionals first, each group in the
// order declared; without -h, which the help adds at its end.
std::vector<const CLI::Option*> declared(const CLI::App& app) {
  std::vector<const CLI::Option*> options;
  for (const CLI::Option* o : app.get_options())
    if (o != app.get_help_ptr()) options.push_back(o);
  std::stable_partition(options.begin(), options.end(), [](const CLI::Option* o) { return o->get_positional(); });
  return options;
}

}  // namespace

CommandLine::CommandLine(const std::string& name, const std::string& summary)
    : name_(name), app_(std::make_unique<CLI::App>(summary, "panelhost " + name)), options_(*app_) {
  app_->set_help_flag("-h,--help", "this help");
  // Options are spelled -x and --name only: a path such as /home/me/panel.cfg
  // (an absolute path handed through Wine) is an argument, never an option.
  app_->allow_windows_style_options(false);
}

CommandLine::~CommandLine() = default;

std::string CommandLine::synopsis() const {
  std::string s = name_;
  for (const CLI::Option* o : declared(*app_)) {
    std::string part = argument_text(*o);
    if (!o->get_required()) part = "[" + part + "]";
    if (!o->get_positional() && repeatable(*o)) part += "...";
    s += " " + part;
  }
  return s;
}

std::vector<std::vector<std::string>> CommandLine::help_rows() const {
  std::vector<std::vector<std::string>> rows;
  for (const CLI::Option* o : declared(*app_)) {
    std::string left = argument_text(*o);
    if (!o->get_positional() && !o->get_lnames().empty() && !o->get_snames().empty())
      left = "-" + o->get_snames().front() + ", --" + o->get_lnames().front() +
             (is_flag(*o) ? "" : " " + o->get_type_name());
    rows.push_back({left, o->get_description()});
  }
  rows.push_back({"-h, --help", "this help"});
  return rows;
}

CommandLine::Parsed CommandLine::parse(const std::vector<std::string>& args) {
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app_->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return {Parsed::kHelp, ""};
  } catch (const CLI::ParseError& e) {
    return {Parsed::kError, e.what()};
  }
  return {};
}

}  // namespace host::tool
