// mkgame: the game builder's command line.
//
//   mkgame [options] source... -o game.gam
//   mkgame --dump game.gam
//
// Exit status 0 when the game was written (or dumped without a defect), 1 otherwise. Warnings
// go to standard error with the errors and leave the status 0.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mk_compile.h"
#include "mk_names.h"

#ifdef LUMO_HAVE_DUMP
#include "dump.h"
#endif

namespace {

// Turns the command line into an mk_options record and runs the build with it, or lists an
// existing game file when a dump is asked for. Arguments are read once from left to right: a
// repeated option with a single value keeps the last one, while include directories and sources
// collect in order. A bad argument ends the program through usage_error, before any build starts.
// Dump support exists only when LUMO_HAVE_DUMP is defined; otherwise --dump is refused as an
// unknown option.
constexpr const char* USAGE =
    "usage: mkgame [options] source... -o game.gam\n"
#ifdef LUMO_HAVE_DUMP
    "       mkgame --dump game.gam\n"
#endif
    "options:\n"
    "  -o FILE               the game file to write\n"
    "  -I DIR                also look for included files in DIR (may be repeated)\n"
    "  --file-version TEXT   version text of the game file (v2.2.0, v2.0.1 or v2.0.0)\n"
    "  --scramble            scramble with a random seed and increment\n"
    "  --scramble=SEED,INC   scramble with this seed and increment (0 to 255 each)\n"
    "  --scramble=default    scramble with the reader's built-in seed and increment\n"
    "  --directory           write the object directory form\n"
    "  --timestamp TEXT      build timestamp (at most 26 characters), for reproducible files\n"
    "  --depfile FILE        write a make rule naming every source read\n"
    "  --symbols             also write the symbol table (source names, for the dumper)\n"
    "  --no-warn-unused      no warnings about properties that nothing uses\n"
#ifdef LUMO_HAVE_DUMP
    "  --dump FILE           list a game file (resources, objects, code) and check it\n"
#endif
    "  --help                show this text\n"
    "  --version             show the builder's version\n";

// Callers rely on this not returning: they carry on below it as if the check had passed.
[[noreturn]] void usage_error(const std::string& msg) {
  std::fprintf(stderr, "mkgame: error: %s\n%s", msg.c_str(), USAGE);
  std::exit(1);
}

// The limit of three characters keeps v at 999 or less, so the sum cannot overflow. "007" gives 7,
// "256" fails the range check, and out is written only on success.
bool parse_byte(std::string_view s, std::uint8_t& out) {
  if (s.empty() || s.size() > 3) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 255) return false;
  out = static_cast<std::uint8_t>(v);
  return true;
}

lumo::mk_scramble parse_scramble(std::string_view v) {
  lumo::mk_scramble s;
  if (v == "default") {
    s.how = lumo::mk_scramble::mode::reader_default;
    return s;
  }
  // Splits at the first comma: "12,200" gives seed 12 and increment 200. In "1,2,3" the second
  // part is "2,3", which parse_byte refuses because of its comma.
  const std::size_t comma = v.find(',');
  if (comma == std::string_view::npos || !parse_byte(v.substr(0, comma), s.seed) ||
      !parse_byte(v.substr(comma + 1), s.inc))
    usage_error("--scramble takes SEED,INC (0 to 255 each) or 'default'");
  s.how = lumo::mk_scramble::mode::given;
  return s;
}

#ifdef LUMO_HAVE_DUMP
const char* fixed_prop_name(std::uint16_t prop) {
  // Returns nullptr for a number that is not in the table. The name is handed out as a bare
  // pointer without its length, so table names must end in a zero byte.
  for (const lumo::mk_fixed_prop& f : lumo::mk_fixed_props())
    if (f.num == prop) return f.name.data();
  return nullptr;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  lumo::mk_options opt;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string dump;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Stays bound to the option itself when a branch below moves i on to its value, as args does
    // not change during the loop.
    const std::string& a = args[i];
    // The value of an option given as "--name VALUE" or "--name=VALUE".
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      // The next argument is taken whatever it looks like, so "--depfile --symbols" names a file
      // "--symbols". Moving i keeps the loop from reading the value again as an argument.
      if (a == name) {
        if (i + 1 >= args.size()) usage_error(std::string(name) + " needs a value");
        return args[++i];
      }
      if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=')
        return a.substr(name.size() + 1);
      // i has not moved on this path, so the chain below can try one name after another on the
      // same argument.
      return std::nullopt;
    };
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (a == "--version") {
      std::puts("mkgame 0.1 (game files v2.2.0)");
      return 0;
    }
    if (a == "-o") {
      if (i + 1 >= args.size()) usage_error("-o needs a file name");
      opt.output = args[++i];
    } else if (a.rfind("-o", 0) == 0 && a.size() > 2 && a[2] != '-') {
      // Handles the joined form: "-ogame.gam" gives "game.gam". Text starting with '-' after "-o"
      // is not accepted here and ends as an unknown option.
      opt.output = a.substr(2);
    } else if (a == "-I") {
      if (i + 1 >= args.size()) usage_error("-I needs a directory");
      opt.include_dirs.push_back(args[++i]);
    } else if (a.rfind("-I", 0) == 0 && a.size() > 2) {
      opt.include_dirs.push_back(a.substr(2));
    } else if (a == "--scramble") {
      // The bare form has to be tested before value("--scramble"), which would otherwise swallow
      // the next argument, perhaps a source file, as the key.
      opt.scramble = lumo::mk_scramble{};
    } else if (auto key = value("--scramble")) {
      opt.scramble = parse_scramble(*key);
    } else if (auto version = value("--file-version")) {
      // Only the length is checked here; "v2.2.0" uses exactly the six characters.
      if (version->size() > 6) usage_error("a version text has at most 6 characters");
      opt.version = *version;
    } else if (auto stamp = value("--timestamp")) {
      if (stamp->size() > 26) usage_error("a timestamp has at most 26 characters");
      opt.timestamp = *stamp;
    } else if (a == "--directory") {
      opt.directory = true;
    } else if (auto depfile = value("--depfile")) {
      opt.depfile = *depfile;
    } else if (a == "--symbols") {
      opt.symbols = true;
    } else if (a == "--no-warn-unused") {
      opt.warn_unused = false;
#ifdef LUMO_HAVE_DUMP
    } else if (auto dumped = value("--dump")) {
      dump = *dumped;
#endif
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      // A lone "-" is not treated as an option and goes into the list of sources.
      usage_error("unknown option '" + a + "'");
    } else {
      opt.sources.push_back(a);
    }
  }

#ifdef LUMO_HAVE_DUMP
  // Tested after the loop, so that a source or -o is noticed on either side of --dump.
  if (!dump.empty()) {
    if (!opt.sources.empty() || !opt.output.empty())
      usage_error("--dump takes one game file and nothing else");
    lumo::dump_options dopt;
    // Lets the dumper ask for the names of fixed properties by number.
    dopt.prop_name = fixed_prop_name;
    return lumo::dump_game(dump, stdout, dopt);
  }
#endif
  if (opt.sources.empty()) usage_error("no source files");
  if (opt.output.empty()) usage_error("no output file (-o game.gam)");

  const lumo::mk_result r = lumo::mk_build(opt);
  // Printed before the result is looked at, so the warnings of a successful build appear too.
  std::fputs(r.messages().c_str(), stderr);
  return r.ok ? 0 : 1;
}
