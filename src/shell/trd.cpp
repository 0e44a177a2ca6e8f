// trd: the runtime driver.
#include "shell/trd.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "builtins/bif.h"
#include "cache/mcm.h"
#include "charmap/chmap.h"
#include "console/os_console.h"
#include "console/os_sys.h"
#include "errors/err.h"
#include "errors/msg.h"
#include "exec/execmd.h"
#include "files/fio.h"
#include "files/fio_save.h"
#include "objects/obj.h"
#include "objects/undo.h"
#include "output/txt.h"
#include "parser/voc.h"
#include "parser/vocio.h"
#include "parser/vocsen.h"
#include "shell/args.h"
#include "shell/cmd.h"
#include "shell/ply.h"
#include "vm/run.h"
#include "vm/sup.h"

namespace lumo {

namespace {

constexpr int MSG_USAGE_FIRST = 3100;
constexpr int MSG_USAGE_LAST = 3119;
constexpr int MSG_SAFETY_FIRST = 3150;
constexpr int MSG_SAFETY_LAST = 3157;
constexpr int ERR_OUT_OF_MEMORY = 1;
constexpr int ERR_SWAP_OPEN = 13;
constexpr int ERR_STACK_SIZE = 1505;
constexpr int ERR_CHARMAP = 1507;       // "-ctab" names no valid map

void print_messages(int first, int last) {
  for (int n = first; n <= last; ++n) {
    const char* text = msg_text(n);
    os_write_text(text ? text : "");
    os_write_text("\n");
  }
}

std::int32_t to_int32(std::int64_t v) {
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// A 16-bit setting keeps the value modulo 65536.
std::uint16_t to_uint16(std::int64_t v) {
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(v));
}

// Opens the file an option names for writing in text mode; a file that cannot be created is
// left out. A later option of the same kind replaces an earlier one.
void open_output(trd_file& slot, const char* name) { slot.reset(std::fopen(name, "w")); }

bool file_exists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

// The swap file from its creation until the cache takes it over: closed when the driver ends
// by an error before that. It has no name in the file system (os_create_temp removed it), so
// closing it is all it takes to make it go; the name is kept for messages.
struct swap_file {
  std::FILE* fp = nullptr;
  char name[OS_MAXPATH] = {};
  swap_file() = default;
  swap_file(const swap_file&) = delete;
  swap_file& operator=(const swap_file&) = delete;
  ~swap_file() {
    if (fp) std::fclose(fp);
  }
  // The cache has taken the file over and closes it itself.
  void release() { fp = nullptr; }
};

// True when the executable carries a game: its "MGAM" block continues past its header.
bool has_appended_game(const std::string& exe) {
  std::FILE* fp = os_find_exe_block(exe.c_str(), TRD_TAG_GAME);
  if (!fp) return false;
  bool more = std::fgetc(fp) != EOF;
  std::fclose(fp);
  return more;
}

// Reads the game file, by name or appended to the executable, into the cache and the parser
// context; the load record keeps it open so that objects are loaded on demand.
fio_game read_game(mcmcl& client, voccx& vcx, fiolcx& ld, const trd_game& game,
                   const std::string& exe, const trd_options& opt, void* host) {
  return fiord(client, vcx, game.appended ? nullptr : game.name.c_str(), exe.c_str(), ld,
               opt.preload, host, exe.c_str());
}

// Game text printed by the interpreter goes through the formatter.
void print_to_formatter(void* txt, const char* text, std::size_t len) {
  txt_print_len(*static_cast<txtcx*>(txt), text, len);
}

// A format string evaluates its property on the actor, which is also self; whatever the
// property prints passes through the formatter, and a value it leaves is dropped.
void eval_format_string(void* run, mcmon actor, std::uint16_t prop) {
  runcx& rcx = *static_cast<runcx*>(run);
  const std::size_t depth = run_depth(rcx);
  run_eval_prop(rcx, nullptr, actor, prop, false, 0, actor);
  while (run_depth(rcx) > depth) run_pop(rcx);
}

// The console's line width and page length reach the formatter at start and after a resize.
void take_geometry(void* txt, int width, int page_lines) {
  txtcx& cx = *static_cast<txtcx*>(txt);
  txt_set_width(cx, width);
  if (page_lines > 0) cx.txt_page_lines = page_lines;
}

// A hook of the console that points into this run's contexts, taken away when they go.
struct console_hooks {
  ~console_hooks() {
    os_set_status_hook(nullptr, nullptr);
    os_set_geometry_hook(nullptr, nullptr);
  }
};

bool break_requested(void*) { return os_break_requested(); }

void pause_for_key() {
  os_write_text("[press a key to exit]");
  os_flush();
  if (os_wait_key() == 0) os_wait_key();   // an extended key's second code
  os_write_text("\n");
}

}  // namespace

std::int64_t trd_number(const char* text) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    v = v > (max - digit) / 10 ? max : v * 10 + digit;
  }
  return negative ? -v : v;
}

