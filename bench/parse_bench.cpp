// The whole road of a typed command: preparse, tokens and word classes, the sentence and its
// noun phrases, resolution with the game's validation and verification methods, and the
// game's calls for each object, printed through the formatter (to a console that discards
// the text). The game, assembled with the writer, is a room with 300 things sharing 10 nouns
// and 15 adjectives: "take all" takes the 200 portable ones (the most one command can name),
// "take red book" picks the one red book whose verification is silent out of two. A second
// game holds N red books, all but one stuck, so that "take red book" there shows how the cost
// of resolving the phrase grows with the number of objects its words name.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "builtins/bif.h"
#include "exec/execmd.h"
#include "exec/vocsen.h"
#include "files/fio_env.h"
#include "output/txt.h"
#include "parser/vocio.h"
#include "vm/run.h"
#include "wr_asm.h"
#include "wr_game.h"

namespace lumo {
namespace {

constexpr int THINGS = 300;
constexpr int PORTABLE = 200;  // things 0 to 199 lie about to be taken
constexpr std::uint16_t P_VERIFY = 60, P_TAKE = 61, P_STUCK = 62;

const char* const NOUNS[] = {"book", "box", "coin", "lamp", "key",
                             "cup",  "pen", "bag",  "hat",  "ring"};
const char* const ADJECTIVES[] = {"red",   "blue",  "green", "black", "white",
                                  "brown", "grey",  "pink",  "gold",  "steel",
                                  "stone", "glass", "paper", "wood",  "tin"};

// A method of `nargs` arguments whose body `body` assembles.
wr_val method(int nargs, void (*body)(wr_asm&)) {
  wr_asm a;
  a.op(OPC_CHECK_ARGC, {wr_argc_exact(nargs)});
  a.op(OPC_ENTER, {0});
  body(a);
  return wr_code(a.finish());
}

struct parse_game {
  fiotest::game_env env;
  std::unique_ptr<runcx> rcx;
  bifcx bcx;
  txtcx txt;
  vocio io;
  voccmd cmd;
  std::string screen;  // what the console received while `keep` is set
  bool keep = false;

