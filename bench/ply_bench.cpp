// A whole game replayed in plain mode: the lumo binary of this build plays the house fixture
// game from a 1,000-command script ("-i", quiet), its input and output on /dev/null. One
// iteration is one whole run; the "commands" counter gives commands per second of those runs.
// The same run with an empty script measures start-up and teardown alone, so that the two
// side by side give the cost of the commands themselves.
//
// The binary and the game are found beside this executable's build tree (../lumo and
// ../games/house.gam), or named by LUMO_BINARY and LUMO_GAME.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int COMMANDS = 1000;

// One round through the house: moving, taking, putting, looking; each line a command the
// game understands, so that every one goes through the parser and the game's methods.
const char* const ROUND[] = {
    "look",      "take lamp", "north",     "take box",   "put lamp in box",
    "inventory", "south",     "down",      "take apple", "drop apple",
    "up",        "north",     "take lamp", "south",      "drop lamp",
    "i",         "l",         "look",      "down",       "up",
};

fs::path build_dir() { return fs::canonical("/proc/self/exe").parent_path().parent_path(); }

std::string setting(const char* env, const fs::path& fallback) {
  const char* v = std::getenv(env);
  return v && *v ? std::string(v) : fallback.string();
}

// The script of `n` commands in a scratch directory, removed with it.
struct script_dir {
  fs::path dir;
  explicit script_dir(int n) {
    dir = fs::temp_directory_path() / ("lumo_ply_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream out(dir / "replay.cmd");
    for (int i = 0; i < n; ++i) out << '>' << ROUND[i % std::size(ROUND)] << '\n';
  }
  ~script_dir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Runs lumo once to its end; false when it could not be started or did not end with 0.
bool run_once(const std::string& lumo, const std::string& game, const fs::path& dir) {
  const std::string script = (dir / "replay.cmd").string();
  const std::string tmp = "TMPDIR=" + dir.string();
  std::vector<std::string> args = {lumo, "-plain", "-i", script, game};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("TMPDIR=", 0) != 0) envp.push_back(*e);
  envp.push_back(const_cast<char*>(tmp.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, lumo.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void replay(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string lumo = setting("LUMO_BINARY", build_dir() / "lumo");
  const std::string game = setting("LUMO_GAME", build_dir() / "games" / "house.gam");
  script_dir dir(n);
  if (!run_once(lumo, game, dir.dir)) {
    state.SkipWithError(("cannot play " + game + " with " + lumo).c_str());
    return;
  }
  for (auto _ : state) {
    if (!run_once(lumo, game, dir.dir)) {
      state.SkipWithError("a run failed");
      return;
    }
  }
  state.counters["commands"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(replay)->Arg(0)->Arg(COMMANDS)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
