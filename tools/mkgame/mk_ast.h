// mk_ast: the syntax tree of a program, as the parser builds it and the checker annotates it.
//
// One node type for expressions and one for statements, each with a kind and the fields that
// kind uses (listed beside the kind). Fields under "checker" are filled by mk_sema and read by
// the code generator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mk_diag.h"

namespace lumo {

struct mk_sym;  // mk_sema.h

// A name as written, with its place.
struct mk_name {
  std::string text;
  mk_pos pos;
};

// ---- expressions ----

enum class mk_ek : std::uint8_t {
  number,  // num
  string,  // text
  nil,
  true_,
  name,  // text
  self,
  list,       // args: the elements
  fn_ptr,     // text: function name
  prop_ptr,   // text: property name
  nargs,      // the argument count of the running call
  unary,      // op "-", "~" or "not"; a
  binary,     // op (arithmetic, bitwise, comparison); a, b
  and_,       // a, b: short-circuit
  or_,        // a, b: short-circuit
  cond,       // a ? b : c
  assign,     // op "=" or a compound operator such as "+="; a = target, b = value
  incdec,     // op "++" or "--"; prefix; a = target
  call,       // a = callee; args
  prop,       // a = object; text = property; args; has_args when written with parentheses
  prop_expr,  // a = object; b = property pointer; args: obj.(p)(args)
  index,      // a = list; b = index
  super_,     // text = property, or b = property pointer; text2 = class (empty: inherited); args
  new_,       // a = the superclass (nil: none)
  peek,       // a = a prop or prop_expr node without arguments: a data-only read
};

struct mk_expr;
using mk_eptr = std::unique_ptr<mk_expr>;

struct mk_expr {
  mk_ek kind = mk_ek::nil;
  mk_pos pos;
  std::int64_t num = 0;
  std::string text, text2;
  mk_pos text2_pos;
  std::string op;
  bool prefix = false;
  bool has_args = false;
  mk_eptr a, b, c;
  std::vector<mk_eptr> args;

  // checker
  int local = 0;                // name: local i (> 0) or argument -i (< 0); 0: global
  const mk_sym* sym = nullptr;  // name, fn_ptr, call target, super_ class
  std::uint16_t prop_num = 0;   // prop, prop_ptr, super_ with a name
};

inline mk_eptr mk_new_expr(mk_ek kind, mk_pos pos) {
  auto e = std::make_unique<mk_expr>();
  e->kind = kind;
  e->pos = pos;
  return e;
}

// ---- byte code written by hand ----

struct mk_asm_case {
  mk_pos pos;
  mk_eptr value;  // a constant; null for the self and default cases
  bool self = false;
  bool dflt = false;
  mk_name label;
};

enum class mk_ak : std::uint8_t {
  label,  // name: "done:"
  op,     // name = opcode; ops = operands in the table's order
  bytes,  // ops = the byte values
  asg,    // name = operation; dest; ops = [operand] for local and prop; result_new
  cases,  // a switch table: cases
};

struct mk_asm_line {
  mk_ak kind = mk_ak::op;
  mk_pos pos;
  std::string name;
  std::vector<mk_eptr> ops;
  std::string dest;
  bool result_new = false;
  std::vector<mk_asm_case> cases;
};

// ---- statements ----

enum class mk_sk : std::uint8_t {
  block,    // body
  expr,     // e
  var,      // vars
  print,    // items
  if_,      // e; body[0] then, body[1] else (optional)
  while_,   // e; body[0]
  do_,      // body[0]; e
  for_,     // init (optional), e (optional), step (optional); body[0]
  switch_,  // e; cases
  break_,
  continue_,
  return_,  // e (optional)
  exit_,
  abort_,
  pass_,  // name: property (empty: the running method's own)
  ask_direct,
  ask_indirect,  // name: the preposition object
  delete_,       // e
  asm_,          // lines
  empty,
};

struct mk_stmt;
using mk_sptr = std::unique_ptr<mk_stmt>;

struct mk_var {
  mk_name name;
  mk_eptr init;
  int local = 0;  // checker: its local index
};

struct mk_case {
  mk_pos pos;
  std::vector<mk_eptr> values;  // empty for default
  bool dflt = false;
  std::vector<mk_sptr> body;
};

struct mk_stmt {
  mk_sk kind = mk_sk::empty;
  mk_pos pos;
  mk_eptr e;
  std::vector<mk_sptr> body;
  mk_sptr init;
  mk_eptr step;
  std::vector<mk_var> vars;
  std::vector<mk_eptr> items;
  std::vector<mk_case> cases;
  mk_name name;
  std::vector<mk_asm_line> lines;

  // checker
  std::uint16_t prop_num = 0;   // pass
  const mk_sym* sym = nullptr;  // ask indirect: the preposition
};

// ---- functions and methods ----

struct mk_func {
  mk_name name;  // the function's name, or the method's property
  std::vector<mk_name> params;
  bool varargs = false;  // "..." after the fixed parameters
  bool raw = false;      // the body is byte code written by hand (asm_body)
  std::vector<mk_sptr> body;
  std::vector<mk_asm_line> asm_body;

  // checker
  int nlocals = 0;  // locals declared in the body
};

// ---- objects and classes ----

struct mk_tpl {
  mk_pos pos;
  bool short_form = false;
  mk_name prep;  // empty: the form with a direct object only
  bool has_direct = false, has_indirect = false;
  mk_name verify_do, action_do, verify_io, action_io;
  bool direct_first = false;
};

enum class mk_ik : std::uint8_t {
  vocab,    // name = part of speech; words
  tpl,      // tpl
  share,    // share_words / keep_words: flag
  value,    // name = value (or demand)
  says,     // name says "text"
  same_as,  // name same_as other
  via,      // name via object
  method,   // method
};

struct mk_item {
  mk_ik kind = mk_ik::value;
  mk_pos pos;
  mk_name name;
  std::vector<mk_name> words;
  mk_eptr value;
  std::string text;
  mk_name target;
  mk_tpl tpl;
  bool flag = false;  // share: share_words (else keep_words); value: a demand value
  std::unique_ptr<mk_func> method;
};

struct mk_objdecl {
  bool is_class = false;
  mk_name name;
  std::vector<mk_name> supers;
  std::vector<mk_item> items;
};

// ---- declarations ----

enum class mk_dk : std::uint8_t {
  include,   // strings[0]: the file
  object,    // obj
  function,  // fn
  constant,  // name = value
  external,  // name
  slot,      // name (the slot) = target
  preinit,   // target
  format,    // strings[0] = target (a property)
  compound,  // strings: first, second, compound
  special,   // name (the kind) = strings
  charset,   // strings: identifier, name
  option,    // name; strings, nums, flag (see the parser)
};

struct mk_decl {
  mk_dk kind = mk_dk::include;
  mk_pos pos;
  mk_name name;
  mk_name target;
  mk_eptr value;
  std::vector<std::string> strings;
  std::vector<std::int64_t> nums;
  bool flag = false;
  std::unique_ptr<mk_objdecl> obj;
  std::unique_ptr<mk_func> fn;
};

struct mk_program {
  std::vector<mk_decl> decls;
};

}  // namespace lumo
