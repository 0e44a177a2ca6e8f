// play_env: a game played in this process through the driver's wiring, in a scratch directory.
#include "play_env.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "builtins/bif.h"
#include "cache/mcm.h"
#include "console/os_console.h"
#include "errors/err.h"
#include "files/fio.h"
#include "fuzz.h"
#include "objects/obj.h"
#include "objects/undo.h"
#include "output/txt.h"
#include "shell/cmd.h"
#include "shell/ply.h"
#include "vm/run.h"
#include "vm/sup.h"
#include "vocab/voc.h"
#include "vocab/voc_undo.h"

namespace lumo {

namespace {

// The driver's defaults ("-ms", "-mh", "-u") and its cache's page counts.
constexpr std::int32_t STACK_ELEMS = 512;
constexpr std::uint16_t HEAP_SIZE = 65535;
constexpr std::uint16_t UNDO_SIZE = 60000;
constexpr int HEADER_PAGES = 128;
constexpr int MAPPING_PAGES = 128;

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::abort();
}

// The session's working directory, entered for the session and left at its end: the one the
// caller names, kept, or one made under the system's temporary directory and removed with
// what the game wrote there.
class scratch_dir {
 public:
  explicit scratch_dir(const char* given) {
    back_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (back_ < 0) fail("play_env: cannot open the working directory");
    if (given) {
      path_ = given;
    } else {
      std::string templ = (std::filesystem::temp_directory_path() / "lumo-play-XXXXXX").string();
      if (!::mkdtemp(templ.data())) fail("play_env: cannot make a scratch directory");
      path_ = templ;
      made_ = true;
    }
    if (::chdir(path_.c_str()) != 0) fail("play_env: cannot enter the scratch directory");
  }
  ~scratch_dir() {
    if (::fchdir(back_) != 0) fail("play_env: cannot leave the scratch directory");
    ::close(back_);
    std::error_code ec;
    if (made_) std::filesystem::remove_all(path_, ec);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

 private:
  int back_ = -1;
  std::string path_;
  bool made_ = false;
};

// A descriptor of an in-memory file holding `text` with every slash made an underscore, open
// for reading from its start.
int memory_input(bytes text) {
  std::string s(text.begin(), text.end());
  std::replace(s.begin(), s.end(), '/', '_');
  return fuzz_file(bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()))
      .open_for_reading();
}

// The console reads the keyboard from `fd` and writes to a stream that discards everything,
// until the session ends.
class console_redirect {
 public:
  explicit console_redirect(int fd) : fd_(fd), out_(fuzz_null_stream()) {
    os_set_input(fd_);
    os_set_output(out_);
  }
  ~console_redirect() {
    os_set_output(nullptr);
    os_set_input(-1);
    std::fclose(out_);
    ::close(fd_);
  }
  console_redirect(const console_redirect&) = delete;
  console_redirect& operator=(const console_redirect&) = delete;

 private:
  int fd_;
  std::FILE* out_;
};

struct break_budget {
  int left;
};

}  // namespace

bool fuzz_play_input(bytes in, bool as_script) {
  if (in.empty() || in.size() > FUZZ_PLAY_MAX_INPUT) return false;
  const auto& games = fuzz_play_games();
  fuzz_play_options opt;
  (as_script ? opt.script : opt.typed) = in.subspan(1);
  return fuzz_play_game(games[in[0] % games.size()], opt) == fuzz_play_end::played;
}

