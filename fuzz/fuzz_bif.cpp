// Fuzz target: the built-ins that read outside data, which the byte-code target leaves out.
// The input is a file the game opens: read as binary records to its end (with ftell after each
// and a seek back to the start), then as text lines, each also converted with cvtnum. Then it
// is what the keyboard gives to input, yorn, inputkey, inputevent and askfile. Every value a
// reader gives must be one of the types it documents.
#include <unistd.h>

#include <cstring>
#include <memory>

#include "builtins/bif.h"
#include "console/os_console.h"
#include "files/fio_env.h"
#include "fuzz.h"
#include "output/txt.h"
#include "shell/cmd.h"
#include "vm/run.h"

namespace lumo {

namespace {

constexpr std::size_t LONGEST_INPUT = 1 << 16;
constexpr int MAX_READS = 512;  // reads of one file; a file of many short records ends sooner

// Built-in numbers of the table (BIF_TABLE).
constexpr int B_FOPEN = 56, B_FCLOSE = 57, B_FREAD = 59, B_FSEEK = 60, B_FTELL = 62;
constexpr int B_CVTNUM = 8, B_YORN = 20, B_INPUT = 28, B_ASKFILE = 30, B_INPUTKEY = 46,
              B_INPUTEVENT = 70;

struct bif_runner {
  runcx& rcx;
  bifcx& bcx;

  void fresh() {
    rcx.runcxsp = rcx.runcxbp = rcx.runcxstk;
    rcx.runcxhp = 0;
  }
  // Calls built-in `n` with the stack as it stands (its `argc` arguments pushed last first).
  // Returns what it left on top, or none after a numbered error.
  bool call(int n, int argc, run_val* result) {
    try {
      BIF_TABLE[n].fn(bcx, argc);
    } catch (const err_signal&) {
      fresh();
      return false;
    }
    if (result) *result = run_pop(rcx);
    return true;
  }
  void push_text(const char* s) {
    run_push_string(rcx, bytes(reinterpret_cast<const std::uint8_t*>(s), std::strlen(s)));
  }
  // fopen(name, mode): the handle, or none.
  bool open(const char* name, const char* mode, std::int32_t& handle) {
    fresh();
    push_text(mode);
    push_text(name);
    run_val v{};
    if (!call(B_FOPEN, 2, &v) || v.type != DAT_NUMBER) return false;
    handle = static_cast<std::int32_t>(v.v);
    return true;
  }
  void with_handle(int n, std::int32_t handle, run_val* result) {
    run_push_number(rcx, handle);
    call(n, 1, result);
  }
};

void read_binary(bif_runner& r, const char* path) {
  std::int32_t h;
  if (!r.open(path, "rb", h)) return;
  for (int i = 0; i < MAX_READS; ++i) {
    run_val v{};
    r.with_handle(B_FREAD, h, &v);
    fuzz_check(
        v.type == DAT_NUMBER || v.type == DAT_STRING || v.type == DAT_TRUE || v.type == DAT_NIL,
        "fread: a record of an undocumented type");
    if (v.type == DAT_NIL) break;
    r.with_handle(B_FTELL, h, &v);
    fuzz_check(v.type == DAT_NUMBER && static_cast<std::int32_t>(v.v) >= 0, "ftell: no position");
    r.fresh();
  }
  run_push_number(r.rcx, 0);
  run_push_number(r.rcx, h);
  r.call(B_FSEEK, 2, nullptr);
  r.with_handle(B_FREAD, h, nullptr);
  r.fresh();
  r.with_handle(B_FCLOSE, h, nullptr);
}

void read_text(bif_runner& r, const char* path) {
  std::int32_t h;
  if (!r.open(path, "rt", h)) return;
  for (int i = 0; i < MAX_READS; ++i) {
    r.fresh();
    run_val v{};
    r.with_handle(B_FREAD, h, &v);
    fuzz_check(v.type == DAT_STRING || v.type == DAT_NIL, "fread: a line that is no string");
    if (v.type == DAT_NIL) break;
    run_push_element(r.rcx, v);
    r.call(B_CVTNUM, 1, nullptr);
  }
  r.fresh();
  r.with_handle(B_FCLOSE, h, nullptr);
}

// The keyboard built-ins, reading `in` as typed keys and lines.
void read_keyboard(bif_runner& r, bytes in) {
  const int fd = fuzz_file(in).open_for_reading();
  std::FILE* out = fuzz_null_stream();
  os_set_input(fd);
  os_set_output(out);
  for (int n : {B_INPUT, B_YORN, B_INPUTKEY, B_INPUTKEY, B_INPUT, B_INPUTKEY}) {
    r.fresh();
    r.call(n, 0, nullptr);
  }
  r.fresh();
  run_push_number(r.rcx, 0);
  r.call(B_INPUTEVENT, 1, nullptr);
  r.fresh();
  r.push_text("File:");
  r.call(B_ASKFILE, 1, nullptr);
  os_set_output(nullptr);
  os_set_input(-1);
  std::fclose(out);
  ::close(fd);
}

}  // namespace

bool fuzz_bif(bytes in) {
  if (in.size() > LONGEST_INPUT) return false;
  const fuzz_file game(fuzz_game());
  fiotest::game_env e;
  e.load(game.path());
  std::unique_ptr<runcx> rcx = run_create(e.ec, *e.cl, 512, 65535);
  rcx->runcxvoc = &e.vcx;
  e.vcx.voccxrun = rcx.get();
  txtcx txt;
  fuzz_quiet_formatter(txt);
  cmdcx cmd;
  cmd_init(cmd, txt, nullptr);
  bifcx bcx;
  bif_init(bcx, e.ec, *rcx);
  bcx.bifcxtxt = &txt;
  bcx.bifcxread = {&cmd, cmd_read_fn, cmd_read_file_name_fn};
  bif_runner r{*rcx, bcx};

  const fuzz_file data(in);
  read_binary(r, data.path());
  read_text(r, data.path());
  read_keyboard(r, in);
  return true;
}

}  // namespace lumo