int trd_parse_options(errcx& ec, int argc, char** argv, trd_options& opt) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* arg = argv[i];
    switch (arg[1]) {
      case 'c':
        if (std::strcmp(arg, "-ctab") == 0)
          opt.ctab = args_value(ec, argv, i, argc, 4);
        else if (std::strcmp(arg, "-ctab-") == 0)
          opt.ctab_none = true;
        else
          trd_usage(ec);
        break;
      case 'd':
        if (strncasecmp(arg, "-double", 7) == 0)
          opt.double_space = args_toggle(ec, opt.double_space, arg, 6);
        break;
      case 'i': {
        const char* name = args_value(ec, argv, i, argc, 1);
        // One script at a time: a second "-i" is ignored, like a file that cannot be read.
        if (!opt.script) opt.script.reset(std::fopen(name, "r"));
        break;
      }
      case 'l':
        opt.log_name = args_value(ec, argv, i, argc, 1);
        break;
      case 'm':
        if (arg[2] == 'h') {
          std::int64_t v = trd_number(args_value(ec, argv, i, argc, 2));
          // A heap beyond 16 bits could not be addressed; refusing it says so plainly.
          if (v < 0 || v > TRD_HEAP_MAX) trd_usage(ec);
          opt.heap_size = static_cast<std::uint16_t>(v);
        } else if (arg[2] == 's') {
          opt.stack_size = to_int32(trd_number(args_value(ec, argv, i, argc, 2)));
        } else {
          opt.cache_size = to_int32(trd_number(args_value(ec, argv, i, argc, 1)));
        }
        break;
      case 'o':
        open_output(opt.cmd_out, args_value(ec, argv, i, argc, 1));
        break;
      case 'p':
        if (strcasecmp(arg, "-plain") == 0) {
          os_set_plain();
          opt.plain = true;
        } else {
          opt.pause = args_toggle(ec, opt.pause, arg, 1);
        }
        break;
      case 'r':
        opt.restore = args_value(ec, argv, i, argc, 1);
        break;
      case 's': {
        const char* v = args_value(ec, argv, i, argc, 1);
        if (v[0] == '?') trd_safety_help(ec);
        opt.safety = to_int32(trd_number(v));
        break;
      }
      case 't':
        if (arg[2] == 'f')
          opt.swap_name = args_value(ec, argv, i, argc, 2);
        else if (arg[2] == 'p')
          opt.preload = args_toggle(ec, opt.preload, arg, 2);
        else if (arg[2] == 's')
          opt.swap_size = to_int32(trd_number(args_value(ec, argv, i, argc, 2)));
        else
          opt.swap = args_toggle(ec, opt.swap, arg, 1);
        break;
      case 'u':
        opt.undo_size = to_uint16(trd_number(args_value(ec, argv, i, argc, 1)));
        break;
      default:
        trd_usage(ec);
    }
  }
  return i;
}

trd_game trd_choose_game(errcx& ec, int argc, char** argv, int first, const trd_options& opt) {
  trd_game game;
  if (first == argc) {
    if (opt.restore) {
      if (std::optional<std::string> name = fio_saved_game_name(opt.restore)) {
        game.name = *name;
        return game;
      }
    }
    if (!has_appended_game(os_exe_path(argc > 0 ? argv[0] : nullptr))) trd_usage(ec);
    game.appended = true;
    return game;
  }
  if (argc - first > 1) trd_usage(ec);
  game.name = argv[first];
  if (!file_exists(game.name)) os_add_default_ext(game.name, TRD_GAME_EXT);
  return game;
}

