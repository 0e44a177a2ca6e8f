// Seed inputs for the fuzz targets: small valid inputs of every form a reader knows, built with
// the game writer and the byte helpers so that they follow the formats as those change. The
// fuzzer starts from them, and the regression tests run each one through its entry.
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "console/os_exe.h"
#include "exec/exe.h"
#include "files/fio_env.h"
#include "files/fio_save.h"
#include "fuzz.h"
#include "objects/lst.h"
#include "objects/obj.h"
#include "play_env.h"
#include "vm/run.h"
#include "vocab/voc.h"
#include "wr_asm.h"
#include "wr_game.h"

namespace lumo {

namespace {

using namespace std::string_view_literals;  // texts with NUL bytes inside
using seeds = std::vector<std::vector<std::uint8_t>>;

// Copies by iterators, so NUL bytes inside the text survive, provided the view was made with its
// length or with the sv suffix; one made from a plain literal ends at the first NUL.
std::vector<std::uint8_t> text_of(std::string_view s) { return {s.begin(), s.end()}; }

// Appends the low byte first: 8212 (0x2014) becomes 14 20.
void put16(wr_bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// ---- game files ----

// Byte code with a local, a jump, a string, a list, a switch table and a call.
wr_bytes seed_code(std::uint16_t callee) {
  wr_asm a;
  // Jumps here go forward, so the labels are made first and bound once their place in the code is
  // reached.
  wr_label skip = a.new_label(), table = a.new_label(), one = a.new_label(), out = a.new_label();
  a.op(OPC_CHECK_ARGC, {wr_argc_exact(0)});
  a.op(OPC_ENTER, {1});
  a.op(OPC_PUSH_NUMBER, {7});
  a.assign_local(wr_asg::store, 1);
  a.op(OPC_DISCARD);
  a.op(OPC_PUSH_NUMBER, {2});
  a.assign_local(wr_asg::mul, 1, true);
  a.op(OPC_DISCARD);
  a.op(OPC_GET_LOCAL, {1});
  a.op(OPC_JUMP_FALSE, {skip});
  a.op(OPC_SAY, {"seven"});
  a.bind(skip);
  a.op(OPC_PUSH_LIST, {wr_list({wr_num(1), wr_str("two"), wr_nil()})});
  a.op(OPC_DISCARD);
  a.op(OPC_GET_LOCAL, {1});
  a.op(OPC_SWITCH, {table});
  a.bind(table);
  // A value equal to 7 goes to `one`; anything else goes to `out`, past the call.
  a.case_table({wr_case_of(wr_num(7), one)}, out);
  a.bind(one);
  a.op(OPC_CALL_FUNCTION, {0, callee});
  a.bind(out);
  a.op(OPC_RETURN);
  return a.finish();
}

// The seed game's objects.
constexpr std::uint16_t THING = 1, LAMP = 2, FN = 3, VERB = 4, MAIN = 5;
// seed_game leaves P_NOTE unset, so that play can add it as a new property. Further numbers must
// keep clear of 23 to 27, set below as plain literals, and of 200, under which fuzz_run stores its
// input.
constexpr std::uint16_t P_WEIGHT = 20, P_COLOUR = 21, P_PARTS = 22, P_NOTE = 30;

wr_game seed_game() {
  wr_game g;
  g.set_timestamp("Mon Jan  1 00:00:00 2024\n");
  wr_object& thing = g.add_object(THING, {}, true);
  thing.prop(PN_SHORT_NAME, wr_dstr("thing")).prop(P_WEIGHT, wr_num(1));
  wr_object& lamp = g.add_object(LAMP, {THING});
  lamp.prop(P_WEIGHT, wr_num(7))
      .prop(P_COLOUR, wr_str("brass"))
      .prop(P_PARTS, wr_list({wr_num(1), wr_obj(THING), wr_list({wr_nil()}), wr_true()}))
      .prop(23, wr_fnptr(FN))
      .prop(24, wr_propptr(P_WEIGHT))
      .prop(25, wr_demand())
      .prop(26, wr_synonym(P_WEIGHT))
      .prop(27, wr_redirect(THING));
  lamp.indexed = true;
  lamp.spare = 256;  // room for what the saved-game and interpreter targets store
  g.add_function(FN, [] {
    wr_asm a;
    a.op(OPC_RETURN);
    return a.finish();
  }());
  g.add_function(MAIN, seed_code(FN));
  wr_object& verb = g.add_object(VERB);
  verb.prop(PN_TEMPLATE_SHORT, wr_tpl({wr_tpl_entry{}}));
  verb.prop(PN_VERB_ACTION, [] {
    wr_asm a;
    a.op(OPC_PUSH_SELF);
    a.op(OPC_RETURN_VALUE);
    return wr_code(a.finish());
  }());
  g.add_external("xfirst", wr_bytes{0xAA, 0xBB});
  g.add_external("xsecond");
  g.add_inh_for(thing, OBJREC_CLASS | OBJREC_VOCAB_INHERITED);
  g.add_inh_for(lamp, OBJREC_OWN_LOC, THING, THING);
  g.add_word(THING, PN_NOUN, "thing", {}, REL_CLASS);
  g.add_word(LAMP, PN_NOUN, "lamp");
  g.add_word(LAMP, PN_ADJECTIVE, "brass");
  g.add_word(VERB, PN_VERB, "pick", "up");
  g.set_req(FIO_REQ_ME, LAMP);
  g.set_req(FIO_REQ_PREPARSECMD, FN);
  g.set_preinit(MAIN);
  g.add_format_string(P_WEIGHT, "weight");
  g.add_compound("out", "of", "outof");
  g.add_special_word('O', "of");
  g.set_chrset("La1 ", "latin1");
  g.add_resource("ERRMSG", {1, 2, 3});
  return g;
}

seeds game_seeds() {
  seeds s;
  s.push_back(fuzz_game());
  wr_game scrambled = seed_game();
  scrambled.set_scrambled(true, 0x5A, 0x11);
  s.push_back(scrambled.build());
  wr_game dir = seed_game();
  dir.set_directory(true);
  dir.set_xfcn_section(true);
  dir.set_scrambled(true, FIO_SCRAMBLE_SEED, FIO_SCRAMBLE_INC, false);  // no "XSI"
  s.push_back(dir.build());
  // An executable with the game appended, behind another block.
  wr_bytes exe = text_of(
      "\x7F"
      "ELF not really an executable");
  wr_append_block(exe, "RCFG", std::vector<std::uint8_t>{4, 0, 0, 0, '-', 'p', ' ', 'x'});
  wr_append_block(exe, OS_EXE_TAG_GAME, seed_game().build());
  s.push_back(exe);
  // With a symbol table naming objects, functions and properties (the run-time skips it; the
  // dumper shows the names).
  wr_game named = seed_game();
  named.add_symbol(WR_SYM_OBJECT, THING, "thing");
  named.add_symbol(WR_SYM_OBJECT, LAMP, "lamp");
  named.add_symbol(WR_SYM_FUNCTION, FN, "fn");
  named.add_symbol(WR_SYM_PROPERTY, P_WEIGHT, "weight");
  named.add_symbol(WR_SYM_PROPERTY, P_COLOUR, "colour");
  s.push_back(named.build());
  return s;
}

// ---- character maps ----

seeds chmap_seeds() {
  // The length of 23 is 18 printable characters and five escaped bytes. It has to be given, or the
  // closing NUL would be lost; the same goes for the 4 of the identifier below.
  wr_bytes head = text_of(std::string_view("MORV2 charmap S100\x0A\x0D\x01\x61\x00", 23));
  for (char c : std::string_view("La1\0", 4)) head.push_back(static_cast<std::uint8_t>(c));
  const std::string_view name = "Latin test";
  put16(head, static_cast<std::uint16_t>(name.size()));
  head.insert(head.end(), name.begin(), name.end());
  // Two tables of 256 bytes. The first sends i to 255 - i, so 97 becomes 158 and no byte maps to
  // itself; the second changes only 'a', to 'e'.
  for (int i = 0; i < 256; ++i) head.push_back(static_cast<std::uint8_t>(255 - i));
  for (int i = 0; i < 256; ++i) head.push_back(static_cast<std::uint8_t>(i == 'a' ? 'e' : i));

  // The length comes before the code: 8212 with "--" gives 02 00 14 20 2D 2D.
  auto entity = [](wr_bytes& b, std::uint16_t code, std::string_view text) {
    put16(b, static_cast<std::uint16_t>(text.size()));
    put16(b, code);
    b.insert(b.end(), text.begin(), text.end());
  };
  wr_bytes full = head;
  for (char c : std::string_view("SYSI")) full.push_back(static_cast<std::uint8_t>(c));
  put16(full, 3);
  full.insert(full.end(), {1, 2, 3});
  for (char c : std::string_view("ENTY")) full.push_back(static_cast<std::uint8_t>(c));
  entity(full, 8212, "--");
  entity(full, 233, "e'");
  entity(full, 169, "(c)");
  // An entry of length 0 and code 0 closes the list.
  put16(full, 0);
  put16(full, 0);
  wr_bytes other = head;
  for (char c : std::string_view("XXXX")) other.push_back(static_cast<std::uint8_t>(c));
  return {full, other};
}

// ---- argument files and stored blocks ----

seeds args_seeds() {
  seeds s;
  s.push_back(text_of("-plain -m 100000 \"quoted arg\" -i script.txt\n-double+ -ms 512"));
  // Awkward forms: an empty quoted token, a quote still open at a line end, and a tab between
  // tokens.
  s.push_back(text_of("\"\" \"unterminated\n-tp \t-u0"));
  wr_bytes exe = text_of("binary part");
  const std::string_view config = "-plain \"-l log.txt\" -p-";
  wr_bytes rcfg;
  // Two 16-bit halves make a 32-bit length: 23 characters give 17 00 00 00. The extension in
  // "SAVX" below has a 16-bit length instead.
  put16(rcfg, static_cast<std::uint16_t>(config.size()));
  put16(rcfg, 0);
  rcfg.insert(rcfg.end(), config.begin(), config.end());
  wr_append_block(exe, "RCFG", rcfg);
  wr_bytes savx;
  put16(savx, 3);
  savx.insert(savx.end(), {'s', 'a', 'v'});
  wr_append_block(exe, "SAVX", savx);
  s.push_back(exe);
  return s;
}

// ---- patterns ----

seeds rex_seeds() {
  // Each text is pattern, NUL, subject, and the sv suffix keeps what follows the NUL. A subject
  // starting with a digit from 0 to 7 would need its literal split, since the digit would join the
  // \0 escape. The cases include nested repeats with no possible match, groups that match nothing
  // and a lone "%".
  static constexpr std::string_view CASES[] = {
      "(a|b)*c\0xxabacc"sv,
      "%<(%w+)%>\0a word here"sv,
      "(x+)%1\0axxxxb"sv,
      "[^a-z]+\0abcDEF12ghi"sv,
      "^(%w+) +(%w+)$\0hello   world"sv,
      "a.*b|c?d\0aaabcdxd"sv,
      "((((a)b)c)d)*\0abcdabcd"sv,
      "[]-a]+\0-]a"sv,
      "%b%B.%>\0ab cd"sv,
      "(a*)*b\0aaaaaaaaaaaaaaaaaaaaaaaac"sv,
      "(()|a)+$\0aaa"sv,
      "%\0%"sv,
  };
  seeds s;
  for (std::string_view c : CASES) s.push_back(text_of(c));
  return s;
}

// ---- formatter texts (options byte, width byte, text) ----

seeds txt_seeds() {
  struct text_case {
    std::uint8_t opt, width;
    std::string_view text;
  };
  static constexpr text_case CASES[] = {
      {0x01, 40,
       "<b>bold</b> &mdash; <p>a paragraph<br>and a line<br height=2>"
       "<tab>tabbed &amp; &lt;&gt; &#65;&#x42; &eacute;"sv},
      {0x05, 20, "<title>The title</title><q>quote <q>inner</q></q><hr><em>em</em>"sv},
      {0x00, 30,
       "\\H+<img src=\"x.png\" alt=\"a picture\"><sound src=x alt='noise'>"
       "<aboutbox>about</aboutbox>\\H- plain <b>"sv},
      {0x18, 12,
       "%fmt% says hi. %Fmtx% and %FMT%. A very long wordthatcannotbewrapped."
       "\0Second piece.  Two blanks.\\n\\tTab\\bblank\\(hi\\)\\^cap\\vlow\\ "sv},
      {0x22, 80, "hidden text\0<b>more</b>"sv},
      {0xC1, 60, "<a href=\"x\">link</a> &unknown; &#99999999; <p"sv},
  };
  seeds s;
  for (const text_case& c : CASES) {
    std::vector<std::uint8_t> b{c.opt, c.width};
    b.insert(b.end(), c.text.begin(), c.text.end());
    s.push_back(b);
  }
  return s;
}

// ---- lists and values (type byte, split byte, list bytes, value bytes) ----

seeds lst_seeds() {
  const wr_bytes list = wr_data(wr_list({wr_num(1), wr_str("ab"), wr_list({wr_nil(), wr_true()}),
                                         wr_obj(3), wr_fnptr(4), wr_propptr(5)}));
  seeds s;
  const std::pair<std::uint8_t, wr_bytes> values[] = {
      {DAT_NUMBER, wr_data(wr_num(1))},
      {DAT_STRING, wr_data(wr_str("ab"))},
      {DAT_LIST, wr_data(wr_list({wr_nil(), wr_true()}))},
      {DAT_LIST, list},
      {DAT_OBJECT, wr_data(wr_obj(3))},
      {DAT_TPL, wr_data(wr_tpl({wr_tpl_entry{}}))},
  };
  for (const auto& [type, data] : values) {
    wr_bytes b{type, static_cast<std::uint8_t>(list.size())};
    b.insert(b.end(), list.begin(), list.end());
    b.insert(b.end(), data.begin(), data.end());
    s.push_back(b);
  }
  return s;
}

// ---- saved games ----

// Changes of every kind a saved game records: a property replaced and one added, an object
// made during play with a word of its own, words added, the three timed-event tables and the
// player (the object made).
void play(fiotest::game_env& e) {
  std::uint8_t num[4];
  st_i32(num, 9);
  obj_set_prop(*e.cl, LAMP, P_WEIGHT, DAT_NUMBER, num, nullptr);
  const std::uint8_t note[] = {5, 0, 'k', 'e', 'y'};
  obj_set_prop(*e.cl, LAMP, P_NOTE, DAT_STRING, note, nullptr);
  const mcmon made = obj_create(*e.cl, 1, 64, false);
  {
    mcm_lock_guard g(*e.cl, made);
    st_u16(g.get() + OBJ_HEADER_SIZE, THING);
    g.touch();
  }
  const mcmon supers[] = {THING};
  vociadd(e.vcx, made, MCMONINV, supers, OBJREC_DYNAMIC | OBJREC_VOCAB_INHERITED);
  vocadd2(e.vcx, PN_NOUN, made, REL_ADDED, "gizmo");
  obj_set_prop(*e.cl, made, PN_ME_ALLOWS, DAT_TRUE, {}, nullptr);  // a player who can act
  vocadd2(e.vcx, PN_VERB, LAMP, REL_ADDED, "light", "up");
  const run_val arg = run_number_val(-42);
  exe_set_slot(e.vcx, EXE_DAEMONS, FN, 0, 0, &arg);
  const run_val lamp = run_typed(DAT_OBJECT, LAMP);
  exe_set_slot(e.vcx, EXE_FUSES, FN, 0, 5, &lamp);
  exe_set_slot(e.vcx, EXE_NOTIFIERS, LAMP, P_NOTE, EXE_EVERY_TURN, nullptr);
  e.vcx.me = made;
}

// Saved games of the seed game: as read, played with its name recorded, and played without.
// Saving writes through a directory, so a private one is made and removed again.
seeds save_seeds() {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "lumo-fuzz-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return {};
  const fs::path dir(tmpl);
  const fuzz_file game(fuzz_game());
  seeds s;
  const std::pair<bool, const char*> cases[] = {
      {false, "game.gam"}, {true, "game.gam"}, {true, nullptr}};
  for (const auto& [played, name] : cases) {
    fiotest::game_env e;
    e.load(game.path());
    if (played) play(e);
    const std::string file = (dir / "seed.sav").string();
    if (fio_save(e.vcx, e.ld, file.c_str(), name) == 0) s.push_back(wr_read_file(file));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return s;
}

// ---- byte code ----

seeds run_seeds() {
  seeds s;
  s.push_back(seed_code(FN));
  // Properties, lists and arithmetic on the seed game's objects.
  wr_asm a;
  a.op(OPC_CHECK_ARGC, {wr_argc_exact(0)});
  a.op(OPC_ENTER, {2});
  a.op(OPC_GET_OBJECT_PROP, {0, LAMP, P_PARTS});
  a.op(OPC_PUSH_NUMBER, {2});
  a.op(OPC_INDEX);
  a.op(OPC_DISCARD);
  // 7 * 3 puts 21 in local 1; below, "ab" + "brass" puts "abbrass" in local 2.
  a.op(OPC_GET_OBJECT_PROP, {0, LAMP, P_WEIGHT});
  a.op(OPC_PUSH_NUMBER, {3});
  a.op(OPC_MULTIPLY);
  a.assign_local(wr_asg::store, 1);
  a.op(OPC_DISCARD);
  a.op(OPC_PUSH_STRING, {"ab"});
  a.op(OPC_GET_OBJECT_PROP, {0, LAMP, P_COLOUR});
  a.op(OPC_ADD);
  a.assign_local(wr_asg::store, 2);
  a.op(OPC_DISCARD);
  a.op(OPC_PUSH_OBJECT, {THING});
  a.op(OPC_NEW_OBJECT);
  a.op(OPC_DELETE_OBJECT);
  a.op(OPC_PUSH_NUMBER, {5});
  a.op(OPC_PUSH_NUMBER, {6});
  a.op(OPC_BUILD_LIST, {2});
  a.op(OPC_RETURN_VALUE);
  s.push_back(a.finish());
  // A counted loop.
  wr_asm l;
  // Local 1 counts from 0 and the jump to `done` is taken at 10, after ten passes, far below the
  // instruction limit of fuzz_run.
  wr_label top = l.new_label(), done = l.new_label();
  l.op(OPC_CHECK_ARGC, {wr_argc_exact(0)});
  l.op(OPC_ENTER, {1});
  l.op(OPC_PUSH_NUMBER, {0});
  l.assign_local(wr_asg::store, 1);
  l.op(OPC_DISCARD);
  l.bind(top);
  l.op(OPC_GET_LOCAL, {1});
  l.op(OPC_PUSH_NUMBER, {10});
  l.op(OPC_JUMP_GREATER_EQUAL, {done});
  l.assign_local(wr_asg::inc, 1);
  l.op(OPC_DISCARD);
  l.op(OPC_JUMP, {top});
  l.bind(done);
  l.op(OPC_RETURN);
  s.push_back(l.finish());
  return s;
}

// ---- the file built-ins ----

seeds bif_seeds() {
  seeds s;
  wr_bytes records = {DAT_NUMBER, 0x2A, 0, 0, 0, DAT_STRING, 5, 0, 'a', 'b', 'c', DAT_TRUE};
  s.push_back(records);
  s.push_back(text_of("first line\r\nsecond\twith a tab \\\rthird\n42\n-7 apples\ny\n"));
  return s;
}

// ---- playing the games ----

// The scripts kept with the real games, each led by its game's number in fuzz_play_games;
// `typed` keeps only their commands, one a line, as a player types them.
seeds play_seeds(bool typed) {
  namespace fs = std::filesystem;
  seeds s;
  const std::pair<std::uint8_t, const char*> games[] = {{0, "demo"}, {1, "bramble"}};
  for (const auto& [number, game] : games) {
    for (const char* script : {"walkthrough.cmd", "hard_cases.cmd", "verbs.cmd"}) {
      const fs::path file = fs::path(LUMO_SOURCE_DIR) / "games" / game / script;
      if (!fs::exists(file)) continue;
      const wr_bytes text = wr_read_file(file.string());
      std::vector<std::uint8_t> in = {number};
      if (!typed) {
        in.insert(in.end(), text.begin(), text.end());
      } else {
        std::string_view rest(reinterpret_cast<const char*>(text.data()), text.size());
        while (!rest.empty()) {
          const std::size_t end = std::min(rest.find('\n'), rest.size());
          const std::string_view line = rest.substr(0, end);
          rest.remove_prefix(std::min(end + 1, rest.size()));
          if (!line.starts_with('>')) continue;
          in.insert(in.end(), line.begin() + 1, line.end());
          in.push_back('\n');
        }
      }
      s.push_back(std::move(in));
    }
  }
  // A few commands on each fixture game that can be played (some end at start by design).
  const std::vector<std::string>& all = fuzz_play_games();
  for (std::size_t g = 2; g < all.size(); ++g) {
    const char* commands = typed ? "look\ninventory\ntake it\nwait\nquit\ny\n"
                                 : ">look\n>inventory\n>take it\n>wait\n";
    fuzz_play_options opt;
    (typed ? opt.typed : opt.script) =
        bytes(reinterpret_cast<const std::uint8_t*>(commands), std::strlen(commands));
    if (fuzz_play_game(all[g], opt) != fuzz_play_end::played) continue;
    std::vector<std::uint8_t> in = {static_cast<std::uint8_t>(g)};
    in.insert(in.end(), commands, commands + std::strlen(commands));
    s.push_back(std::move(in));
  }
  return s;
}

// ---- dictionaries ----

// Every instruction of the opcode table, with operands that mean something in the seed game
// (its objects, properties and function, a local, a short jump), so that the fuzzer inserts
// whole instructions instead of finding each operand shape byte by byte.
seeds run_dictionary() {
  seeds d;
  for (const opc_info& op : OPC_TABLE) {
    wr_bytes b = {op.code};
    for (std::size_t i = 0; i < op.nops(); ++i) {
      switch (op.ops[i]) {
        case opk::argc:
        case opk::check: b.push_back(0); break;
        case opk::num: b.insert(b.end(), {7, 0, 0, 0}); break;
        case opk::obj: put16(b, LAMP); break;
        case opk::prop: put16(b, P_WEIGHT); break;
        case opk::func: put16(b, FN); break;
        case opk::local: put16(b, 1); break;
        case opk::jump:
        case opk::swtab:
          put16(b, 2);  // the next instruction: the offset counts from the field itself
          break;
        case opk::str: b.insert(b.end(), {4, 0, 'a', 'b'}); break;
        case opk::list:
        case opk::block:
          put16(b, 2);  // empty: the length counts itself
          break;
        case opk::line: b.push_back(1); break;
        default:  // bif, xfn, count, word
          put16(b, 0);
          break;
      }
    }
    d.push_back(std::move(b));
  }
  return d;
}

// What players type that the parser treats specially.
seeds play_dictionary() {
  seeds d;
  for (const char* w :
       {"all",     "all but ", " and ",  " then ", "it",     "them",   "him",
        "her",     "again",    "g\n",    "oops ",  "undo\n", "save\n", "restore\n",
        "quit\n",  "y\n",      "no\n",   "\"",     ".",      ",",      "@",
        "$$ABEND", " from ",   " with ", " in ",   " on ",   " to ",   "1",
        "one",     "both",     "any ",   "take ",  "drop ",  "look\n", "inventory\n"})
    d.push_back(text_of(w));
  return d;
}

}  // namespace

seeds fuzz_dictionary(std::string_view target) {
  if (target == "run") return run_dictionary();
  if (target == "play") return play_dictionary();
  return {};
}

std::vector<std::vector<std::uint8_t>> fuzz_seeds(std::string_view target) {
  if (target == "fio" || target == "dump") return game_seeds();
  if (target == "chmap") return chmap_seeds();
  if (target == "args") return args_seeds();
  if (target == "rex") return rex_seeds();
  if (target == "txt") return txt_seeds();
  if (target == "lst") return lst_seeds();
  if (target == "save") return save_seeds();
  if (target == "run" || target == "diff") return run_seeds();
  if (target == "bif") return bif_seeds();
  if (target == "play") return play_seeds(true);
  if (target == "script") return play_seeds(false);
  return {};
}

const std::vector<std::uint8_t>& fuzz_game() {
  // Built on the first call and kept until the program ends, since fuzz_run and fuzz_save ask for
  // it on nearly every input.
  static const std::vector<std::uint8_t> game = seed_game().build();
  return game;
}

}  // namespace lumo
