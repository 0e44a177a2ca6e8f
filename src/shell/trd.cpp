// trd: the runtime driver.
#include "shell/trd.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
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
#include "console/os_exe.h"
#include "console/os_sys.h"
#include "errors/err.h"
#include "errors/errnum.h"
#include "errors/msg.h"
#include "exec/execmd.h"
#include "exec/vocsen.h"
#include "files/fio.h"
#include "files/fio_format.h"
#include "files/fio_save.h"
#include "objects/obj.h"
#include "objects/undo.h"
#include "output/txt.h"
#include "parser/vocio.h"
#include "shell/args.h"
#include "shell/cmd.h"
#include "shell/ply.h"
#include "vm/run.h"
#include "vm/sup.h"
#include "vocab/voc.h"
#include "vocab/voc_undo.h"

namespace lumo {

namespace {

// The usage text, in the order it is printed: every option in alphabetical order, then the
// informational options and the note on toggles.
constexpr int MSG_USAGE[] = {3100, 3101, 3102, 3103, 3120, 3104, 3105, 3106,
                             3107, 3108, 3109, 3110, 3121, 3111, 3112, 3113,
                             3114, 3115, 3116, 3117, 3122, 3123, 3118, 3119};
constexpr int MSG_SAFETY_FIRST = 3150;
constexpr int MSG_SAFETY_LAST = 3157;

void print_message(int n) {
  const char* text = msg_text(n);
  os_write_text(text ? text : "");
  os_write_text("\n");
}

void print_usage_text() {
  for (int n : MSG_USAGE) print_message(n);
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

// Says in one line that the file an option names (`what` it was to be) cannot be opened; the
// game is played without it.
void report_unopened(const char* what, const char* name, int err) {
  os_write_text(("lumo: " + cmd_open_failure(what, name, err) + "\n").c_str());
}

// Opens the file an option names for writing in text mode; a file that cannot be created is
// reported and left out. A later option of the same kind replaces an earlier one.
void open_output(trd_file& slot, const char* name) {
  slot.reset(std::fopen(name, "w"));
  if (!slot) report_unopened("command output file", name, errno);
}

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
  std::FILE* fp = os_find_exe_block(exe.c_str(), OS_EXE_TAG_GAME.data());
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
  if (os_wait_key() == 0) os_wait_key();  // an extended key's second code
  os_write_text("\n");
}

}  // namespace

std::int64_t trd_number(const char* text, bool* digits) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (digits) *digits = *p >= '0' && *p <= '9';
  std::int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    v = v > (max - digit) / 10 ? max : v * 10 + digit;
  }
  return negative ? -v : v;
}

namespace {

// The number `text` that option argv[at] (its last letter at `last`) gives. Text after the
// digits is ignored as always, but a value without any digit is a usage error: it cannot
// have been meant as a number.
std::int64_t number_of(const args_usage& u, char** argv, int at, std::size_t last,
                       const char* text) {
  bool digits = false;
  const std::int64_t v = trd_number(text, &digits);
  if (!digits)
    trd_bad_option(u, at, args_fault::needs_number, std::string_view(argv[at], last + 1));
  return v;
}

// The value of a number option, read as args_value reads it.
std::int64_t number_value(const args_usage& u, char** argv, int& i, int argc, std::size_t last) {
  const int at = i;
  return number_of(u, argv, at, last, args_value(u, argv, i, argc, last, args_fault::needs_number));
}

}  // namespace

