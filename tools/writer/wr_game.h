// wr_game: builds a game file: objects, classes and functions, vocabulary and inheritance
// records, the game-interface slots, the parser and formatter tables, external functions, and
// the file's forms (scrambled, with an object directory, appended to an executable).
//
// A compiler adds what it has in any order and calls `build` (or `write_file`) at the end:
//
//   wr_game g;
//   g.set_timestamp("Mon Jan  1 00:00:00 2024\n");
//   wr_object& room = g.add_object(g.new_number());
//   room.prop(PN_SHORT_NAME, wr_dstr("Hall"));
//   g.add_word(room.num, PN_NOUN, "hall");
//   g.set_req(FIO_REQ_ME, player);
//   g.write_file("game.gam");
//
// Records are written in the order they were added. Every property of an object is written as
// part of the object as loaded (initial entries). Object numbers are below 32768 and a body
// holds at most 32764 bytes, the limits of the reader's object cache. Nothing here checks that
// the objects a record names exist: a compiler reports undefined names itself.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/fio_format.h"
#include "wr_base.h"
#include "wr_sym.h"
#include "wr_val.h"

namespace lumo {

struct wr_prop {
  std::uint16_t num = 0;
  wr_val val;
  bool deleted = false;       // stored with the deleted flag (hidden in current games)
  std::uint16_t reserve = 0;  // value bytes to reserve when more than the value needs
};

struct wr_object {
  std::uint16_t num = 0;
  bool is_class = false;
  std::vector<std::uint16_t> sc;  // superclasses in declaration order
  std::vector<wr_prop> props;     // in storage order
  bool indexed = false;           // store a property index after the entries
  std::uint16_t spare = 0;        // bytes of room beyond the body when the object is loaded

  // Adds a property (chainable).
  wr_object& prop(std::uint16_t prop, wr_val v);
};

// An inheritance record for the parser's object table.
struct wr_inh {
  std::uint16_t obj = 0;
  std::uint8_t flags = 0;         // the parser's object-record flags (class, vocabulary, ...)
  std::uint16_t loc = 0xFFFF;     // location object; 0xFFFF none
  std::uint16_t iloc = 0xFFFF;    // inherited location; 0xFFFF none
  std::vector<std::uint16_t> sc;  // superclasses
};

class wr_game {
 public:
  wr_game();

  // ---- object numbers ----

  // A number for a new object or function: never handed out before and not defined so far.
  std::uint16_t new_number();

  // ---- bodies ----

  // A new object with this number; the reference stays valid for the life of the writer.
  wr_object& add_object(std::uint16_t num);
  // A new object with this number, its superclasses and class flag.
  wr_object& add_object(std::uint16_t num, std::vector<std::uint16_t> sc, bool is_class = false);
  // The object added with this number, or nullptr (to add properties to it later).
  wr_object* find_object(std::uint16_t num);
  // A function whose body is `code` (byte code, see wr_asm).
  void add_function(std::uint16_t num, wr_bytes code);
  // A record of type 7 or 8, loaded at once and never scrambled (not with the directory form).
  void add_fixed(std::uint8_t type, std::uint16_t num, wr_bytes body);
  // Declares an external function; returns its index (the number game code calls it by).
  // `code`, when given, is stored in an "XFCN" resource (which the run-time never executes).
  std::uint16_t add_external(std::string_view name, std::optional<wr_bytes> code = std::nullopt);

  // ---- parser records ----

  void add_inh(wr_inh rec);
  // An inheritance record taking the superclasses from the object.
  void add_inh_for(const wr_object& obj, std::uint8_t flags, std::uint16_t loc = 0xFFFF,
                   std::uint16_t iloc = 0xFFFF);
  // A vocabulary relation: `word2` is the second word of a two-word verb, else empty.
  void add_word(std::uint16_t obj, std::uint16_t part_of_speech, std::string_view word1,
                std::string_view word2 = {}, std::uint16_t rel_flags = 0);

  // Game-interface slot. "REQ" is written when a slot is set, as short as the slots set allow
  // (words up to the highest one set; the others 0xFFFF).
  void set_req(fio_req slot, std::uint16_t obj);
  // The slot named as the parser context names it ("me", "preparseCmd", ...); false when the
  // name is unknown.
  bool set_req(std::string_view name, std::uint16_t obj);
  void set_preinit(std::uint16_t fn);

  // ---- tables ----