  // With `red_books` 0 the room of 300 things; otherwise that many red books, only the first
  // of them not stuck.
  explicit parse_game(int red_books = 0) {
    wr_game g;
    g.set_timestamp("Mon Jan  1 00:00:00 2024\n");
    const mcmon room = g.new_number(), thing = g.new_number(), verb = g.new_number(),
                player = g.new_number(), fn = g.new_number();

    g.add_object(room).prop(PN_SHORT_NAME, wr_dstr("Hall"));
    g.add_inh_for(*g.find_object(room), 0);
    g.add_word(room, PN_ARTICLE, "the");

    // Every thing: visible, silent to verify unless stuck, "Taken." when taken.
    wr_object& cls = g.add_object(thing, {}, true);
    cls.prop(PN_VISIBLE, method(1, [](wr_asm& a) {
               a.op(OPC_PUSH_TRUE);
               a.op(OPC_RETURN_VALUE);
             }));
    cls.prop(P_VERIFY, method(1, [](wr_asm& a) {
               wr_label done = a.new_label();
               a.op(OPC_GET_SELF_PROP, {0, P_STUCK});
               a.op(OPC_JUMP_FALSE, {done});
               a.op(OPC_SAY, {"It's stuck."});
               a.bind(done);
               a.op(OPC_RETURN);
             }));
    cls.prop(P_TAKE, method(1, [](wr_asm& a) {
               a.op(OPC_SAY, {"Taken."});
               a.op(OPC_RETURN);
             }));
    cls.prop(P_STUCK, wr_nil());
    g.add_inh_for(cls, OBJREC_CLASS);

    std::vector<wr_val> portable;
    for (int i = 0; i < (red_books ? red_books : THINGS); ++i) {
      const mcmon n = g.new_number();
      const char* noun = red_books ? "book" : NOUNS[i % 10];
      const char* adj = red_books ? "red" : ADJECTIVES[(i / 10) % 15];
      wr_object& o = g.add_object(n, {thing});
      o.prop(PN_SHORT_NAME, wr_dstr(std::string(adj) + " " + noun));
      o.prop(PN_LOCATION, wr_obj(room));
      // Of the two red books (0 and 150) the second is stuck.
      if (red_books ? i > 0 : i >= 150 && i % 10 == 0) o.prop(P_STUCK, wr_true());
      g.add_inh_for(o, 0, room);
      g.add_word(n, PN_NOUN, noun);
      g.add_word(n, PN_ADJECTIVE, adj);
      if (i < PORTABLE && !red_books) portable.push_back(wr_obj(n));
    }

    // take: valid when the thing is where the actor is; "all" is the portable things.
    wr_object& v = g.add_object(verb);
    v.prop(PN_SHORT_NAME, wr_dstr("take"));
    v.prop(PN_TEMPLATE_LONG, wr_tpl2({wr_tpl_entry{0xFFFF, 0, 0, P_VERIFY, P_TAKE, 0}}));
    v.prop(PN_DOBJ_OK, method(3, [](wr_asm& a) {
             a.op(OPC_GET_LOCAL, {-2});
             a.op(OPC_GET_PROP, {0, PN_LOCATION});
             a.op(OPC_GET_LOCAL, {-1});
             a.op(OPC_GET_PROP, {0, PN_LOCATION});
             a.op(OPC_EQUAL);
             a.op(OPC_RETURN_VALUE);
           }));
    v.prop(PN_DOBJ_DEFAULTS, wr_list(portable));
    g.add_word(verb, PN_VERB, "take");
    g.add_inh_for(v, 0);

    wr_object& p = g.add_object(player);
    p.prop(PN_LOCATION, wr_obj(room));
    p.prop(PN_ME_ALLOWS, method(1, [](wr_asm& a) {
             a.op(OPC_PUSH_TRUE);
             a.op(OPC_RETURN_VALUE);
           }));
    g.add_inh_for(p, 0, room);

    wr_asm nothing;
    nothing.op(OPC_CHECK_ARGC, {wr_argc_exact(0)});
    nothing.op(OPC_ENTER, {0});
    nothing.op(OPC_RETURN);
    g.add_function(fn, nothing.finish());

    g.set_req(FIO_REQ_ME, player);
    g.set_req(FIO_REQ_ACTOR_VERB, verb);
    g.set_req(FIO_REQ_STROBJ, room);
    g.set_req(FIO_REQ_NUMOBJ, room);
    g.set_req(FIO_REQ_EMPTY_FN, fn);
    g.set_req(FIO_REQ_INIT_FN, fn);

    bench::load_game(env, g, "lumo_parse_bench");

    rcx = run_create(env.ec, *env.cl, 512, 65535);
    rcx->runcxvoc = &env.vcx;
    env.vcx.voccxrun = rcx.get();
    bif_init(bcx, env.ec, *rcx);
    bif_install(*rcx);

    // A formatter whose console drops the text; nobody answers "[More]".
    txt_init(txt);
    txt_console_ops ops;
    ops.ctx = this;
    ops.write = [](void* c, const char* text, std::size_t len) {
      parse_game& self = *static_cast<parse_game*>(c);
      if (self.keep) self.screen.append(text, len);
    };
    ops.wait_key = [](void*) { return -1; };
    ops.highlight_code = [](void*, int) { return 0; };
    ops.can_prompt = [](void*) { return false; };
    txt.txt_console = ops;
    txt_set_width(txt, 80);
    txt.txt_double_space = false;
    bcx.bifcxtxt = &txt;
    rcx->runcxprt = [](void* c, const char* text, std::size_t len) {
      txt_print_len(*static_cast<txtcx*>(c), text, len);
    };
    rcx->runcxprc = &txt;

    io.vociovoc = &env.vcx;
    io.vociorun = rcx.get();
    io.vociotxt = &txt;
    cmd.voccmdio = &io;
  }

  void command(const char* line) {
    char buf[VOC_LINE_SIZE];
    std::snprintf(buf, sizeof buf, "%s", line);
    voc_command(cmd, buf, sizeof buf);
    txt_flush(txt, 1);
  }
};

// Times `line`, once it has been seen to print `want` (the start of its output).
void run_command(benchmark::State& st, const char* line, const char* want, int red_books = 0) {
  parse_game g(red_books);
  g.keep = true;
  g.command(line);
  g.keep = false;
  if (g.screen.compare(0, std::strlen(want), want) != 0) {
    st.SkipWithError(("unexpected output: " + g.screen.substr(0, 80)).c_str());
    return;
  }
  for (auto _ : st) g.command(line);
  st.SetItemsProcessed(st.iterations());
}

void BM_TakeAll(benchmark::State& st) {
  run_command(st, "take all", "red book: Taken.\nred box: Taken.\n");
}
void BM_TakeRedBook(benchmark::State& st) { run_command(st, "take red book", "Taken.\n"); }
void BM_TakeTheRedBook(benchmark::State& st) { run_command(st, "take the red book", "Taken.\n"); }

// "take red book" among N red books (a word names at most 199 objects); the counter is the
// cost per red book.
void BM_TakeRedBookAmong(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  run_command(st, "take red book", "Taken.\n", n);
  st.counters["per_book"] =
      benchmark::Counter(static_cast<double>(n) * st.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_TakeAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TakeRedBookAmong)->Arg(25)->Arg(50)->Arg(100)->Arg(199)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TakeRedBook)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TakeTheRedBook)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumo

BENCHMARK_MAIN();