int trd_parse_options(errcx& ec, int argc, char** argv, trd_options& opt,
                      const args_origin& origin) {
  const args_usage usage{ec, origin};
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* arg = argv[i];
    switch (arg[1]) {
      case '-':
        if (std::strcmp(arg, "--help") == 0) {
          opt.info = trd_info::help;
          return i;
        }
        if (std::strcmp(arg, "--version") == 0) {
          opt.info = trd_info::version;
          return i;
        }
        trd_bad_option(usage, i, args_fault::unknown, arg);
      case 'c':
        if (std::strcmp(arg, "-ctab") == 0)
          opt.ctab = args_value(usage, argv, i, argc, 4);
        else if (std::strcmp(arg, "-ctab-") == 0)
          opt.ctab_none = true;
        else
          trd_bad_option(usage, i, args_fault::unknown, arg);
        break;
      case 'd':
        if (strncasecmp(arg, "-double", 7) == 0)
          opt.double_space = args_toggle(usage, opt.double_space, argv, i, 6);
        break;
      case 'h':
        if (std::strcmp(arg, "-h") != 0) trd_bad_option(usage, i, args_fault::unknown, arg);
        opt.info = trd_info::help;
        return i;
      case 'i': {
        const char* name = args_value(usage, argv, i, argc, 1);
        // One script at a time: a second "-i" is ignored; a file that cannot be read is
        // reported and left out.
        if (!opt.script) {
          opt.script.reset(cmd_open_script_file(name));
          if (!opt.script) report_unopened("command script", name, errno);
        }
        break;
      }
      case 'l': opt.log_name = args_value(usage, argv, i, argc, 1); break;
      case 'm':
        if (arg[2] == 'h') {
          const int at = i;
          std::int64_t v = number_value(usage, argv, i, argc, 2);
          // A heap beyond 16 bits could not be addressed; refusing it says so plainly.
          if (v < 0 || v > TRD_HEAP_MAX)
            trd_bad_option(usage, at, args_fault::not_16_bit, std::string_view(arg, 3));
          opt.heap_size = static_cast<std::uint16_t>(v);
        } else if (arg[2] == 's') {
          opt.stack_size = to_int32(number_value(usage, argv, i, argc, 2));
        } else {
          opt.cache_size = to_int32(number_value(usage, argv, i, argc, 1));
        }
        break;
      case 'o': open_output(opt.cmd_out, args_value(usage, argv, i, argc, 1)); break;
      case 'p':
        if (strcasecmp(arg, "-plain") == 0) {
          os_set_plain();
          opt.plain = true;
        } else {
          opt.pause = args_toggle(usage, opt.pause, argv, i, 1);
        }
        break;
      case 'r': opt.restore = args_value(usage, argv, i, argc, 1); break;
      case 's': {
        const int at = i;
        const char* v = args_value(usage, argv, i, argc, 1, args_fault::needs_number);
        if (v[0] == '?') trd_safety_help(ec);
        opt.safety = to_int32(number_of(usage, argv, at, 1, v));
        break;
      }
      case 't':
        if (arg[2] == 'f')
          opt.swap_name = args_value(usage, argv, i, argc, 2);
        else if (arg[2] == 'p')
          opt.preload = args_toggle(usage, opt.preload, argv, i, 2);
        else if (arg[2] == 's')
          opt.swap_size = to_int32(number_value(usage, argv, i, argc, 2));
        else
          opt.swap = args_toggle(usage, opt.swap, argv, i, 1);
        break;
      case 'u': opt.undo_size = to_uint16(number_value(usage, argv, i, argc, 1)); break;
      default: trd_bad_option(usage, i, args_fault::unknown, arg);
    }
  }
  return i;
}