  // Format string %name% evaluating `prop` of the current actor.
  void add_format_string(std::uint16_t prop, std::string_view name);
  // Compound word: `first` followed by `second` reads as `compound`.
  void add_compound(std::string_view first, std::string_view second, std::string_view compound);
  // Special word with its one-letter code (the game's table replaces the built-in one).
  void add_special_word(char code, std::string_view text);
  // The tables as raw bytes, replacing what the calls above built.
  void set_fmtstr_table(wr_bytes t) { fmtstr_ = std::move(t); }
  void set_cmpd_table(wr_bytes t) { cmpd_ = std::move(t); }
  void set_specword_table(wr_bytes t) { specword_ = std::move(t); }
  // Character-set identifier (4 characters) and name (at most 40).
  void set_chrset(std::string_view id, std::string_view name);
  // A name for the symbol table ("SYMTAB", layout in wr_sym.h): `kind` is one of WR_SYM_*,
  // `num` the object, function or property number. The table is written when a name was added.
  void add_symbol(std::uint8_t kind, std::uint16_t num, std::string_view name);
  // Any further resource, written as given before the end of the chain (for resources the
  // writer has no model of, and for damaged files in tests).
  void add_resource(std::string_view name, wr_bytes payload);

  // ---- the file's form ----

  // Version text; any text of up to 6 characters is accepted so that tests can write others.
  void set_version(std::string_view v);
  // Build timestamp text (at most 26 bytes, zero-filled); the default is the current local
  // time, so a fixed text makes the output deterministic.
  void set_timestamp(std::string_view text);
  // Scramble bodies, word texts and tables; with `write_xsi` the seed and increment are written
  // to "XSI", otherwise the reader's defaults apply and `seed`/`inc` must be those.
  void set_scrambled(bool on, std::uint8_t seed = FIO_SCRAMBLE_SEED,
                     std::uint8_t inc = FIO_SCRAMBLE_INC, bool write_xsi = true);
  // The directory form: the object directory in "FST", the bodies in "OBJ".
  void set_directory(bool on) { fst_ = on; }
  // With the directory form: "EXTCNT" names the position of the "XFCN" resources, which the
  // reader visits right after the directory.
  void set_xfcn_section(bool on) { xfcn_section_ = on; }
  // Header flag bits beyond those the form sets.
  void set_extra_flags(std::uint16_t f) { extra_flags_ = f; }

  // ---- output ----

  wr_bytes build() const;
  // Writes the game file; throws wr_error when the file cannot be written.
  void write_file(const std::string& path) const;

 private:
  struct body_rec {
    std::uint8_t type = 0;
    std::uint16_t num = 0;
    std::unique_ptr<wr_object> obj;  // type 2
    wr_bytes bytes;                  // types 1, 7, 8
  };
  struct external {
    std::string name;
    std::optional<wr_bytes> code;
  };
  void claim(std::uint16_t num, wr_object* obj);
  wr_bytes object_body(const wr_object& o) const;
  void write_bodies(wr_buf& out, std::vector<std::uint32_t>* positions) const;
  void write_externals(wr_buf& out) const;
  void scramble(wr_buf& out, std::size_t off, std::size_t n) const;

  std::vector<body_rec> bodies_;
  std::map<std::uint16_t, wr_object*> defined_;  // every number defined; its object if any
  std::uint32_t next_number_ = 0;                // numbers below it have been handed out
  std::vector<external> externals_;
  std::vector<wr_inh> inh_;
  struct word {
    std::uint16_t obj, pos, flags;
    std::string w1, w2;
  };
  std::vector<word> words_;
  std::array<std::uint16_t, FIO_REQ_WORDS> req_{};
  std::size_t req_top_ = 0;  // highest slot set + 1; 0 when none is
  std::optional<std::uint16_t> preinit_;
  wr_bytes fmtstr_, cmpd_, specword_;
  std::optional<std::pair<std::string, std::string>> chrset_;
  wr_bytes symtab_;  // the symbol records, without the closing zero byte
  std::vector<std::pair<std::string, wr_bytes>> extra_res_;
  std::string version_;
  std::array<std::uint8_t, FIO_HDR_TIME_LEN> timestamp_{};
  bool scrambled_ = false, write_xsi_ = false, fst_ = false, xfcn_section_ = false;
  std::uint8_t seed_ = FIO_SCRAMBLE_SEED, inc_ = FIO_SCRAMBLE_INC;
  std::uint16_t extra_flags_ = 0;
};

// Appends a block with `tag` (four characters) and `payload` to `file` with its trailer, so
// that the chain of blocks at the end of an executable leads to it.
void wr_append_block(wr_bytes& file, std::string_view tag, std::span<const std::uint8_t> payload);
// Copies the executable `exe_path` to `out_path` with the game appended as its "MGAM" block;
// the copy keeps the executable's permissions.
void wr_bind_game(const std::string& exe_path, const std::string& out_path, const wr_game& game);

// Whole-file helpers for the tools.
wr_bytes wr_read_file(const std::string& path);
void wr_write_file(const std::string& path, std::span<const std::uint8_t> data);

}  // namespace lumo
