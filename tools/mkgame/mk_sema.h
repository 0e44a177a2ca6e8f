// mk_sema: checks a whole program and resolves its names.
//
// Declares every global name (objects, classes, functions, externals, constants) and gives
// objects and functions their numbers in declaration order; numbers properties from
// MK_FIRST_FREE_PROP upward in order of first mention; resolves every name in code to a local,
// an argument or a global; checks argument counts of calls to functions and built-ins, the
// places where self, super, pass, break and continue may appear, targets of assignments,
// constant values (property values, cases, constants), templates, vocabulary and the
// game-level declarations; notes which properties are set and which are read. Errors go to
// the message list; the tree is annotated for the code generator (mk_gen), which runs only
// when no error was found.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mk_ast.h"
#include "mk_diag.h"
#include "mk_names.h"
#include "wr_val.h"

namespace lumo {

enum class mk_symk : std::uint8_t { object, function, external, constant, builtin };

struct mk_sym {
  mk_symk kind = mk_symk::object;
  std::string name;
  mk_pos pos;
  std::uint16_t num = 0;              // object or function number, external index,
                                      // built-in number
  const mk_objdecl* obj = nullptr;    // objects and classes
  const mk_func* fn = nullptr;        // functions
  const mk_builtin* bif = nullptr;    // built-ins
  const mk_expr* value = nullptr;     // constants: the defining expression
  std::vector<const mk_sym*> supers;  // objects: resolved superclasses
};

// How a game is to be written; set by `option` declarations, overridden by the command line.
struct mk_form {
  std::optional<std::string> version;
  bool scramble = false;
  bool scramble_random = false;   // choose seed and increment at random (written to "XSI")
  bool scramble_default = false;  // the reader's default seed and increment, no "XSI"
  std::uint8_t seed = 0, inc = 0;
  bool directory = false;
  std::optional<std::string> timestamp;
};

// The checked program: what the code generator needs beyond the annotated tree.
struct mk_model {
  std::map<std::string, mk_sym> syms;          // every global name
  std::vector<const mk_sym*> numbered;         // objects and functions in number order
  std::vector<const mk_sym*> externals;        // in index order
  std::map<std::string, std::uint16_t> props;  // every property name, fixed ones included
  std::uint16_t next_prop = MK_FIRST_FREE_PROP;
  // What the unused-property warning needs: every property name that something may evaluate
  // by (code, a property pointer, a template, a synonym's target, a format string), and each
  // property an object or class body sets, where it sets it.
  std::set<std::string> read_props;
  std::vector<mk_name> set_props;

  struct slot_set {
    fio_req slot;
    const mk_sym* target;
  };
  std::vector<slot_set> slots;
  const mk_sym* preinit = nullptr;
  struct format_str {
    std::uint16_t prop;
    std::string name;
  };
  std::vector<format_str> formats;
  struct compound_word {
    std::string first, second, compound;
  };
  std::vector<compound_word> compounds;
  struct special_word {
    char code;
    std::string word;
  };
  std::vector<special_word> specials;
  std::optional<std::pair<std::string, std::string>> charset;
  mk_form form;

  // Values of the constants, filled as they are evaluated; an entry without a value is being
  // evaluated (a second visit is a cycle) or failed.
  std::map<const mk_sym*, std::optional<wr_val>> consts;
};

// Checks `prog`; fills `model`. Returns false when an error was reported.
bool mk_check(mk_program& prog, mk_model& model, mk_diags& diags);

// The value of a constant expression (numbers, strings, nil, true, objects, constants, lists
// of constants, fn and prop pointers, arithmetic on numbers, "+" of strings); reports an error
// and returns nothing for anything else. Names must have been resolved by mk_check.
std::optional<wr_val> mk_const_value(const mk_expr& e, mk_model& model, mk_diags& diags);

}  // namespace lumo