trd_game trd_choose_game(errcx& ec, int argc, char** argv, int first, const trd_options& opt,
                         const char* save_ext, const args_origin& origin) {
  trd_game game;
  if (opt.restore) {
    game.restore = opt.restore;
    if (!file_exists(game.restore))
      os_add_default_ext(game.restore, save_ext && *save_ext ? save_ext : FIO_SAVE_EXT);
  }
  if (first == argc) {
    fio_refusal why;
    if (opt.restore) {
      std::optional<std::string> name;
      why = fio_saved_game_head(game.restore.c_str(), name);
      if (name) {
        game.name = *name;
        return game;
      }
    }
    // An appended game is played with the saved game as it is: the game's own restore
    // function may take what the driver could not.
    if (has_appended_game(os_exe_path(argc > 0 ? argv[0] : nullptr))) {
      game.appended = true;
      return game;
    }
    if (!opt.restore) trd_usage_error(ec, "no game file given");
    if (why.number) trd_refuse_saved_game(ec, game.restore, why);
    trd_usage_error(ec, "saved game \"" + game.restore + "\" does not name its game file");
  }
  if (argc - first > 1) {
    const std::string file = "\"" + std::string(argv[first]) + "\"";
    const char* next = argv[first + 1];
    if (next[0] != '-')
      trd_usage_error(ec, "more than one game file: " + file + " and \"" + next + "\"");
    const char* source = origin.source_of(first);
    trd_usage_error(ec, "option \"" + std::string(next) + "\" after the game file " + file +
                            (source ? std::string(" from ") + source : std::string()) +
                            ": options come first");
  }
  game.name = argv[first];
  if (!file_exists(game.name)) os_add_default_ext(game.name, TRD_GAME_EXT);
  return game;
}

trd_info trd_info_request(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
      return trd_info::help;
    if (std::strcmp(argv[i], "--version") == 0) return trd_info::version;
  }
  return trd_info::none;
}

int trd_print_info(trd_info what) {
  os_console_term();  // asked for in the configuration, the text would fill the full screen
  if (what == trd_info::help) {
    print_usage_text();
  } else {
    char text[128];
    std::snprintf(text, sizeof text, "lumo %s\nplays %s game files (interpreter version %s)\n",
                  TRD_LUMO_VERSION, TRD_GAME_FORMAT, BIF_VERSION);
    os_write_text(text);
  }
  os_flush();
  return 0;
}

void trd_usage(errcx& ec) {
  print_usage_text();
  err_throw(ec, ERR_FAC_MORV, TRD_ERR_USAGE);
}

void trd_usage_error(errcx& ec, std::string_view what) {
  // The usage text is longer than some screens, and the full screen leaves only its last
  // lines in the terminal: the terminal is given back first, so that the line that says what
  // was wrong stays there, above the usage.
  os_console_term();
  os_write_text(("lumo: " + std::string(what) + "\n").c_str());
  trd_usage(ec);
}

void trd_bad_option(const args_usage& u, int index, args_fault fault, std::string_view name) {
  const char* says = "unknown option";
  switch (fault) {
    case args_fault::unknown: break;
    case args_fault::needs_value: says = "needs a value"; break;
    case args_fault::needs_number: says = "needs a number"; break;
    case args_fault::not_16_bit: says = "must be a number from 0 to 65535"; break;
  }
  const std::string quoted = "\"" + std::string(name) + "\"";
  if (const char* source = u.origin.source_of(index))
    trd_usage_error(u.ec, "option " + quoted + " in " + source + ": " + says);
  if (fault == args_fault::unknown) trd_usage_error(u.ec, "unknown option " + quoted);
  trd_usage_error(u.ec, quoted + " " + says);
}

void trd_refuse_saved_game(errcx& ec, const std::string& name, const fio_refusal& why) {
  const std::string quoted = "\"" + name + "\"";
  std::string line;
  switch (why.number) {
    case FIO_ERR_OPEN: line = cmd_open_failure("saved game", name.c_str(), why.os_error); break;
    case FIO_ERR_HEADER: line = quoted + " is not a saved game"; break;
    case FIO_ERR_VERSION:
      line = quoted + " was saved by another game or another build of this game";
      break;
    case FIO_ERR_READ: line = quoted + " is damaged"; break;
    default: {         // an error met while looking at the game's objects
      char text[256];  // the size the error log function uses
      msg_lookup(text, sizeof text, why.number);
      line = quoted + " could not be restored: " + text;
    }
  }
  os_write_text(("lumo: " + line + "\n").c_str());
  err_throw(ec, ERR_FAC_MORV, TRD_ERR_USAGE);
}

