// dump: prints a game file for authors and for debugging: the header, the resource chain,
// object records with their properties, functions and methods as disassembled byte code, the
// vocabulary and inheritance records, the game-interface slots and the parser and formatter
// tables. Scrambled games, the directory form and games appended to an executable are read
// as the run-time reads them. When the game carries a symbol table ("SYMTAB", written by
// `mkgame --symbols`), objects, functions and properties are shown with their source names.
//
// Every read is checked against the file. A defect is reported as a line naming the file
// offset and what is wrong, both in the listing (where it was met) and on `dump_options::err`;
// the dump goes on where the file's structure allows (the next record, the next resource) and
// stops where it does not. Byte code is shown as it is, odd or not: an invalid opcode is named
// and the rest of its body shown as bytes; such code is not counted as a defect of the file,
// since the run-time only refuses it when it is executed.
//
// Text in the listing is quoted with C escapes: \\, \" and \xNN for bytes outside printable
// ASCII, so that every byte can be read back exactly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace lumo {

struct dump_options {
  // Sections of the listing.
  bool header = true;   // file header and the resource chain, small resources decoded
  bool objects = true;  // object records and their properties
  bool code = true;     // functions, and the byte code of methods
  bool vocab = true;    // vocabulary and inheritance records
  bool tables = true;   // game-interface slots, format strings, compound and special words,
                        // external functions, symbols and other resources
  // Where defects are reported (besides the listing), one line each; none: only in the
  // listing.
  std::FILE* err = stderr;
  // Names for property numbers (a compiler's own names), shown after the number where the
  // symbol table names none; may return nullptr for a number it does not name.
  const char* (*prop_name)(std::uint16_t prop) = nullptr;
  // The names of the file's symbol table: shown when it has one (`automatic`); the same, and a
  // note on `err` when it has none (`required`: not a defect of the file); never (`off`).
  enum class symbol_names : std::uint8_t { automatic, required, off };
  symbol_names symbols = symbol_names::automatic;
};

// Dumps the game file at `path`, or the game appended to the executable at `path`, to `out`.
// Returns 0 when the file was read without a defect, 1 otherwise (also when it cannot be read).
int dump_game(const std::string& path, std::FILE* out, const dump_options& opt);

// The same on a file's bytes in memory; `name` names the file in messages.
int dump_bytes(std::span<const std::uint8_t> file, std::string_view name, std::FILE* out,
               const dump_options& opt);

}  // namespace lumo