fuzz_play_end fuzz_play_game(const std::string& game, const fuzz_play_options& opt) {
  const std::string path = std::filesystem::absolute(game).string();
  scratch_dir scratch(opt.dir);
  console_redirect console(memory_input(opt.typed));

  errcx ec;
  err_init(ec, nullptr, nullptr);
  txtcx txt;
  fuzz_quiet_formatter(txt);
  try {
    // A limited cache swaps, to a file without a name, as the driver's does.
    std::FILE* swap = opt.cache_limit >= 0 ? std::tmpfile() : nullptr;
    std::unique_ptr<mcmcx> cache =
        mcm_create(opt.cache_limit, HEADER_PAGES, -1, swap, swap ? "swap" : nullptr, ec);
    cache->mcmcxfailat = opt.fail_allocation;
    struct count_on_exit {
      const mcmcx& cx;
      std::uint64_t* out;
      ~count_on_exit() {
        if (out) *out = cx.mcmcxallocs;
      }
    } counted{*cache, opt.allocations};
    fiolcx loader;
    std::unique_ptr<mcmcl> client = mcm_client_create(*cache, MAPPING_PAGES, fio_load_object,
                                                      &loader, obj_revert_callback, nullptr);
    client->mcmcxrvc = client.get();
    voccx vcx;
    std::unique_ptr<objucx> undo =
        obj_undo_create(*client, UNDO_SIZE, voc_undo_apply, voc_undo_size, &vcx);
    const voc_undo voc_hooks = voc_undo_hooks(*undo);
    voc_init(vcx, ec, *client, nullptr, &voc_hooks, VOC_FUSES, VOC_DAEMONS, VOC_NOTIFIERS);

    std::unique_ptr<runcx> rcx = run_create(ec, *client, STACK_ELEMS, HEAP_SIZE);
    const obj_undo prop_hooks = obj_undo_hooks(*undo);
    rcx->runcxundo = &prop_hooks;
    rcx->runcxvoc = &vcx;
    break_budget budget{opt.break_checks};
    rcx->runcxbrc = &budget;
    rcx->runcxbrk = [](void* c) { return --static_cast<break_budget*>(c)->left < 0; };
    vcx.voccxrun = rcx.get();

    bifcx bcx;
    bif_init(bcx, ec, *rcx);
    bcx.bifcxundo = undo.get();
    bcx.bifcxtxt = &txt;
    bcx.bifcxld = &loader;
    bcx.bifcxgame = path.c_str();
    bif_install(*rcx);
    supcx scx;
    sup_init(scx, ec, *client, vcx, *rcx);

    const fio_game loaded =
        fiord(*client, vcx, path.c_str(), nullptr, loader, false, nullptr, nullptr);
    if (loader.fiolcxhasfmt) txt_set_format_table(txt, loader.fiolcxfmt);
    rcx->runcxext = loader.fiolcxxfn;
    rcx->runcxxld = [](void*, const char*) -> os_xfn { return nullptr; };

    cmdcx cmd;
    cmd_init(cmd, txt, nullptr);
    if (!opt.script.empty()) cmd_adopt_script(cmd, ::fdopen(memory_input(opt.script), "r"), false);
    bcx.bifcxread = {&cmd, cmd_read_fn, cmd_read_file_name_fn};
    ply_session session(ec, *rcx, vcx, txt, cmd, undo.get(), loader);
    try {
      ply_play(session.play, loaded.preinit, nullptr);
    } catch (const ply_abend&) {
      return fuzz_play_end::abend;
    }
    txt_flush(txt, 1);
  } catch (const err_signal&) {
    return fuzz_play_end::error;
  }
  return fuzz_play_end::played;
}

const std::vector<std::string>& fuzz_play_games() {
  static const std::vector<std::string> games = [] {
    namespace fs = std::filesystem;
    const fs::path dir = LUMO_GAMES_DIR;
    std::vector<std::string> v = {(dir / "demo.gam").string(), (dir / "bramble.gam").string()};
    std::vector<std::string> fixtures;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      // The benchmarks' games only loop; the two real games are first already.
      if (e.path().extension() != ".gam" || name.starts_with("bench_") || name == "demo.gam" ||
          name == "bramble.gam")
        continue;
      fixtures.push_back(e.path().string());
    }
    std::sort(fixtures.begin(), fixtures.end());
    v.insert(v.end(), fixtures.begin(), fixtures.end());
    for (const std::string& g : v)
      if (!fs::exists(g)) throw std::runtime_error("no compiled game " + g);
    return v;
  }();
  return games;
}

}  // namespace lumo
