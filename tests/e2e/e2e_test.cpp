// End-to-end transcripts: every tests/e2e/scenarios/*.scn runs the real lumo binary in a
// scratch directory on games built from tests/fixtures/games, feeds it standard input and
// compares what it wrote (the banner left out), its exit status and the files it left with
// the scenario's expectations. A mismatch prints a line diff of the expected and actual text.
//
// Scenario format: lines before the first section are a description. A section starts with a
// line "== KIND [ARGUMENTS]"; the lines up to the next section are its text, each ended by a
// line feed (a line beginning with "\ " removes the line feed before it, for output that ends
// without one). Kinds, in the order they are met:
//   == game NAME       copies the fixture game NAME into the directory
//   == write NAME      writes the text to the file NAME
//   == run ARGS...     runs lumo with these arguments (split at blanks); what follows is its:
//   == env NAME=VALUE  an environment variable for it
//   == stdin           its standard input (then the end of input)
//   == stdout          the output expected after the banner
//   == exit N          the exit status expected (0 when not given)
//   == file NAME       the text expected in the file NAME after it
//   == nofile NAME     a file that must not exist after it
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_run.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

const std::string BANNER =
    "LUMO - A text-only MORV 2.3.0 Interpreter.\n"
    "Runs MORV2 games in a Linux terminal; see README.md for the options.\n"
    "\n";

struct file_check {
  std::string name;
  std::optional<std::string> text;  // none: the file must not exist
};

struct run_step {
  int line = 0;  // of the "== run" line, for messages
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string stdin_text;
  std::optional<std::string> out;
  int exit_code = 0;
  std::vector<file_check> files;
};

// One action of a scenario, in order: a game copied, a file written, or a run.
struct action {
  enum class kind { game, write, run } k;
  std::string name;
  std::string text;
  run_step run;
};

struct scenario {
  std::string path;
  std::vector<action> actions;
  std::string error;  // a malformed scenario
};

std::vector<std::string> split_blanks(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

scenario parse_scenario(const std::string& path) {
  scenario sc;
  sc.path = path;
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);

  std::string kind, arg;
  std::string text;
  int section_line = 0;
  auto fail = [&](const std::string& why) {
    if (sc.error.empty()) sc.error = path + ":" + std::to_string(section_line) + ": " + why;
  };
  auto last_run = [&]() -> run_step* {
    if (sc.actions.empty() || sc.actions.back().k != action::kind::run) return nullptr;
    return &sc.actions.back().run;
  };
  auto finish = [&] {
    if (kind.empty()) return;
    if (kind == "game" || kind == "write") {
      sc.actions.push_back(
          {kind == "game" ? action::kind::game : action::kind::write, arg, text, {}});
      return;
    }
    if (kind == "run") {
      action a{action::kind::run, {}, {}, {}};
      a.run.line = section_line;
      a.run.args = split_blanks(arg);
      sc.actions.push_back(a);
      return;
    }
    run_step* r = last_run();
    if (!r) return fail("\"== " + kind + "\" before any \"== run\"");
    if (kind == "env") {
      const std::size_t eq = arg.find('=');
      if (eq == std::string::npos) return fail("env wants NAME=VALUE");
      r->env[arg.substr(0, eq)] = arg.substr(eq + 1);
    } else if (kind == "stdin") {
      r->stdin_text = text;
    } else if (kind == "stdout") {
      r->out = text;
    } else if (kind == "exit") {
      r->exit_code = std::stoi(arg);
    } else if (kind == "file") {
      r->files.push_back({arg, text});
    } else if (kind == "nofile") {
      r->files.push_back({arg, std::nullopt});
    } else {
      fail("unknown section \"" + kind + "\"");
    }
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("== ", 0) == 0) {
      finish();
      section_line = static_cast<int>(i + 1);
      const std::string head = l.substr(3);
      const std::size_t sp = head.find(' ');
      kind = head.substr(0, sp);
      arg = sp == std::string::npos ? "" : head.substr(sp + 1);
      text.clear();
    } else if (!kind.empty()) {
      if (l.rfind("\\ ", 0) == 0) {
        if (!text.empty() && text.back() == '\n') text.pop_back();
      } else {
        text += l;
        text += '\n';
      }
    }
  }
  finish();
  if (sc.actions.empty()) fail("no sections");
  return sc;
}