void trd_safety_help(errcx& ec) {
  for (int n = MSG_SAFETY_FIRST; n <= MSG_SAFETY_LAST; ++n) print_message(n);
  err_throw(ec, ERR_FAC_MORV, TRD_ERR_USAGE);
}

void trd_play(errcx& ec, int argc, char** argv, void* host, const char* save_ext,
              const args_origin& origin) {
  txtcx txt;
  txt_init(txt);
  console_hooks hooks;
  os_set_geometry_hook(take_geometry, &txt);
  trd_options opt;
  int first = trd_parse_options(ec, argc, argv, opt, origin);
  if (opt.info != trd_info::none) {  // from the configuration; the command line's never get here
    trd_print_info(opt.info);
    return;
  }
  txt.txt_double_space = opt.double_space;
  // A transcript that cannot be created is reported and left out.
  if (opt.log_name && txt_log_open(txt, opt.log_name) != 0)
    report_unopened("transcript", opt.log_name, errno);
  trd_game game = trd_choose_game(ec, argc, argv, first, opt, save_ext, origin);
  std::string exe = os_exe_path(argc > 0 ? argv[0] : nullptr);

  swap_file swap;
  if (opt.swap && opt.swap_size != 0) {
    swap.fp = os_create_temp(opt.swap_name, swap.name, sizeof swap.name);
    if (!swap.fp) {
      // A name given with "-tf" must be new: say why it was refused.
      const int err = errno == ELOOP ? EEXIST : errno;  // a symbolic link is a name that exists
      if (opt.swap_name) report_unopened("swap file", opt.swap_name, err);
      err_throw(ec, ERR_FAC_MORV, ERR_SWAP_OPEN);
    }
  }
  // "-ctab-" wins over "-ctab"; without either the identity stays unmarked, so that the
  // game's character set may still choose a map.
  chmapcx charmap;
  txt_set_chmap(txt, charmap);
  if (opt.ctab_none)
    chmap_none(charmap);
  else if (chmap_select(charmap, opt.ctab) != CHMAP_OK)
    err_throw(ec, ERR_FAC_MORV, ERR_CHARMAP);

  // From here on an error unwinds through the contexts to the wrapper; the swap file is closed
  // on the way by `swap` or, once the cache has taken it over, by the cache.
  std::unique_ptr<mcmcx> cache = mcm_create(opt.cache_size, TRD_HEADER_PAGES, opt.swap_size,
                                            swap.fp, swap.fp ? swap.name : nullptr, ec);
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
    undo = obj_undo_create(*client, opt.undo_size, voc_undo_apply, voc_undo_size, &vcx);
  const voc_undo voc_hooks = undo ? voc_undo_hooks(*undo) : voc_undo{};
  voc_init(vcx, ec, *client, nullptr, undo ? &voc_hooks : nullptr, VOC_FUSES, VOC_DAEMONS,
           VOC_NOTIFIERS);

  // The stack's size in bytes is a 16-bit quantity; a negative count does not fit either.
  if (opt.stack_size < 0 || static_cast<std::int64_t>(opt.stack_size) * TRD_STACK_ELEMENT > 0xFFFF)
    err_throw_args(ec, ERR_STACK_SIZE, ERR_FAC_MORV, {err_num(TRD_STACK_MAX)});
  std::unique_ptr<runcx> rcx = run_create(ec, *client, opt.stack_size, opt.heap_size);
  const obj_undo prop_hooks = undo ? obj_undo_hooks(*undo) : obj_undo{};
  rcx->runcxundo = undo ? &prop_hooks : nullptr;
  rcx->runcxvoc = &vcx;
  rcx->runcxbrk = break_requested;  // Ctrl+C ends a runaway turn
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

  const fio_game loaded = read_game(*client, vcx, loader, game, exe, opt, host);
  if (loader.fiolcxhasfmt) txt_set_format_table(txt, loader.fiolcxfmt);
  if (loader.fiolcxhascs)
    chmap_for_game(charmap, ec, loader.fiolcxcsid, loader.fiolcxcsname,
                   game.appended ? exe.c_str() : game.name.c_str());
  rcx->runcxext = loader.fiolcxxfn;
  rcx->runcxxdir = loader.fiolcxdir.c_str();
  // A "-r" saved game that the driver restores itself is checked before the game starts, so
  // that one that would be refused ends the run with the reason instead of a game begun anew.
  // A game with a restore function is handed the name and decides for itself.
  if (!game.restore.empty() && vcx.restore_fn == MCMONINV) {
    const fio_refusal why = fio_restore_check(vcx, loader, game.restore.c_str());
    if (why.number) trd_refuse_saved_game(ec, game.restore, why);
  }

  // The line reader: "-i" is its first script (quiet), "-o" records every line it reads.
  cmdcx cmd;
  cmd_init(cmd, txt, &charmap);
  cmd.cmdcxout = opt.cmd_out.get();
  if (opt.script) cmd_adopt_script(cmd, opt.script.release(), opt.script_quiet);
  bcx.bifcxread = {&cmd, cmd_read_fn, cmd_read_file_name_fn};  // yorn, input and askfile
  // The parser reads its lines through it; "$$ABEND" ends the run through the error path
  // below, so that everything is torn down as after any other error. The status line is
  // brought up to date before each command of a script.
  ply_session session(ec, *rcx, vcx, txt, cmd, undo.get(), loader);
  cmd.cmdcxstat = [](void* c) { voc_status_line(*static_cast<vocio*>(c)); };
  cmd.cmdcxstc = &session.io;
  os_set_status_hook(cmd.cmdcxstat, &session.io);
  try {
    ply_play(session.play, loaded.preinit, game.restore.empty() ? nullptr : game.restore.c_str());
  } catch (const ply_abend&) {
    err_throw(ec, ERR_FAC_MORV, TRD_ERR_USAGE);  // exit status 1, no error line
  }
  txt_flush(txt, 1);
  if (const int err = txt_log_flush(txt)) {
    const std::string what = std::string("transcript \"") + txt.txt_log_name + "\"";
    os_write_text(("lumo: " + cmd_write_failure(what.c_str(), err) + "\n").c_str());
  }
  fio_close(loader);

  if (opt.pause) pause_for_key();
  mcs_close(cache->mcmcxswc);
}