void trd_usage(errcx& ec) {
  print_messages(MSG_USAGE_FIRST, MSG_USAGE_LAST);
  err_throw(ec, ERR_FAC_MORV, TRD_ERR_USAGE);
}

void trd_safety_help(errcx& ec) {
  print_messages(MSG_SAFETY_FIRST, MSG_SAFETY_LAST);
  err_throw(ec, ERR_FAC_MORV, TRD_ERR_USAGE);
}

void trd_play(errcx& ec, int argc, char** argv, void* host, const char* save_ext) {
  txtcx txt;
  txt_init(txt);
  console_hooks hooks;
  os_set_geometry_hook(take_geometry, &txt);
  trd_options opt;
  int first = trd_parse_options(ec, argc, argv, opt);
  txt.txt_double_space = opt.double_space;
  // A transcript that cannot be created is left out.
  if (opt.log_name) txt_log_open(txt, opt.log_name);
  trd_game game = trd_choose_game(ec, argc, argv, first, opt);
  std::string exe = os_exe_path(argc > 0 ? argv[0] : nullptr);

  swap_file swap;
  if (opt.swap && opt.swap_size != 0) {
    swap.fp = os_create_temp(opt.swap_name, swap.name, sizeof swap.name);
    if (!swap.fp) err_throw(ec, ERR_FAC_MORV, ERR_SWAP_OPEN);
  }
  // "-ctab-" wins over "-ctab"; without either the identity stays unmarked, so that the
  // game's character set may still choose a map.
  chmapcx charmap;
  chmap_init(charmap, &txt);
  if (opt.ctab_none)
    chmap_none(charmap);
  else if (chmap_select(charmap, opt.ctab) != CHMAP_OK)
    err_throw(ec, ERR_FAC_MORV, ERR_CHARMAP);

  // From here on an error unwinds through the contexts to the wrapper; the swap file is closed
  // and deleted on the way by `swap` or, once the cache has taken it over, by the cache.
  std::unique_ptr<mcmcx> cache =
      mcm_create(opt.cache_size, TRD_HEADER_PAGES, opt.swap_size, swap.fp,
                 swap.fp ? swap.name : nullptr, ec);
  swap.release();
  // The game loader is the client's load callback; its load record outlives the client.
  fiolcx loader;
  std::unique_ptr<mcmcl> client = mcm_client_create(*cache, TRD_MAPPING_PAGES, fio_load_object,
                                                    &loader, obj_revert_callback, nullptr);
  client->mcmcxrvc = client.get();
  // The undo log ("-u", 0 for none) replays the parser's records into the parser context.
  voccx vcx;
  std::unique_ptr<objucx> undo;
  if (opt.undo_size != 0)
    undo = obj_undo_create(*client, opt.undo_size, obj_undo_voc_apply, obj_undo_voc_size, &vcx);
  const voc_undo voc_hooks = undo ? obj_undo_voc_hooks(*undo) : voc_undo{};
  voc_init(vcx, ec, *client, nullptr, undo ? &voc_hooks : nullptr, VOC_FUSES, VOC_DAEMONS,
           VOC_NOTIFIERS);

  // The stack's size in bytes is a 16-bit quantity; a negative count does not fit either.
  if (opt.stack_size < 0 ||
      static_cast<std::int64_t>(opt.stack_size) * TRD_STACK_ELEMENT > 0xFFFF)
    err_throw_args(ec, ERR_STACK_SIZE, ERR_FAC_MORV, {err_num(TRD_STACK_MAX)});
  std::unique_ptr<runcx> rcx = run_create(ec, *client, opt.stack_size, opt.heap_size);
  const obj_undo prop_hooks = undo ? obj_undo_hooks(*undo) : obj_undo{};
  rcx->runcxundo = undo ? &prop_hooks : nullptr;
  rcx->runcxvoc = &vcx;
  rcx->runcxprt = print_to_formatter;
  rcx->runcxprc = &txt;
  rcx->runcxbrk = break_requested;   // Ctrl+C ends a runaway turn
  vcx.voccxrun = rcx.get();

  bifcx bcx;
  bif_init(bcx, ec, *rcx);
  bcx.bifcxsafe = opt.safety;
  bcx.bifcxsavx = save_ext ? save_ext : "";
  bcx.bifcxundo = undo.get();
  bcx.bifcxtxt = &txt;
  bcx.bifcxld = &loader;
  bcx.bifcxgame = game.appended ? nullptr : game.name.c_str();
  bif_install(*rcx);
  supcx scx;
  sup_init(scx, ec, *client, vcx, *rcx);
  txt_set_evaluator(txt, eval_format_string, rcx.get());

  const fio_game loaded = read_game(*client, vcx, loader, game, exe, opt, host);
  if (loader.fiolcxhasfmt) txt_set_format_table(txt, loader.fiolcxfmt);
  if (loader.fiolcxhascs)
    chmap_for_game(charmap, ec, loader.fiolcxcsid, loader.fiolcxcsname,
                   game.appended ? exe.c_str() : game.name.c_str());
  rcx->runcxext = loader.fiolcxxfn;
  rcx->runcxxdir = loader.fiolcxdir.c_str();

  // The line reader: "-i" is its first script (quiet), "-o" records every line it reads.
  cmdcx cmd;
  cmd_init(cmd, txt, &charmap);
  cmd.cmdcxout = opt.cmd_out.get();
  if (opt.script) cmd_adopt_script(cmd, opt.script.release(), opt.script_quiet);
  bcx.bifcxcmd = &cmd;   // the answers that yorn and input read
  // The parser reads its lines through it; "$$ABEND" ends the run through the error path
  // below, so that everything is torn down as after any other error.
  vocio io;
  io.vociovoc = &vcx;
  io.vociorun = rcx.get();
  io.vociotxt = &txt;
  io.vocioread = cmd_read_fn;
  io.vociordc = &cmd;
  io.vocioabd = ply_abend_hook;
  // The parser's entry, with the undo log that gets a savepoint before each command; the
  // status line is brought up to date before each command of a script.
  voccmd parse;
  parse.voccmdio = &io;
  parse.voccmdundo = undo.get();
  cmd.cmdcxstat = [](void* c) { voc_status_line(*static_cast<vocio*>(c)); };
  cmd.cmdcxstc = &io;
  os_set_status_hook(cmd.cmdcxstat, &io);
  plycx play;
  play.plycxerr = &ec;
  play.plycxrun = rcx.get();
  play.plycxvoc = &vcx;
  play.plycxio = &io;
  play.plycxtxt = &txt;
  play.plycxcmd = &cmd;
  play.plycxundo = undo.get();
  play.plycxld = &loader;
  play.plycxparse = &parse;
  try {
    ply_play(play, loaded.preinit, opt.restore);
  } catch (const ply_abend&) {
    err_throw(ec, ERR_FAC_MORV, TRD_ERR_USAGE);   // exit status 1, no error line
  }
  txt_flush(txt, 1);
  fio_close(loader);

  if (opt.pause) pause_for_key();
  mcs_close(cache->mcmcxswc);
}

int trd_run(int argc, char** argv, void* host, const char* save_ext) {
  errcx ec;
  err_init(ec, err_print_line, &ec);
  ec.errcxhost = host;

  trd_file msg_file(msg_open_file(os_exe_path(argc > 0 ? argv[0] : nullptr).c_str()));
  msg_init(ec, msg_file.get());

  char banner[128];
  std::snprintf(banner, sizeof banner, "%s - A %s MORV %s Interpreter.\n", TRD_PROGRAM, TRD_KIND,
                TRD_VERSION);
  os_write_text(banner);
  os_write_text("Runs MORV2 games in a Linux terminal; see README.md for the options.\n");
  os_write_text("\n");

  try {
    trd_play(ec, argc, argv, host, save_ext);
    return 0;
  } catch (const err_signal& e) {
    if (e.number() != TRD_ERR_USAGE && e.number() != TRD_ERR_QUIT) err_report_caught(ec, e);
  } catch (const std::bad_alloc&) {
    err_report_plain(ec, ERR_FAC_MORV, ERR_OUT_OF_MEMORY);
  }
  return 1;
}

}  // namespace lumo
