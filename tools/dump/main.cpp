// gamedump: prints a game file for authors and for debugging.
//
//   gamedump [--header] [--objects] [--code] [--vocab] [--tables] [--symbols | --no-symbols]
//            [--quiet] FILE
//
// Without a section option every section is printed; with some, only those. FILE is a game
// file or an executable with a game appended. Names from the file's symbol table are shown
// when it has one. Exit code 0 when the file has no defect, 1 when it has one (each also a
// line on standard error) or cannot be read, 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <string>

#include "dump.h"

namespace {

void usage(std::FILE* f) {
  std::fputs(
      "usage: gamedump [options] FILE\n"
      "  --header      file header and resource chain\n"
      "  --objects     object records and their properties\n"
      "  --code        functions and methods, disassembled\n"
      "  --vocab       vocabulary and inheritance records\n"
      "  --tables      game-interface slots, format strings, compound and special words,\n"
      "                external functions, symbols\n"
      "  --symbols     names from the symbol table (the default when the file has one);\n"
      "                says so when the file has none\n"
      "  --no-symbols  numbers only\n"
      "  --quiet       defects only in the listing, not on standard error\n"
      "Without a section option every section is printed. Each defect is a line on standard\n"
      "error, and the exit code is 1.\n",
      f);
}

}  // namespace

int main(int argc, char** argv) {
  lumo::dump_options sel;
  sel.header = sel.objects = sel.code = sel.vocab = sel.tables = false;
  bool any = false, quiet = false;
  auto symbols = lumo::dump_options::symbol_names::automatic;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    bool* section = nullptr;
    if (!std::strcmp(a, "--header"))
      section = &sel.header;
    else if (!std::strcmp(a, "--objects"))
      section = &sel.objects;
    else if (!std::strcmp(a, "--code"))
      section = &sel.code;
    else if (!std::strcmp(a, "--vocab"))
      section = &sel.vocab;
    else if (!std::strcmp(a, "--tables"))
      section = &sel.tables;
    if (section) {
      *section = any = true;
    } else if (!std::strcmp(a, "--quiet")) {
      quiet = true;
    } else if (!std::strcmp(a, "--symbols")) {
      symbols = lumo::dump_options::symbol_names::required;
    } else if (!std::strcmp(a, "--no-symbols")) {
      symbols = lumo::dump_options::symbol_names::off;
    } else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      usage(stdout);
      return 0;
    } else if (a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "gamedump: unknown option %s\n", a);
      usage(stderr);
      return 2;
    } else if (path) {
      std::fputs("gamedump: one file at a time\n", stderr);
      return 2;
    } else {
      path = a;
    }
  }
  if (!path) {
    usage(stderr);
    return 2;
  }
  lumo::dump_options opt = any ? sel : lumo::dump_options{};
  opt.err = quiet ? nullptr : stderr;
  opt.symbols = symbols;
  return lumo::dump_game(path, stdout, opt);
}