int trd_run(int argc, char** argv, void* host, const char* save_ext, const args_origin& origin) {
  errcx ec;
  err_init(ec, err_print_line, &ec);
  ec.errcxhost = host;

  trd_file msg_file(msg_open_file(os_exe_path(argc > 0 ? argv[0] : nullptr).c_str()));
  msg_init(ec, msg_file.get());

  char banner[128];
  std::snprintf(banner, sizeof banner, "%s - A %s MORV %s Interpreter.\n", TRD_PROGRAM, TRD_KIND,
                BIF_VERSION);
  os_write_text(banner);
#ifdef __EMSCRIPTEN__
  os_write_text("Runs MORV2 games in a web page; see the player's guide for how to play.\n");
#else
  os_write_text("Runs MORV2 games in a Linux terminal; see README.md for the options.\n");
#endif
  os_write_text("\n");

  try {
    trd_play(ec, argc, argv, host, save_ext, origin);
    return 0;
  } catch (const err_signal& e) {
    if (e.number() != TRD_ERR_USAGE && e.number() != ERR_QUIT) err_report_caught(ec, e);
  } catch (const std::bad_alloc&) {
    err_report_plain(ec, ERR_FAC_MORV, ERR_NO_MEMORY);
  }
  return 1;
}

}  // namespace lumo