// A line of the diff with the line feed shown where one ends it.
std::vector<std::string> diff_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(text.substr(start) + "   (no line feed at the end)");
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// The lines of both texts, "-" for expected only, "+" for actual only, from their longest
// common subsequence.
std::string line_diff(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> a = diff_lines(expected), b = diff_lines(actual);
  std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;)
    for (std::size_t j = b.size(); j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::string out;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      out += "  " + a[i++] + "\n";
      ++j;
    } else if (j < b.size() && (i == a.size() || lcs[i][j + 1] >= lcs[i + 1][j])) {
      out += "+ " + b[j++] + "\n";
    } else {
      out += "- " + a[i++] + "\n";
    }
  }
  return out;
}

void expect_text(const std::string& what, const std::string& expected, const std::string& actual) {
  if (expected == actual) return;
  ADD_FAILURE() << what << " differs (- expected, + actual):\n" << line_diff(expected, actual);
}

void play(const scenario& sc) {
  ASSERT_TRUE(sc.error.empty()) << sc.error;
  test::temp_dir dir;
  for (const action& a : sc.actions) {
    switch (a.k) {
      case action::kind::game:
        fs::copy_file(std::string(LUMO_GAMES_DIR) + "/" + a.name, dir.file(a.name));
        break;
      case action::kind::write: test::write_file(dir.file(a.name), a.text); break;
      case action::kind::run: {
        const run_step& r = a.run;
        const std::string where = sc.path + ":" + std::to_string(r.line);
        test::process_request req;
        req.args = r.args;
        req.cwd = dir.path();
        req.stdin_text = r.stdin_text;
        // The swap file's directory is the scratch one, and only the scenario's variables
        // (with a width of its own choosing) reach lumo.
        req.env = {{"TMPDIR", dir.path()}};
        req.unset_env = {"MORV", "COLUMNS", "TEMPDIR", "TEMP", "TMP"};
        for (const auto& [k, v] : r.env) {
          req.env[k] = v;
          req.unset_env.erase(std::remove(req.unset_env.begin(), req.unset_env.end(), k),
                              req.unset_env.end());
        }
        const test::process_result res = test::process_run(req);
        ASSERT_FALSE(res.timed_out) << where << ": lumo did not end";
        EXPECT_EQ(res.exit_code, r.exit_code) << where << "\nstderr: " << res.err;
        if (r.out) {
          std::string out = res.out;
          if (out.rfind(BANNER, 0) == 0) out.erase(0, BANNER.size());
          expect_text(where + ": standard output", *r.out, out);
        }
        for (const file_check& f : r.files) {
          const bool there = fs::exists(dir.file(f.name));
          if (!f.text) {
            EXPECT_FALSE(there) << where << ": " << f.name << " exists";
          } else if (!there) {
            ADD_FAILURE() << where << ": " << f.name << " is missing";
          } else {
            expect_text(where + ": file " + f.name, *f.text, test::read_file(dir.file(f.name)));
          }
        }
        break;
      }
    }
  }
}

std::vector<std::string> scenario_files() {
  std::vector<std::string> out;
  const fs::path dir = fs::path(LUMO_TEST_SOURCE_DIR) / "e2e" / "scenarios";
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".scn") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

class Transcript : public ::testing::TestWithParam<std::string> {};

TEST_P(Transcript, Plays) { play(parse_scenario(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Scenarios, Transcript, ::testing::ValuesIn(scenario_files()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           std::string name = fs::path(p.param).stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace lumo
