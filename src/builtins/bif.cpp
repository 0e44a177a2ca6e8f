// bif: the built-in context, the numbered table, the argument checks and the conversions that
// every group of built-ins shares.
#include "builtins/bif.h"

#include "builtins/bif_parse.h"
#include "errors/err.h"
#include "objects/lst.h"

namespace lumo {

// Sets up the context that the built-ins of one run share, fills the interpreter's call slots from
// the numbered table, and supplies the checks and conversions the entry points call. bif_init has
// to run before any of the checks, because they signal through the error context it links. A
// failed check leaves by a signal and does not return to the built-in. Files still open in the
// context's slots are closed when it is destroyed.
bifcx::~bifcx() {
  for (bif_file& f : bifcxfile) {
    if (f.fp) std::fclose(f.fp);
    f.fp = nullptr;
  }
}

// Only addresses are stored, in both directions: `ec` and `rcx` must outlive their use through
// `cx`, and `cx` must stay in place while the interpreter can reach it through `runcxbcx`.
void bif_init(bifcx& cx, errcx& ec, runcx& rcx) {
  cx.bifcxerr = &ec;
  cx.bifcxrun = &rcx;
  cx.bifcxseed = 0;
  cx.bifcxrnd = false;
  rex_init(cx.bifcxrex, ec);
  rcx.runcxbcx = &cx;
}

// Slots that later work fills (parser, console and input, saving and restoring, quitting and
// restarting) stay empty until then; the interpreter reports a call of one as invalid code.
const bif_entry BIF_TABLE[BIF_COUNT + 1] = {
    {"say", bif_say},  // 0
    {"car", bif_car},
    {"cdr", bif_cdr},
    {"length", bif_length},
    {"randomize", bif_randomize},
    {"rand", bif_rand},  // 5
    {"substr", bif_substr},
    {"cvtstr", bif_cvtstr},
    {"cvtnum", bif_cvtnum},
    {"upper", bif_upper},
    {"lower", bif_lower},  // 10
    {"caps", bif_caps},
    {"find", bif_find},
    {"getarg", bif_getarg},
    {"datatype", bif_datatype},
    {"setdaemon", bif_setdaemon},  // 15
    {"setfuse", bif_setfuse},
    {"setversion", bif_setversion},
    {"notify", bif_notify},
    {"unnotify", bif_unnotify},
    {"yorn", bif_yorn},  // 20
    {"remfuse", bif_remfuse},
    {"remdaemon", bif_remdaemon},
    {"incturn", bif_incturn},
    {"quit", bif_quit},
    {"save", bif_save},  // 25
    {"restore", bif_restore},
    {"logging", bif_logging},
    {"input", bif_input},
    {"setit", bif_setit},
    {"askfile", bif_askfile},  // 30
    {"setscore", bif_setscore},
    {"firstobj", bif_firstobj},
    {"nextobj", bif_nextobj},
    {"isclass", bif_isclass},
    {"restart", bif_restart},  // 35
    {"debugTrace", bif_debugTrace},
    {"undo", bif_undo},
    {"defined", bif_defined},
    {"proptype", bif_proptype},
    {"outhide", bif_outhide},  // 40
    {"runfuses", bif_runfuses},
    {"rundaemons", bif_rundaemons},
    {"gettime", bif_gettime},
    {"getfuse", bif_getfuse},
    {"intersect", bif_intersect},  // 45
    {"inputkey", bif_inputkey},
    {"objwords", bif_objwords},
    {"addword", bif_addword},
    {"delword", bif_delword},
    {"getwords", bif_getwords},  // 50
    {"nocaps", bif_nocaps},
    {"skipturn", bif_skipturn},
    {"clearscreen", bif_clearscreen},
    {"firstsc", bif_firstsc},
    {"verbinfo", bif_verbinfo},  // 55
    {"fopen", bif_fopen},
    {"fclose", bif_fclose},
    {"fwrite", bif_fwrite},
    {"fread", bif_fread},
    {"fseek", bif_fseek},  // 60
    {"fseekeof", bif_fseekeof},
    {"ftell", bif_ftell},
    {"outcapture", bif_outcapture},
    {"systemInfo", bif_systemInfo},
    {"morePrompt", bif_morePrompt},  // 65
    {"parserSetMe", bif_parserSetMe},
    {"parserGetMe", bif_parserGetMe},
    {"reSearch", bif_reSearch},
    {"reGetGroup", bif_reGetGroup},
    {"inputevent", bif_inputevent},  // 70
    {"timeDelay", bif_timeDelay},
    {"g_pause", bif_ignore},
    {"g_effect", bif_ignore},
    {"g_sound", bif_ignore},
    {"__reserved_func_0", bif_ignore},  // 75
    {"__reserved_func_2", bif_ignore},
    {"__reserved_func_3", bif_ignore},
    {"__reserved_func_4", bif_ignore},
    {"__reserved_func_5", bif_ignore},
    {"__reserved_func_6", bif_ignore},  // 80
    {"__reserved_func_7", bif_ignore},
    {"__reserved_func_8", bif_ignore},
    {"__reserved_func_9", bif_ignore},
    {nullptr, nullptr},
};

// Counts the entries before touching the interpreter's array, so a table that is too long signals
// with the old slots intact.
void bif_install(runcx& rcx, const bif_entry* table) {
  std::size_t n = 0;
  while (table[n].name) {
    if (++n > RUN_BIF_SLOTS) err_throw(*rcx.runcxerr, ERR_FAC_MORV, BIF_ERR_TOO_MANY);
  }
  // The test on `i` keeps the loop from reading beyond the table's ending entry; slots from `n` on
  // become null, which clears what an earlier, longer table left there.
  for (std::size_t i = 0; i < RUN_BIF_SLOTS; ++i) rcx.runcxbi[i] = i < n ? table[i].fn : nullptr;
}

// ---- argument checks ----

void bif_argc(bifcx& cx, int argc, int n) {
  if (argc != n) err_throw(*cx.bifcxerr, ERR_FAC_MORV, BIF_ERR_ARGC);
}

void bif_argc(bifcx& cx, int argc, int lo, int hi) {
  // Both bounds are inclusive: with `lo` 1 and `hi` 3, counts 1, 2 and 3 pass.
  if (argc < lo || argc > hi) err_throw(*cx.bifcxerr, ERR_FAC_MORV, BIF_ERR_ARGC);
}

void bif_type_error(bifcx& cx, const char* name) {
  errcx& ec = *cx.bifcxerr;
  // The name is saved through the error context first, and the saved form travels as the error's
  // argument.
  err_throw_args(ec, BIF_ERR_TYPE, ERR_FAC_MORV, {err_save_string(ec, name)});
}

void bif_value_error(bifcx& cx, const char* name) {
  errcx& ec = *cx.bifcxerr;
  err_throw_args(ec, BIF_ERR_VALUE, ERR_FAC_MORV, {err_save_string(ec, name)});
}

// ---- conversions ----

void bif_to_text(errcx& ec, char* buf, std::size_t size, bytes str) {
  // The block is checked before its two-byte length field is dropped, so the loop sees text bytes
  // only.
  const bytes text = blk_checked(ec, LST_ERR_BAD_STRING, str).subspan(2);
  std::size_t out = 0;
  auto put = [&](std::uint8_t c) {
    // The terminator needs a byte too: a text that fills the buffer exactly does not fit.
    if (out + 1 >= size) err_throw(ec, ERR_FAC_MORV, BIF_ERR_TEXT_OVERFLOW);
    // With `size` 4, "abc" fills positions 0 to 2 and leaves 3 for the terminator; a fourth
    // character would signal at `out` 3.
    buf[out++] = static_cast<char>(c);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint8_t c = text[i];
    // A backslash in last position fails the second test and is stored as an ordinary character.
    if (c == '\\' && i + 1 < text.size()) {
      c = text[++i];
      // Skips the store altogether, so these pairs take no room in `buf`.
      if (c == '(' || c == ')') continue;
      if (c == 'n')
        c = '\n';
      else if (c == 't')
        c = '\t';
    }
    put(c);
  }
  // Needed for an empty text, where `put` never ran and so nothing has yet checked that the
  // terminator has a byte.
  if (size == 0) err_throw(ec, ERR_FAC_MORV, BIF_ERR_TEXT_OVERFLOW);
  buf[out] = '\0';
}

std::uint8_t* bif_reserve(runcx& rcx, std::size_t total, int live, run_val* h1, run_val* h2) {
  // A block is at least its own two-byte length field, and its total must be representable in that
  // field; both limits are tested before any heap space is requested.
  if (total < 2 || total > LST_MAX_BLOCK) run_signal(rcx, ERR_HEAP_OVERFLOW);
  // The reservation can compact the heap, so raw pointers to heap data taken before this call may
  // be stale; values to be used afterwards must go through `live`, `h1` or `h2`.
  std::uint8_t* p = run_heap_reserve(rcx, total, live, h1, h2);
  // The length counts itself: a three-character string needs `total` 5, stored as bytes 5 and 0,
  // with the content starting at `p + 2`.
  st_u16(p, static_cast<std::uint16_t>(total));
  return p;
}

}  // namespace lumo
