// The game dumper: every resource, each value type, each operand shape of the byte code, switch
// tables, compound assignments, invalid code, the scrambled, directory and appended forms, and
// damaged files (never a crash; a message naming the offset and the defect).
#include "dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "base/bytes.h"
#include "console/os_exe.h"
#include "files/fio_env.h"
#include "files/fio_format.h"
#include "objects/lst.h"
#include "objects/obj.h"
#include "support/process_run.h"
#include "support/shell_files.h"
#include "vocab/voccx.h"
#include "wr_asm.h"
#include "wr_game.h"

namespace lumo {
namespace {

using B = wr_bytes;

// Builds small games in memory with the writer, dumps them into two memory streams and compares
// the listing, the error text and the return code. Sound input must give code 0 and the expected
// listing; a defect of the file must give code 1 and, in the damage tests, a message with its file
// offset. Odd byte code stands between the two: it is marked in the listing but leaves the code at
// 0. Damage is done by overwriting bytes at offsets found by walking the built file, so the offset
// helpers must agree with the layout the writer produces. The last two tests run the program
// itself and hold the dumper against the run-time's reader.
constexpr std::string_view STAMP = "Mon Jan  1 00:00:00 2024\n";

// What one dump gave. The code starts at -1, which is neither the 0 of a sound file nor the 1 of a
// defect, so a result that was not filled in cannot pass for either.
struct dumped {
  int rc = -1;
  std::string out, err;
};

// The options come by value because the error stream is replaced here; a stream the caller put
// into them has no effect.
dumped dump(const B& file, dump_options opt = {}) {
  char *obuf = nullptr, *ebuf = nullptr;
  std::size_t olen = 0, elen = 0;
  std::FILE* o = open_memstream(&obuf, &olen);
  std::FILE* e = open_memstream(&ebuf, &elen);
  opt.err = e;
  dumped d;
  d.rc = dump_bytes(file, "t.gam", o, opt);
  // open_memstream settles its buffer pointer and length only at a flush or close, so both streams
  // are closed before the buffers are read. The buffers then belong to this function, hence the
  // two calls of free.
  std::fclose(o);
  std::fclose(e);
  // Copied by length, so a zero byte in the output would not cut the text short.
  d.out.assign(obuf, olen);
  d.err.assign(ebuf, elen);
  std::free(obuf);
  std::free(ebuf);
  return d;
}

// The listing with only the given sections.
dump_options only(bool header, bool objects, bool code, bool vocab, bool tables) {
  // Starts from the default options and sets the five section switches outright; the symbol mode
  // and the property-name callback keep their defaults.
  dump_options o;
  o.header = header;
  o.objects = objects;
  o.code = code;
  o.vocab = vocab;
  o.tables = tables;
  return o;
}

// A non-fatal check, so a loop over many parts reports each one that is missing. When it fails,
// both arguments are evaluated a second time to build the message.
#define EXPECT_HAS(text, part) \
  EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\nin:\n" << (text)

// Declared apart from its definition because GCC takes the format attribute on a declaration only.
// With it the compiler checks the arguments against the format, as for printf.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
  // Text beyond 511 characters is cut without notice, so this suits single messages, not whole
  // listings.
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// The start of a property's line in the listing.
std::string fmt_prop(std::uint16_t p, std::string_view value) {
  // Joins number and value with single blanks: property 100 with "-5" gives "prop 100 -5". A
  // property that has a name shows it between the two, so this form fits unnamed ones only.
  return "prop " + std::to_string(p) + " " + std::string(value);
}

// The file offset of the payload of the first resource called `name`.
std::size_t payload_of(const B& f, std::string_view name, std::size_t base = 0) {
  // A resource is one byte of name length, the name, a 4-byte little-endian position of the next
  // resource, then the payload. With "OBJ" at 100 the position field is at 104 and the payload at
  // 108.
  std::size_t pos = base + FIO_HDR_SIZE;
  while (pos < f.size()) {
    const std::size_t n = f[pos];
    const std::string_view got(reinterpret_cast<const char*>(f.data()) + pos + 1, n);
    if (got == name) return pos + 1 + n + 4;
    // Tested after the name comparison, so that "$EOF" itself can be looked up too.
    if (got == FIO_RES_EOF) break;
    // Positions are stored relative to the start of the game data, so the base is added again for
    // a game that does not begin at offset 0.
    pos = base + ld_u32(f.data() + pos + 1 + n);
  }
  // The failure is recorded but does not stop the test: the caller goes on with offset 0.
  ADD_FAILURE() << "no resource " << name;
  return 0;
}

// The file offset of the "OBJ" record of object `num` in an unscrambled game of the
// standalone form.
std::size_t record_of(const B& f, std::uint16_t num) {
  // Walks the records one after another from the first. The payload is looked up with base 0,
  // which is why a game appended to an executable does not fit here.
  std::size_t off = payload_of(f, "OBJ");
  for (;;) {
    const std::uint8_t type = f[off];
    // External functions are numbered on their own, from 0, so an external record with the wanted
    // number is not the object asked for and is stepped over.
    if (ld_u16(f.data() + off + 1) == num && type != FIO_OBJ_EXTERN) return off;
    if (type == FIO_OBJ_EXTERN) {
      // An external record's length is its head plus the count held in one byte of that head.
      off += FIO_EXTREC_HEAD + f[off + FIO_EXTREC_LEN_OFS];
    } else if (type == FIO_OBJ_FUNCTION || type == FIO_OBJ_OBJECT) {
      // Steps by the stored size, not by the allocation size that the record also carries.
      off += FIO_OBJREC_HEAD + ld_u16(f.data() + off + FIO_OBJREC_SIZE_OFS);
    } else {
      // A record of another type, fixed ones included, ends the search, because its length is not
      // worked out here. It is still found if it carries the wanted number itself.
      ADD_FAILURE() << "no record of object " << num;
      return 0;
    }
  }
}

// The listing of one function: from its heading to the next record.
std::string function_listing(const std::string& out, std::uint16_t num) {
  // The heading is matched with two blanks right after the number, so a function with a name from
  // the symbol table, as in "function 3 (foo)", is not found and gives an empty string.
  const std::size_t at = out.find("  function " + std::to_string(num) + "  (");
  if (at == std::string::npos) return {};
  // It ends at the next line that is not indented deeper than the heading.
  std::size_t end = out.find('\n', at);
  // At the last newline, end + 1 equals the size of the text; compare allows that position and
  // finds a difference, so the loop stops there.
  while (end != std::string::npos && out.compare(end + 1, 4, "    ") == 0)
    end = out.find('\n', end + 1);
  // The closing newline is kept, so expected parts that end in a newline match on the last line
  // too.
  return out.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// A game with one of every resource the reader knows.
wr_game rich_game() {
  wr_game g;
  g.set_timestamp(STAMP);
  g.set_chrset("la1 ", "latin1");
  const std::uint16_t x = g.add_external("clock", B{0xC3});
  // The references to both objects are used again after further records have been added, so this
  // relies on the writer keeping its objects in place as it grows.
  wr_object& cls = g.add_object(1, {}, true);
  cls.prop(8, wr_dstr("thing"));
  wr_object& lamp = g.add_object(2, {1});
  lamp.indexed = true;
  // Property 20 is written before 9 on purpose: the property index is sorted by number and so
  // differs from the order of the entries, which the damaged index cases make use of.
  lamp.prop(20, wr_num(7)).prop(9, wr_str("lamp"));
  wr_asm a;
  // Two bytes for the argument check, four for the external call and one for the return make a
  // body of 7 bytes, the size that the damaged-file test expects in its message.
  a.op(OPC_CHECK_ARGC, {wr_argc_exact(0)});
  a.op(OPC_CALL_EXTERNAL, {0, x});
  a.op(OPC_RETURN);
  g.add_function(3, a.finish());
  g.add_inh_for(cls, 0x01);
  g.add_inh_for(lamp, 0x02, 1);
  g.add_word(2, 3, "lamp");
  g.add_word(3, 2, "pick", "up");
  // Only two of the required objects are set, so the listing also has to show others as absent.
  g.set_req(FIO_REQ_ME, 2);
  g.set_req(FIO_REQ_PROMPT_FN, 3);
  g.set_preinit(3);
  g.add_format_string(20, "num");
  g.add_compound("out", "of", "outof");
  g.add_special_word('A', "all");
  g.add_resource("PRPCNT", {60, 0});
  g.add_resource("ERRMSG", {1, 2, 3});
  g.add_resource("HTMLRES", {});
  // The one symbol names the function and no property, which leaves property names to the caller's
  // callback in the first test.
  g.add_symbol(WR_SYM_FUNCTION, 3, "foo");
  g.add_resource("SRC", {0, 5, 0, 0, 0, 0, 'a', '.', 's', 'r', 'c'});
  return g;
}

TEST(Dump, EveryResource) {
  // Beyond the return code the error stream must be empty, so a mere note about a sound game would
  // fail as well.
  const dumped d = dump(rich_game().build());
  EXPECT_EQ(d.rc, 0) << d.err;
  EXPECT_EQ(d.err, "");
  for (const char* part : {
           "standalone game file",
           "version    \"v2.2.0\"",
           "timestamp  \"Mon Jan  1 00:00:00 2024\\x0a\"",
           "\"CHRSET\"",
           "character set \"la1 \" \"latin1\"",
           "external-function table of 1",
           "\"PREINIT\"",
           "preinit fn 3 (foo)",
           "property count 60",
           "\"ERRMSG\"",
           "\"HTMLRES\"",
           "\"$EOF\"",
           // objects
           "object 1  (record at",
           "flags 0x0001 (class)",
           "prop 8 dstring \"thing\" [initial]",
           "superclasses obj 1",
           "prop 20 7 [initial]",
           "index at +",
           "function 3 (foo)  (record at",
           "call_external argc 0, external 0 \"clock\"",
           "external function 0  \"clock\"",
           // vocabulary and inheritance
           "noun        \"lamp\"  obj 2",
           "verb        \"pick\" \"up\"  obj 3",
           "obj 1  flags 0x01 (class)  location obj none  inherited location obj none  "
           "superclasses none",
           "obj 2  flags 0x02 (vocabulary inherited)  location obj 1",
           // tables
           "me                    obj 2",
           "prompt_fn             obj 3",
           "disambig_fn           absent",
           "%num%  prop 20",
           "\"out\" \"of\" -> \"outof\"",
           "\"A\" \"all\"",
           "\"clock\", 1 bytes, never run",
           "symbols  (\"SYMTAB\" at",
           "function      3  foo",
           "\"a.src\"  0 line records",
       })
    EXPECT_HAS(d.out, part);

  dump_options named;
  // A null from the callback means no name: property 8 is shown as "8 (sdesc)" and property 20
  // keeps its bare number.
  named.prop_name = [](std::uint16_t p) -> const char* { return p == 8 ? "sdesc" : nullptr; };
  const dumped n = dump(rich_game().build(), named);
  EXPECT_HAS(n.out, "prop 8 (sdesc) dstring \"thing\" [initial]");
  EXPECT_HAS(n.out, "prop 20 7 [initial]");
}

// A game whose symbol table names its objects, its function and its properties.
wr_game named_game() {
  wr_game g;
  g.set_timestamp(STAMP);
  g.add_object(1, {}, true).prop(60, wr_num(1));
  wr_object& lamp = g.add_object(2, {1});
  // Property 62 is left out of the symbol table below. That gives a value which names property 60
  // under a property without a name of its own, and a place where the caller's name can show
  // through.
  lamp.prop(60, wr_num(7)).prop(61, wr_fnptr(3)).prop(62, wr_propptr(60));
  wr_asm a;
  a.op(OPC_PUSH_OBJECT, {2});
  a.op(OPC_GET_PROP, {0, 60});
  a.op(OPC_RETURN_VALUE);
  g.add_function(3, a.finish());
  g.add_inh_for(lamp, 0, 1);
  g.add_word(2, PN_NOUN, "lamp");
  g.set_req(FIO_REQ_ME, 2);
  g.set_req(FIO_REQ_INIT_FN, 3);
  g.add_symbol(WR_SYM_OBJECT, 1, "thing");
  g.add_symbol(WR_SYM_OBJECT, 2, "lamp");
  g.add_symbol(WR_SYM_FUNCTION, 3, "start");
  g.add_symbol(WR_SYM_PROPERTY, 60, "weight");
  g.add_symbol(WR_SYM_PROPERTY, 61, "handler");
  return g;
}

TEST(Dump, NamesFromTheSymbolTable) {
  const B f = named_game().build();
  const dumped d = dump(f);
  EXPECT_EQ(d.rc, 0) << d.err;
  for (const char* part : {
           "object 2 (lamp)  (record at",
           "superclasses obj 1 (thing)",
           "prop 60 (weight) 7 [initial]",
           "prop 61 (handler) fnptr fn 3 (start) [initial]",
           "prop 62 propptr prop 60 (weight) [initial]",  // 62 has no name
           "function 3 (start)  (record at",
           "push_object obj 2 (lamp)",
           "get_prop argc 0, prop 60 (weight)",
           "noun        \"lamp\"  obj 2 (lamp)",
           "location obj 1 (thing)",
           "me                    obj 2 (lamp)",
           "init_fn               obj 3 (start)",
           "object        2  lamp",
           "property     60  weight",
       })
    EXPECT_HAS(d.out, part);

  // The symbol table's names come before the caller's own; without the table only those.
  dump_options mine;
  // Covers 60 and 62 alike, so the two sources compete for 60, where the table wins, and only the
  // callback can name 62.
  mine.prop_name = [](std::uint16_t p) -> const char* { return p >= 60 ? "mine" : nullptr; };
  const dumped m = dump(f, mine);
  EXPECT_HAS(m.out, "prop 60 (weight) 7");
  EXPECT_HAS(m.out, "prop 62 (mine) propptr");
  // Switching the symbols off leaves the callback at work: property 60 becomes "mine", while
  // objects, which have no callback here, fall back to their numbers.
  mine.symbols = dump_options::symbol_names::off;
  const dumped off = dump(f, mine);
  EXPECT_EQ(off.rc, 0);
  EXPECT_HAS(off.out, "prop 60 (mine) 7");
  EXPECT_HAS(off.out, "object 2  (record at");
  EXPECT_HAS(off.out, "push_object obj 2\n");

  // Asked for names that the file does not have: a note, not a defect.
  dump_options want;
  // The rich game has a symbol table, though one with a single function in it, and that is enough
  // to satisfy the request without a note.
  want.symbols = dump_options::symbol_names::required;
  EXPECT_EQ(dump(rich_game().build(), want).err, "");
  wr_game bare;
  bare.set_timestamp(STAMP);
  bare.add_object(1);
  const dumped none = dump(bare.build(), want);
  EXPECT_EQ(none.rc, 0);
  EXPECT_HAS(none.err, "t.gam: no symbol table");
  EXPECT_EQ(dump(bare.build()).err, "");
}

// Symbol records as the table lays them out: length, kind, number, name.
B sym(std::uint8_t kind, std::uint16_t num, std::string_view name) {
  wr_buf r;
  // The length counts the name alone, without the 4-byte head, and is held in one byte, so names
  // can have up to 255 bytes. The zero byte that closes a table is not added here.
  r.u8(static_cast<std::uint8_t>(name.size()));
  r.u8(kind);
  r.u16(num);
  r.put(name);
  return r.take();
}

B cat(std::initializer_list<B> parts) {
  wr_buf all;
  for (const B& p : parts) all.put(p);
  return all.take();
}

// A damaged symbol table is a defect of the file, reported at its record; the records after a
// bad one are still read, up to the zero byte or the end of the resource.
TEST(Dump, DamagedSymbolTables) {
  struct row {
    const char* what;
    B payload;
    std::string want;  // in the listing and on the error stream; empty: no defect
  };
  const B good = cat({sym(WR_SYM_OBJECT, 2, "lamp"), sym(WR_SYM_PROPERTY, 60, "weight")});
  // In the cut-off rows the last record claims 9 name bytes. With its whole 4-byte head and "ab"
  // present, 2 of 9 are left; with only length and kind present, 2 of the head's 4 are left.
  const row rows[] = {
      {"whole", cat({good, {0}}), ""},
      {"without its closing byte", good, ""},
      {"a name of other bytes", cat({sym(WR_SYM_OBJECT, 2, "a b\n"), {0}}), ""},
      {"a name cut off", cat({good, {9, WR_SYM_OBJECT, 1, 0, 'a', 'b'}}),
       "symbol name: 9 bytes needed, 2 left"},
      {"a head cut off", cat({good, {9, WR_SYM_OBJECT}}), "symbol record: 4 bytes needed, 2 left"},
      {"unknown kind", cat({sym(7, 1, "odd"), good, {0}}), "symbol odd: unknown kind 7"},
      {"no record", cat({sym(WR_SYM_OBJECT, 40, "ghost"), {0}}),
       "symbol ghost names object 40, which has no record"},
      {"a function named as an object", cat({sym(WR_SYM_OBJECT, 3, "start"), {0}}),
       "symbol start names object 3, whose record is a function"},
      {"an object named as a function", cat({sym(WR_SYM_FUNCTION, 2, "lamp"), {0}}),
       "symbol lamp names function 2, whose record is an object"},
      {"a second name", cat({good, sym(WR_SYM_PROPERTY, 60, "mass"), {0}}),
       "symbol mass: a second name for property 60 (first weight)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // The game holds objects 1 and 2 and function 3, so a symbol for object 40 has no record and
    // one for object 3 or function 2 meets the wrong kind. Property 60 needs no entry in any
    // object to be named.
    wr_game g;
    g.set_timestamp(STAMP);
    g.add_object(1, {}, true);
    g.add_object(2, {1});
    wr_asm a;
    a.op(OPC_RETURN);
    g.add_function(3, a.finish());
    g.add_resource("SYMTAB", r.payload);
    const dumped d = dump(g.build());
    // An empty text cannot be searched for, since find would succeed at once; the sound rows
    // therefore ask for code 0 and a silent error stream instead.
    if (r.want.empty()) {
      EXPECT_EQ(d.rc, 0) << d.err;
      EXPECT_EQ(d.err, "");
    } else {
      EXPECT_EQ(d.rc, 1);
      EXPECT_HAS(d.err, r.want);
      EXPECT_HAS(d.out, r.want);
    }
    // This name holds a blank and a newline. It is no defect, but it is shown quoted and escaped
    // so that it cannot break up the line of the listing.
    if (std::string_view(r.what) == "a name of other bytes") {
      EXPECT_HAS(d.out, "object 2 (\"a b\\x0a\")  (record at");
    }
  }
}

TEST(Dump, SectionsSelectWhatIsShownButEveryPartIsChecked) {
  const B f = rich_game().build();
  // The three texts that must be absent come from the vocabulary, header and object sections, the
  // ones most easily shown by mistake beside the code.
  const dumped code = dump(f, only(false, false, true, false, false));
  EXPECT_EQ(code.rc, 0);
  EXPECT_HAS(code.out, "call_external");
  EXPECT_EQ(code.out.find("\"lamp\"  obj 2"), std::string::npos);
  EXPECT_EQ(code.out.find("resources"), std::string::npos);
  EXPECT_EQ(code.out.find("prop 20 7"), std::string::npos);

  // A word text cut short by its record's lengths is found with the vocabulary hidden.
  B bad = f;
  // The first payload byte belongs to the lengths of the first word record; a claim of 200 runs
  // past the record's text.
  bad[payload_of(f, "VOC")] = 200;
  const dumped d = dump(bad, only(false, false, true, false, false));
  EXPECT_EQ(d.rc, 1);
  EXPECT_HAS(d.err, "vocabulary record text");

  bad = f;
  // The 4-byte position field lies right before the payload, so 5 bytes back is the last letter of
  // the name: "PRPCNT" becomes "PRPCNX" while the chain stays intact.
  bad[payload_of(f, "PRPCNT") - 5] = 'X';
  const dumped r = dump(bad, only(false, true, false, false, false));
  EXPECT_EQ(r.rc, 1);
  EXPECT_HAS(r.err, "unknown resource \"PRPCNX\"");
}

TEST(Dump, ValueTypes) {
  struct row {
    wr_val v;
    const char* want;
  };
  // The handler numbers 0x21 to 0x24 are listed in decimal as 33 to 36. The flags byte appears
  // only in the long form, so the same entry serves both template rows.
  wr_tpl_entry t{0xFFFF, 0x21, 0x22, 0x23, 0x24, 0x01};
  wr_tpl_entry t2{5, 1, 2, 3, 4, 0};
  const row rows[] = {
      {wr_num(-5), "-5"},
      {wr_obj(4), "obj 4"},
      {wr_obj(0xFFFF), "obj none"},
      {wr_str(std::string("a\"\\\n\x01\xff", 6)), "\"a\\\"\\\\\\x0a\\x01\\xff\""},
      {wr_str(""), "\"\""},
      {wr_nil(), "nil"},
      {wr_true(), "true"},
      {wr_list({wr_num(1), wr_str("a"), wr_nil(), wr_list({wr_obj(2), wr_list({})}), wr_true(),
                wr_fnptr(3), wr_propptr(9)}),
       "[1, \"a\", nil, [obj 2, []], true, fnptr fn 3, propptr prop 9]"},
      {wr_dstr("Hall"), "dstring \"Hall\""},
      {wr_fnptr(7), "fnptr fn 7"},
      {wr_propptr(0x101), "propptr prop 257"},
      {wr_synonym(12), "synonym prop 12"},
      {wr_redirect(6), "redirect obj 6"},
      {wr_demand(), "demand"},
      {wr_tpl({t}),
       "template short 1 entry {prep obj none: verify-io prop 33, action-io prop 34, verify-do "
       "prop 35, action-do prop 36}"},
      {wr_tpl2({t, t2}),
       "template long 2 entries {prep obj none: verify-io prop 33, action-io prop 34, verify-do "
       "prop 35, action-do prop 36, flags 0x01 dobj-first} {prep obj 5: verify-io prop 1, "
       "action-io prop 2, verify-do prop 3, action-do prop 4, flags 0x00}"},
      {wr_code({OPC_PUSH_NIL, OPC_RETURN_VALUE}), "code 2 bytes"},
  };
  wr_game g;
  g.set_timestamp(STAMP);
  wr_object& o = g.add_object(1);
  // Each value gets a property number of its own from 100 upward, in row order; the checks below
  // count through the same order again.
  std::uint16_t p = 100;
  for (const row& r : rows) o.prop(p++, r.v);
  // The string "ab" needs 4 bytes, 2 for the length and 2 for the text, but its entry claims 9.
  // Spare room is legal, so the listing states the size and reports no defect.
  o.props.push_back(wr_prop{p, wr_str("ab"), false, 9});  // room reserved beyond the value
  const dumped d = dump(g.build());
  EXPECT_EQ(d.rc, 0) << d.err;
  p = 100;
  for (const row& r : rows) EXPECT_HAS(d.out, fmt_prop(p++, r.want));
  // With 17 rows numbered 100 to 116, the counter now stands at 117 again, the property with the
  // spare room.
  EXPECT_HAS(d.out, fmt_prop(p, "\"ab\" (value size 9)"));
  // The method's code is disassembled under its entry.
  EXPECT_HAS(d.out, "push_nil");
  EXPECT_HAS(d.out, "return_value");
}

// Every row of the opcode table, with sample operands of each shape.
TEST(Dump, EveryOpcodeWithItsOperands) {
  wr_game g;
  g.set_timestamp(STAMP);
  std::vector<std::pair<std::uint16_t, std::string>> want;
  std::uint16_t fn = 1;
  // Builds one function per row of the opcode table, so an opcode added to the table is covered
  // without a change here, provided its operand shapes are among the cases below.
  for (const opc_info& row : OPC_TABLE) {
    wr_asm a;
    // Jumps go back to the start of the function, offset 0. The table label is bound only for an
    // opcode that takes a switch table; for the others it stays unused.
    const wr_label start = a.new_label();
    const wr_label table = a.new_label();
    a.bind(start);
    std::vector<wr_opnd> ops;
    std::string text(row.name);
    for (std::size_t k = 0; k < row.nops(); ++k) {
      std::string o;
      switch (row.ops[k]) {
        case opk::argc:
          ops.emplace_back(2);
          o = "argc 2";
          break;
        case opk::check:
          ops.emplace_back(wr_argc_at_least(1));
          o = "at least 1";
          break;
        case opk::num:
          ops.emplace_back(-5);
          o = "-5";
          break;
        case opk::obj:
          ops.emplace_back(7);
          o = "obj 7";
          break;
        case opk::prop:
          ops.emplace_back(8);
          o = "prop 8";
          break;
        case opk::func:
          ops.emplace_back(3);
          o = "fn 3";
          break;
        case opk::bif:
          ops.emplace_back(83);
          o = "builtin 83";
          break;
        case opk::xfn:
          ops.emplace_back(1);
          o = "external 1";
          break;
        case opk::count:
          ops.emplace_back(3);
          o = "3";
          break;
        case opk::word:
          ops.emplace_back(4);
          o = "4";
          break;
        case opk::local:
          // Negative slots are arguments: -1 is listed as "arg 1", while positive ones are listed
          // as "local".
          ops.emplace_back(-1);
          o = "arg 1";
          break;
        case opk::jump:
          ops.emplace_back(start);
          o = "-> 0x0000";
          break;
        case opk::swtab:
          // The table is placed directly after the instruction. One opcode byte and a 2-byte
          // operand put it at offset 3, the target expected in the text.
          ops.emplace_back(table);
          o = "table -> 0x0003";
          break;
        case opk::str:
          ops.emplace_back("hi");
          o = "\"hi\"";
          break;
        case opk::list:
          ops.emplace_back(wr_list({wr_num(1), wr_str("a")}));
          o = "[1, \"a\"]";
          break;
        case opk::block:
          ops.emplace_back(B{9, 10});
          o = "2 bytes: 09 0a";
          break;
        case opk::line:
          ops.emplace_back(B{7, 8});
          o = "2 bytes: 07 08";
          break;
        case opk::none: break;
      }
      // A blank separates the mnemonic from the first operand, a comma and a blank the later ones.
      text += (k ? ", " : " ") + o;
    }
    a.op(static_cast<opc>(row.code), ops);
    // Looks at the first operand only, so a table operand in another place would be left without
    // its table.
    if (row.ops[0] == opk::swtab) {
      a.bind(table);
      // A table without cases, only a default that leads back to the start, is enough for the
      // operand to point at something valid.
      a.case_table({}, start);
    }
    g.add_function(fn, a.finish());
    want.emplace_back(fn++, text);
  }
  const dumped d = dump(g.build());
  EXPECT_EQ(d.rc, 0) << d.err;
  for (const auto& [f, text] : want) {
    const std::string l = function_listing(d.out, f);
    EXPECT_HAS(l, text);
    // Looks through the whole function, so an operand read with the wrong width, which would throw
    // the following bytes out of step, shows up even when the first line reads well.
    EXPECT_EQ(l.find("damaged"), std::string::npos) << l;
  }
}

TEST(Dump, JumpTargets) {
  wr_asm a;
  const wr_label back = a.new_label(), fwd = a.new_label();
  // A jump holds the distance from its own operand field, not from the next instruction. This
  // field lies at 1, so reaching 7 takes 6, stored as 06 00.
  a.op(OPC_JUMP, {fwd});  // 0000, to 0007
  a.bind(back);
  a.op(OPC_PUSH_NIL);            // 0003
  // Going backward the distance is negative: from the field at 5 to offset 3 is -2, stored as fe
  // ff.
  a.op(OPC_JUMP_FALSE, {back});  // 0004, to 0003
  a.bind(fwd);
  a.op(OPC_RETURN);                // 0007
  // Raw bytes, since a label could not name such targets. The first lands at 0x000a, inside this
  // same instruction, which covers 0x0008 to 0x000a. None of these odd targets counts as a defect
  // of the file.
  a.raw(B{OPC_JUMP, 0x01, 0x00});  // 0008: field 0009 + 1
  a.raw(B{OPC_JUMP, 0x70, 0x00});  // 000b: field 000c + 0x70
  a.raw(B{OPC_JUMP, 0xF0, 0xFF});  // 000e: field 000f - 0x10
  a.raw(B{OPC_JUMP, 0x02, 0x00});  // 0011: field 0012 + 2, the end of the body
  wr_game g;
  g.set_timestamp(STAMP);
  g.add_function(1, a.finish());
  const dumped d = dump(g.build());
  EXPECT_EQ(d.rc, 0) << d.err;
  for (const char* part :
       {"0000  1a 06 00          jump -> 0x0007\n",
        "0004  1b fe ff          jump_false -> 0x0003\n", "jump -> 0x000a (inside an instruction)",
        "jump -> 0x007c (outside the body)", "jump -> -0x0001 (outside the body)",
        "jump -> 0x0014 (end of the body)"})
    EXPECT_HAS(d.out, part);
}

TEST(Dump, CompoundAssignments) {
  wr_asm a;
  // A plain store that leaves out the last argument lists no result, while a compound one is
  // marked "result old"; with the argument true both are marked "result new".
  a.assign_local(wr_asg::store, 2);
  a.assign_local(wr_asg::add, 1);
  a.assign_local(wr_asg::inc, -2, true);
  // The listing shows fd 01 09 00 for this: an extended form, where a second byte gives the
  // operation and the property number follows.
  a.assign_prop(wr_asg::mod, 9, true);
  a.assign_prop(wr_asg::shr, 9);
  a.assign_prop(wr_asg::store, 4, true);
  a.assign_list(wr_asg::store);
  a.assign_list(wr_asg::dec, true);
  a.assign_prop_ptr(wr_asg::store);
  a.assign_prop_ptr(wr_asg::bxor);
  // Operation byte 9 is unknown, so the length of the instruction is too. The three bytes after
  // the opcode are shown as raw bytes to the end of the body, which is why this has to come last.
  a.raw(B{opc_asg_code(OPC_ASG_LOCAL, OPC_ASG_EXT, false), 9, 1, 0});
  wr_game g;
  g.set_timestamp(STAMP);
  g.add_function(1, a.finish());
  const dumped d = dump(g.build());
  EXPECT_EQ(d.rc, 0) << d.err;
  for (const char* part :
       {"c0 02 00          assign_local local 2\n", "assign_local_add local 1, result old\n",
        "assign_local_inc arg 2, result new\n",
        "fd 01 09 00       assign_prop_mod prop 9, result new\n",
        "assign_prop_shr prop 9, result old\n", "assign_prop prop 4, result new\n",
        "c2                assign_list\n", "assign_list_dec, result new\n",
        "c3                assign_prop_ptr\n", "assign_prop_ptr_xor, result old\n",
        "assign_local -- damaged at file offset", "invalid extended operation 9",
        "rest of the body, 3 bytes:"})
    EXPECT_HAS(d.out, part);
}

TEST(Dump, SwitchTables) {
  // The table lies in the middle of the code, after a return, with instructions behind it. The
  // disassembler has to list it as a table and take up decoding again right after it.
  wr_asm a;
  const wr_label tab = a.new_label(), one = a.new_label(), two = a.new_label(),
                 dflt = a.new_label();
  a.op(OPC_GET_LOCAL, {-1});  // 0000
  a.op(OPC_SWITCH, {tab});    // 0003
  a.bind(one);
  a.op(OPC_PUSH_NIL);      // 0006
  a.op(OPC_RETURN_VALUE);  // 0007
  a.bind(tab);             // 0008
  a.case_table({wr_case_of(wr_num(5), one), wr_case_of(wr_str("ab"), two),
                wr_case_of(wr_list({wr_num(1)}), two), wr_case_of(wr_obj(4), one),
                wr_case_of(wr_fnptr(3), one), wr_case_of(wr_propptr(9), one),
                wr_case_of(wr_nil(), two), wr_case_of(wr_true(), two), wr_case_self(two)},
               dflt);
  a.bind(two);
  a.op(OPC_PUSH_TRUE);
  a.bind(dflt);
  a.op(OPC_RETURN_VALUE);
  // A table of an unknown case kind, and one outside the body.
  a.raw(B{OPC_SWITCH, 0x00, 0x10});
  // A distance of 2 from the operand field is the byte right after the instruction. The table
  // there holds the count 1 and then the kind 99, whose length is unknown.
  a.raw(B{OPC_SWITCH, 0x02, 0x00, 0x01, 0x00, 99});
  wr_game g;
  g.set_timestamp(STAMP);
  g.add_function(1, a.finish());
  const dumped d = dump(g.build());
  EXPECT_EQ(d.rc, 0) << d.err;
  const std::string l = function_listing(d.out, 1);
  for (const char* part :
       {"switch table -> 0x0008\n", "case 5 -> 0x0006\n", "case \"ab\" -> 0x", "case [1] -> 0x",
        "case obj 4 -> 0x0006\n", "case fnptr fn 3 -> 0x0006\n", "case propptr prop 9 -> 0x0006\n",
        "case nil -> 0x", "case true -> 0x", "case self -> 0x", "default -> 0x",
        "(case table of the switch at 0x0003", "push_true\n", "table damaged at file offset",
        "switch case 1: unknown case kind 99", "table outside the body"})
    EXPECT_HAS(l, part);
  // Every case of the good table lands on an instruction start.
  EXPECT_EQ(l.find("(inside an instruction)"), std::string::npos) << l;
  // Bytes of a table decoded as instructions would soon give an unknown opcode, so its absence
  // shows that both tables inside the body were kept out of the code.
  EXPECT_EQ(l.find("invalid opcode"), std::string::npos) << l;
}

TEST(Dump, InvalidAndDamagedCode) {
  struct row {
    B code;
    std::vector<const char*> want;
  };
  // Where the length of an instruction is lost, the rest of the body is shown as bytes. In the
  // last row the list's own length of 5 still holds: it covers offsets 1 to 5, so decoding goes on
  // with the return at 6 although the number inside is cut short.
  const row rows[] = {
      {{OPC_PUSH_NIL, 0x09, 1, 2, 3},
       {"invalid opcode 0x09\n", "rest of the body, 3 bytes:", "0002  01 02 03\n"}},
      {{0xA0}, {"invalid opcode 0xa0\n"}},
      {{OPC_PUSH_NUMBER, 1, 2},
       {"push_number -- damaged at file offset", "operand: 4 bytes needed, 2 left"}},
      {{OPC_LINE_MARKER, 0, OPC_RETURN}, {"line marker: length field 0 does not count itself"}},
      {{OPC_SAY, 1, 0}, {"say -- damaged", "inline string: length field 1 is below 2"}},
      {{OPC_SAY, 9, 0, 'a'}, {"inline string: 9 bytes needed, 3 left"}},
      {{OPC_PUSH_LIST, 5, 0, DAT_NUMBER, 2, 0, OPC_RETURN},
       {"push_list list damaged at file offset", "number: 4 bytes needed, 2 available",
        "0006  16                return\n"}},
  };
  wr_game g;
  g.set_timestamp(STAMP);
  std::uint16_t fn = 1;
  for (const row& r : rows) g.add_function(fn++, r.code);
  const dumped d = dump(g.build());
  EXPECT_EQ(d.rc, 0) << "odd code is shown, not a defect of the file: " << d.err;
  fn = 1;
  for (const row& r : rows) {
    const std::string l = function_listing(d.out, fn++);
    for (const char* part : r.want) EXPECT_HAS(l, part);
  }
}

// Scrambling changes no byte of what the listing shows: the bodies, word texts and tables are
// read back as they were written.
TEST(Dump, ScrambledGames) {
  // The header is left out because the flags and the scrambling lines differ between the two games
  // by design.
  const dump_options no_header = only(false, true, true, true, true);
  const dumped plain = dump(rich_game().build(), no_header);
  wr_game dflt = rich_game();
  // The default seed and increment are written without an "XSI" resource, so no offset moves and
  // the two listings can be compared as a whole.
  dflt.set_scrambled(true, FIO_SCRAMBLE_SEED, FIO_SCRAMBLE_INC, false);
  const B df = dflt.build();
  const dumped sd = dump(df, no_header);
  EXPECT_EQ(sd.rc, 0) << sd.err;
  EXPECT_EQ(sd.out, plain.out);
  EXPECT_HAS(dump(df).out, "scrambled with seed 0x3f, increment 0x40 (the defaults: no \"XSI\")");

  wr_game xsi = rich_game();
  // Other values need the "XSI" resource, which shifts the offsets behind it, so this listing is
  // checked part by part.
  xsi.set_scrambled(true, 0x11, 0x05);
  const dumped sx = dump(xsi.build());
  EXPECT_EQ(sx.rc, 0) << sx.err;
  for (const char* part : {"flags      0x0008 (scrambled)", "seed 0x11, increment 0x05",
                           "scrambled with seed 0x11, increment 0x05\n", "dstring \"thing\"",
                           "call_external argc 0, external 0 \"clock\"", "\"lamp\"  obj 2",
                           "%num%  prop 20", "\"out\" \"of\" -> \"outof\"", "\"A\" \"all\""})
    EXPECT_HAS(sx.out, part);

  // Records of types 7 and 8 are never scrambled: one holds an object record, one bytes.
  wr_game one;
  one.set_timestamp(STAMP);
  one.add_object(5).prop(20, wr_num(9));
  const B o = one.build();
  // Cuts the body of object 5 out of a plain game, from behind the record head for as many bytes
  // as the stored size says, to have a well-formed object body for the fixed record.
  const std::size_t rec = record_of(o, 5);
  const B body(
      o.begin() + static_cast<std::ptrdiff_t>(rec + FIO_OBJREC_HEAD),
      o.begin() + static_cast<std::ptrdiff_t>(rec + FIO_OBJREC_HEAD +
                                              ld_u16(o.data() + rec + FIO_OBJREC_SIZE_OFS)));
  wr_game fixed;
  fixed.set_timestamp(STAMP);
  fixed.set_scrambled(true, 0x11, 0x05);
  // The body goes in as plain bytes. If the dumper unscrambled it with the seed set above,
  // property 20 with the value 9 could not come out.
  fixed.add_fixed(FIO_OBJ_FIXED_A, 5, body);
  fixed.add_fixed(FIO_OBJ_FIXED_B, 6, B{1, 2, 3});
  const dumped fx = dump(fixed.build());
  EXPECT_EQ(fx.rc, 0) << fx.err;
  for (const char* part : {"fixed record of type 7, object 5", "prop 20 9 [initial]",
                           "fixed record of type 8, object 6", "    0000  01 02 03\n"})
    EXPECT_HAS(fx.out, part);
}

TEST(Dump, DirectoryForm) {
  wr_game g = rich_game();
  g.set_directory(true);
  g.set_xfcn_section(true);
  g.set_scrambled(true, 0x21, 0x03);
  const B f = g.build();
  const dumped d = dump(f);
  EXPECT_EQ(d.rc, 0) << d.err;
  // The flags add up: 0x0008 for scrambled and 0x0020 for the directory give 0x0028.
  for (const char* part :
       {"flags      0x0028 (scrambled, directory)", "bodies, read through the directory",
        "section at position 0x", "prop 8 dstring \"thing\" [initial]", "prop 9 \"lamp\" [initial]",
        "call_external argc 0, external 0 \"clock\"", "external function 0  \"clock\""})
    EXPECT_HAS(d.out, part);

  // An external-function section reached only through "EXTCNT": the chain skips it, and the
  // reader visits it right after the directory.
  wr_game sg;
  sg.set_timestamp(STAMP);
  sg.add_external("clock", B{0xC3});
  sg.add_function(1, {OPC_RETURN});
  // An empty resource that serves as the link in front of the section; its position field is the
  // one redirected below.
  sg.add_resource("HTMLRES", {});
  sg.set_directory(true);
  sg.set_xfcn_section(true);
  B sec = sg.build();
  // Steps back over the head of "$EOF" (length byte, 4 letters, position field) to where that
  // resource begins, since a link names the start of a head and not the payload.
  const std::size_t eof_at = payload_of(sec, "$EOF") - fio_res_head_size(4);
  st_u32(sec.data() + payload_of(sec, "HTMLRES") - 4, static_cast<std::uint32_t>(eof_at));
  const dumped s = dump(sec);
  EXPECT_EQ(s.rc, 0) << s.err;
  const std::size_t fst_line = s.out.find("\"FST\"");
  const std::size_t xfcn_line = s.out.find("\"XFCN\"");
  // A section that was not listed gives npos, which passes here but fails the next comparison, so
  // the pair also proves that the line is there.
  EXPECT_LT(fst_line, xfcn_line);
  EXPECT_LT(xfcn_line, s.out.find("\"HTMLRES\""));
  EXPECT_HAS(s.out.substr(xfcn_line), "(external-function section)");
  EXPECT_HAS(s.out, "\"clock\", 1 bytes, never run\n");

  // A directory entry that leads outside the game: that object is reported, the rest listed.
  B bad = f;
  const std::size_t fst = payload_of(f, "FST");
  // Only the position in the first directory entry changes; the other entries keep theirs, so the
  // lamp must still be listed in full.
  st_u32(bad.data() + fst + FIO_FSTREC_POS_OFS, 0x00FFFFFF);
  const dumped b = dump(bad);
  EXPECT_EQ(b.rc, 1);
  EXPECT_HAS(b.err, "the \"OBJ\" record a directory entry names");
  EXPECT_HAS(b.out, "prop 9 \"lamp\" [initial]");
}

TEST(Dump, AppendedGame) {
  const B game = rich_game().build();
  // Filler in place of a program, then three blocks with the game in the middle: the walk has to
  // pass a later block to find it, and must not take the first one for it.
  B exe(300, 0x90);
  wr_append_block(exe, "RCFG", B{0, 0, 0, 0});
  const std::size_t start = exe.size();
  wr_append_block(exe, OS_EXE_TAG_GAME, game);
  wr_append_block(exe, "SAVX", B{3, 0, 's', 'a', 'v'});
  const dumped d = dump(exe);
  EXPECT_EQ(d.rc, 0) << d.err;
  // The block header takes 8 bytes, so the game data begin at the block's start plus 8 and every
  // offset from the standalone file moves by that sum.
  EXPECT_HAS(d.out, fmt("game appended to an executable: \"MGAM\" block at 0x%08zx, game data "
                        "0x%08zx to 0x%08zx",
                        start, start + 8, start + 8 + game.size()));
  // Offsets in the listing are file offsets: the standalone ones moved by the block's start.
  EXPECT_HAS(d.out, fmt("object 1  (record at 0x%08zx", record_of(game, 1) + start + 8));
  EXPECT_HAS(d.out, "call_external argc 0, external 0 \"clock\"");
  EXPECT_HAS(d.out, "\"lamp\"  obj 2");

  B broken = exe;
  broken.back() ^= 0xFF;  // the last trailer's block start
  // The walk begins at the end of the file, so one damaged last trailer hides the game in the
  // middle, though its own block is untouched.
  const dumped b = dump(broken);
  EXPECT_EQ(b.rc, 1);
  EXPECT_HAS(b.err, "not a game file: no game signature at offset 0, and no appended game");

  const dumped none = dump(B(100, 'x'));
  EXPECT_EQ(none.rc, 1);
  EXPECT_HAS(none.err, "t.gam: offset 0x00000000: not a game file");
}

// Where the walk of the trailer chain stops, the message says why.
TEST(Dump, AppendedGameNotFoundSaysWhy) {
  const B game = rich_game().build();
  B exe(300, 0x90);
  wr_append_block(exe, OS_EXE_TAG_GAME, game);  // its header at 300
  const std::size_t last_trailer = exe.size() - OS_EXE_TRAILER_SIZE;
  B config_only;  // a chain whose first block starts the file
  wr_append_block(config_only, OS_EXE_TAG_CONFIG, B{0, 0, 0, 0});
  struct row {
    const char* what;
    std::function<void(B&)> change;
    std::string why;
  };
  // Flipping the last byte turns the stored start 0x0000012c, which is 300, into 0xff00012c, as
  // that byte is the highest of a little-endian number. Flipping a bit at 300 damages the block
  // header instead and leaves the trailer alone.
  const row rows[] = {
      {"too short", [](B& f) { f.assign(5, 'x'); }, "the file is shorter than a trailer"},
      {"no trailer", [](B& f) { f.assign(100, 'x'); }, "no trailer ends at 0x00000064"},
      {"a start after its trailer", [](B& f) { f.back() ^= 0xFF; },
       fmt("the trailer at 0x%08zx names a block start 0xff00012c that does not lie before it",
           last_trailer)},
      {"a damaged block header", [](B& f) { f[300] ^= 1; },
       "the \"MGAM\" block header at 0x0000012c is damaged"},
      {"no game block", [&](B& f) { f = config_only; },
       "the trailer chain ends without an \"MGAM\" block"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row changes its own copy of the executable, so the rows do not depend on their order.
    B f = exe;
    r.change(f);
    const dumped d = dump(f);
    EXPECT_EQ(d.rc, 1);
    EXPECT_HAS(d.err, "(" + r.why + ")");
  }
}

// A file cut at any offset is read without a crash and reported with the offset of the defect.
TEST(Dump, TruncatedAtEveryOffset) {
  wr_game dir = rich_game();
  dir.set_directory(true);
  dir.set_xfcn_section(true);
  dir.set_scrambled(true, 0x21, 0x03);
  B exe(64, 0x90);
  wr_append_block(exe, OS_EXE_TAG_GAME, rich_game().build());
  for (const B& whole : {rich_game().build(), dir.build(), exe}) {
    // The whole file must be sound first; otherwise a defect of its own would satisfy the checks
    // for each cut.
    ASSERT_EQ(dump(whole).rc, 0);
    // Runs from the empty file to one that lacks only its last byte. For the appended form any cut
    // removes the trailer at the end, so there the game is no longer found at all.
    for (std::size_t n = 0; n < whole.size(); ++n) {
      const dumped d = dump(B(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
      ASSERT_EQ(d.rc, 1) << "cut at " << n;
      ASSERT_NE(d.err.find("t.gam: offset 0x"), std::string::npos) << "cut at " << n;
      ASSERT_NE(d.out.find("*** offset 0x"), std::string::npos) << "cut at " << n;
    }
  }
}

TEST(Dump, DamagedFiles) {
  const B good = rich_game().build();
  const std::size_t obj1 = record_of(good, 1), obj2 = record_of(good, 2), fn3 = record_of(good, 3);
  // Gives the start of a name. Adding 5 to it for "PRPCNT" reaches the last letter, adding 6 for
  // "CHRSET" the position field behind the name.
  const auto name_of = [&](std::string_view name) {
    return payload_of(good, name) - 4 - name.size();
  };
  wr_game v9 = rich_game();
  v9.set_version("v9.9.9");
  wr_game short_req;
  short_req.set_timestamp(STAMP);
  short_req.add_resource("REQ", {1, 0});
  wr_game long_chrset;
  long_chrset.set_timestamp(STAMP);
  // Four bytes of identifier, the name length 41 as two bytes, and then that many letters: one
  // more than the 40 allowed, with the length itself true, so only the limit is broken.
  B cs = {'l', 'a', '1', ' ', 41, 0};
  cs.resize(cs.size() + 41, 'n');
  long_chrset.add_resource("CHRSET", cs);

  struct row {
    const char* what;
    B file;
    std::string want;
  };
  // Overwrites bytes in a copy without changing its size, so offsets taken from the good file hold
  // for it. Names are replaced by others of equal length for the same reason.
  const auto patched = [&](std::size_t off, std::initializer_list<std::uint8_t> bytes) {
    B f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(off));
    return f;
  };
  // Object 1 has a 14-byte header, so its entry starts at 0x0e; a 6-byte entry head and 7 bytes of
  // value end at 0x1b. Object 2 also has a superclass and starts its entries at 0x10: property 20
  // takes 6 + 4 bytes to 0x1a, property 9 takes 6 + 6 to 0x26. There the index begins, as 9 at
  // 0x1a and then 20 at 0x10.
  const row rows[] = {
      {"signature", patched(0, {'X'}), "offset 0x00000000: not a game file"},
      {"version", v9.build(),
       "offset 0x0000000d: unknown version \"v9.9.9\": the run-time "
       "refuses the file (error 611)"},
      {"resource name", patched(name_of("PRPCNT") + 5, {'X'}),
       "unknown resource \"PRPCNX\": the run-time refuses the file (error 609)"},
      {"chain going back", patched(name_of("CHRSET") + 6, {10, 0, 0, 0}),
       "resource \"CHRSET\": the next resource's position 0x0000000a lies before this resource's "
       "payload"},
      {"record type", patched(obj1, {9}),
       fmt("offset 0x%08zx: record of unknown type 9: the run-time refuses the file (error 610)",
           obj1)},
      {"external before its table", patched(name_of("EXTCNT"), {'P', 'R', 'P', 'C', 'N', 'T'}),
       "external function 0 before \"EXTCNT\" (error 614)"},
      {"second record", patched(obj2 + 1, {1, 0}), "object 1 has a second record"},
      {"function sizes", patched(fn3 + FIO_OBJREC_ALLOC_OFS, {9, 0}),
       "function 3: allocation size 9 differs from its stored size 7"},
      {"free offset", patched(obj1 + FIO_OBJREC_HEAD + OBJ_OFS_FREE, {0xFF, 0x7F}),
       "object 1: free offset 0x7fff lies outside the entries (0x000e to 0x001b)"},
      {"value size", patched(obj1 + FIO_OBJREC_HEAD + OBJ_HEADER_SIZE + PROP_OFS_SIZE, {200, 0}),
       "prop 8: a value of 200 bytes runs past the free offset 0x001b"},
      {"initial area", patched(obj1 + FIO_OBJREC_HEAD + OBJ_OFS_INIT_NPROP, {5, 0}),
       "object 1: the initial area (5 entries to 0x001b) does not lie within the entries"},
      {"index", patched(obj2 + FIO_OBJREC_HEAD + 0x26 + 2, {0x12, 0}),
       "property index: entry 1 (prop 9) does not lead to an entry of prop 9"},
      {"index order", patched(obj2 + FIO_OBJREC_HEAD + 0x26, {20, 0, 0x10, 0, 9, 0, 0x1a, 0}),
       "property index: entry 2 (prop 9) is out of order"},
      {"short REQ", short_req.build(), "\"REQ\": 2 bytes, fewer than the 18 always read"},
      {"long character-set name", long_chrset.build(),
       "\"CHRSET\": a name of 41 bytes is longer than 40 (error 607)"},
      {"second inheritance record",
       patched(payload_of(good, "INH") + FIO_INHREC_HEAD + FIO_INHREC_OBJ_OFS, {1, 0}),
       "a second inheritance record for object 1"},
      {"block too large", patched(obj1 + FIO_OBJREC_ALLOC_OFS, {0xFF, 0xFF}),
       "object 1: a block of 65535 bytes is larger than the largest object"},
      {"embedded code before its table", patched(name_of("EXTCNT"), {'P', 'R', 'P', 'C', 'N', 'T'}),
       "\"XFCN\" before \"EXTCNT\" (error 614)"},
      {"table length", patched(payload_of(good, "CMPD"), {0xFF, 0}),
       "\"CMPD\": table length 255 runs past the resource's 18 bytes"},
  };
  for (const row& r : rows) {
    const dumped d = dump(r.file);
    EXPECT_EQ(d.rc, 1) << r.what;
    EXPECT_HAS(d.err, r.want);
    EXPECT_HAS(d.out, r.want);
  }
}

// Values whose lengths lie: each is reported at its own offset and the dump goes on.
TEST(Dump, DamagedValues) {
  struct row {
    std::uint8_t type;
    B value;
    const char* want;
  };
  // A length field counts its own 2 bytes, so 1 is too small and 9 with three bytes present runs
  // over. The template's count of 2 needs 1 + 2 * 10 = 21 bytes where 11 exist.
  const row rows[] = {
      {DAT_NUMBER, {1, 2}, "number: 4 bytes needed, 2 available"},
      {DAT_STRING, {1, 0}, "string: length field 1 is below 2"},
      {DAT_STRING, {9, 0, 'a'}, "string: length field 9 runs past the 3 bytes available"},
      {DAT_DSTRING, {0}, "dstring: its 2-byte length field is cut off (1 byte left)"},
      {DAT_LIST, {5, 0, DAT_NUMBER, 2, 0}, "number: 4 bytes needed, 2 available"},
      {DAT_LIST, {7, 0, DAT_LIST, 3, 0, DAT_NUMBER, 0}, "number: 4 bytes needed, 0 available"},
      {DAT_TPL,
       {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "template: 2 entries need 21 bytes, 11 available"},
  };
  wr_game g;
  g.set_timestamp(STAMP);
  std::uint16_t num = 1;
  // The writer would give typed values true lengths; as code the bytes go in unchanged.
  for (const row& r : rows) g.add_object(num++).prop(50, wr_code(r.value));
  // A sound object after all the damaged ones; its value at the end of the test shows that the
  // dump went on past them.
  g.add_object(num).prop(50, wr_num(3));
  B f = g.build();
  // Entries were written as code; give each the type under test.
  num = 1;
  for (const row& r : rows)
    f[record_of(f, num++) + FIO_OBJREC_HEAD + OBJ_HEADER_SIZE + PROP_OFS_TYPE] = r.type;
  const dumped d = dump(f);
  EXPECT_EQ(d.rc, 1);
  num = 1;
  for (const row& r : rows) {
    const std::size_t value =
        record_of(f, num++) + FIO_OBJREC_HEAD + OBJ_HEADER_SIZE + PROP_HEADER_SIZE;
    EXPECT_HAS(d.err, r.want);
    // In a list the defect belongs to an element inside, so its offset is not that of the value;
    // for lists only the text is checked.
    if (r.type != DAT_LIST) {
      EXPECT_HAS(d.err, fmt("offset 0x%08zx: %s", value, r.want));
    }
  }
  EXPECT_HAS(d.out, "prop 50 3 [initial]");
}

TEST(Dump, CommandLine) {
  test::temp_dir dir;
  const std::string game = dir.file("g.gam");
  rich_game().write_file(game);
  // Exit codes are 0 for a sound file, 1 for a file that is damaged or cannot be read, and 2 for a
  // wrong command line.
  const auto run = [](std::vector<std::string> args) {
    test::process_request req;
    req.program = GAMEDUMP_BINARY;
    req.args = std::move(args);
    return test::process_run(req);
  };
  const test::process_result all = run({game});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  EXPECT_HAS(all.out, "resources\n");
  EXPECT_HAS(all.out, "vocabulary  (");
  const test::process_result voc = run({"--vocab", game});
  EXPECT_EQ(voc.exit_code, 0);
  EXPECT_HAS(voc.out, "vocabulary  (");
  EXPECT_EQ(voc.out.find("resources\n"), std::string::npos);
  EXPECT_EQ(run({"--bogus", game}).exit_code, 2);
  EXPECT_EQ(run({}).exit_code, 2);
  const test::process_result missing = run({dir.file("none.gam")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_HAS(missing.err, "none.gam: cannot read the file");

  // A damaged file: exit code 1, and each defect marked in the listing is one line on
  // standard error.
  B damaged = rich_game().build();
  // The record is looked up before its type is overwritten, since record_of cannot step over an
  // unknown type. The other two changes leave lengths and links alone, so payload_of still finds
  // its way after them.
  damaged[record_of(damaged, 1)] = 9;                            // an unknown record type
  damaged[payload_of(damaged, "PRPCNT") - 5] = 'X';              // an unknown resource
  damaged[payload_of(damaged, "SYMTAB") + WR_SYM_KIND_OFS] = 7;  // an unknown kind of symbol
  const std::string bad = dir.file("bad.gam");
  wr_write_file(bad, damaged);
  // Counts only matches at the start of a line, so the same words inside a message do not add to
  // the number.
  const auto lines = [](const std::string& text, const std::string& start) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(start, at)) != std::string::npos; at += start.size())
      if (at == 0 || text[at - 1] == '\n') ++n;
    return n;
  };
  const test::process_result r = run({bad});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines(r.out, "*** offset 0x"), 3u) << r.out;
  EXPECT_EQ(lines(r.err, bad + ": offset 0x"), 3u) << r.err;
  // Three newlines in all, so nothing but the three defect lines, no summary for instance, may
  // reach standard error.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
  EXPECT_HAS(r.err, "symbol foo: unknown kind 7");
  // Quiet silences the error stream only; the exit code still tells of the damage.
  const test::process_result quiet = run({"--quiet", bad});
  EXPECT_EQ(quiet.exit_code, 1);
  EXPECT_EQ(quiet.err, "");

  // --symbols says so when there are no names to show; --no-symbols shows numbers only.
  wr_game unnamed;
  unnamed.set_timestamp(STAMP);
  unnamed.add_object(1);
  const std::string none = dir.file("unnamed.gam");
  unnamed.write_file(none);
  const test::process_result asked = run({"--symbols", none});
  EXPECT_EQ(asked.exit_code, 0);
  EXPECT_HAS(asked.err, "unnamed.gam: no symbol table");
  EXPECT_HAS(run({"--symbols", game}).out, "function 3 (foo)");
  const test::process_result numbers = run({"--no-symbols", game});
  EXPECT_EQ(numbers.exit_code, 0);
  EXPECT_HAS(numbers.out, "function 3  (record at");
  EXPECT_HAS(numbers.out, "function      3  foo");  // the table itself is still listed
}

// The dumper is at least as strict as the run-time's reader: every single-byte change of a
// game that the reader refuses (with every object loaded) is reported as a defect.
TEST(Dump, RefusesWhatTheReaderRefuses) {
  test::temp_dir dir;
  const std::string path = dir.file("m.gam");
  wr_game dirg = rich_game();
  dirg.set_directory(true);
  dirg.set_xfcn_section(true);
  dirg.set_scrambled(true, 0x21, 0x03);
  // Counts the changes the reader refused, for the check at the end.
  int refused = 0;
  for (const B& good : {rich_game().build(), dirg.build()}) {
    for (std::size_t at = 0; at < good.size(); ++at) {
      for (std::uint8_t v : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        B f = good;
        // A byte that already has the value would leave the good game unchanged, which the reader
        // accepts.
        if (f[at] == v) continue;
        f[at] = v;
        wr_write_file(path, f);
        bool reader_refuses = false;
        // A refusal arrives as a thrown err_signal; any other exception is let through and fails
        // the test. The environment lives inside the try block, so each changed game meets a fresh
        // one.
        try {
          fiotest::game_env e;
          e.load(path, true);
          fio_close(e.ld);
        } catch (const err_signal&) {
          reader_refuses = true;
        }
        // The rule runs one way: the dumper may report a game that the reader accepts, but not
        // pass one that the reader refuses.
        if (!reader_refuses) continue;
        ++refused;
        const dumped d = dump(f);
        ASSERT_EQ(d.rc, 1) << "byte " << at << " set to " << int{v} << "\n" << d.out;
      }
    }
  }
  // Without this the test would pass with nothing compared, for instance if loading stopped
  // signalling refusals.
  EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace lumo
