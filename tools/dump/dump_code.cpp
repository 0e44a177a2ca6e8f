// dump_code: the disassembler. Operand shapes come from the opcode table; compound
// assignments are decoded from the bits of their code. Switch tables found through `switch`
// are stepped over by the linear walk and listed under their instruction.
#include <map>
#include <optional>

#include "dump_int.h"
#include "objects/lst.h"
#include "vm/opc.h"
#include "vm/opc_read.h"

namespace lumo::dmp {

namespace {

// The linear walk is repeated while it finds switch tables it did not know yet (a table found
// late changes where the later instructions start); a few rounds settle any real code.
constexpr int MAX_PASSES = 8;

// Instruction bytes shown in the listing before they are cut to "..".
constexpr std::size_t SHOWN_BYTES = 6;

// A line of the listing with, possibly, a jump target to be annotated.
struct line {
  std::string text;
  std::optional<long> target;  // offset from the body's start
};

struct insn {
  std::size_t off = 0, size = 0;
  line main;
  std::vector<line> sub;             // switch cases
  std::optional<std::size_t> table;  // a well-formed switch table at this offset
  std::size_t table_size = 0;
  bool table_marker = false;  // this "instruction" is a switch table stepped over
  bool stop = false;          // invalid code: the rest of the body is shown as bytes
};

std::string target_str(long t) { return t < 0 ? fmt("-> -0x%04lx", -t) : fmt("-> 0x%04lx", t); }

// A counted block at `off`, checked to have a length field of 2 or more that fits the body.
view block_at(const view& code, std::size_t off, const char* what) {
  const std::uint16_t n = code.u16(off, what);
  if (n < 2) fail(code.at + off, fmt("%s: length field %u is below 2", what, n));
  return code.sub(off, n, what);
}

const char* asg_op_name(std::uint8_t op) {
  switch (op) {
    case OPC_ASG_STORE: return "store";
    case OPC_ASG_ADD: return "add";
    case OPC_ASG_SUB: return "sub";
    case OPC_ASG_MUL: return "mul";
    case OPC_ASG_DIV: return "div";
    case OPC_ASG_INC: return "inc";
    case OPC_ASG_DEC: return "dec";
    default: return nullptr;
  }
}

const char* asg_ext_name(std::uint8_t x) {
  switch (x) {
    case OPC_ASGX_MOD: return "mod";
    case OPC_ASGX_AND: return "and";
    case OPC_ASGX_OR: return "or";
    case OPC_ASGX_XOR: return "xor";
    case OPC_ASGX_SHL: return "shl";
    case OPC_ASGX_SHR: return "shr";
    default: return nullptr;
  }
}

const char* asg_dest_name(std::uint8_t d) {
  switch (d) {
    case OPC_ASG_LOCAL: return "local";
    case OPC_ASG_PROP: return "prop";
    case OPC_ASG_LIST: return "list";
    default: return "prop_ptr";
  }
}

std::string local_str(std::int16_t i) {
  return i < 0 ? fmt("arg %d", -static_cast<int>(i)) : fmt("local %d", i);
}

class decoder {
 public:
  decoder(ctx& c, view code) : c_(c), code_(code) {}

  // The instruction at `off`. A damaged or invalid instruction comes back with `stop` set.
  insn at(std::size_t off) {
    insn in;
    in.off = off;
    const std::uint8_t op = code_.b[off];
    std::size_t pos = off + 1;
    std::string name;
    try {
      if (const opc_info* r = opc_find(op)) {
        name = std::string(r->name);
        std::string ops;
        for (std::size_t k = 0; k < r->nops(); ++k) {
          if (k) ops += ", ";
          ops += operand(in, r->ops[k], pos);
        }
        in.main.text = ops.empty() ? name : name + " " + ops;
      } else if (opc_is_assign(op)) {
        in.main.text = assignment(op, pos, name);
      } else {
        in.main.text = fmt("invalid opcode 0x%02x", op);
        in.stop = true;
      }
    } catch (const dump_fail& f) {
      in.main =
          line{fmt("%s -- damaged at file offset 0x%08zx: %s", name.c_str(), f.off, f.what.c_str()),
               std::nullopt};
      in.sub.clear();
      in.table.reset();
      in.stop = true;
    }
    in.size = in.stop ? 1 : pos - off;
    return in;
  }

  // The switch table at `off`: its case lines and its size. Fails on a damaged table, with
  // the read that fails where the table reader stopped.
  std::size_t table(std::size_t off, std::vector<line>& cases) {
    opc_switch_reader t(code_.b.data(), code_.size(), off);
    std::size_t i = 0;
    for (opc_switch_entry e; t.next(e); ++i) {
      const long target = e.target();
      if (e.kind == OPC_CASE_DEFAULT) {
        cases.push_back(line{"default " + target_str(target), target});
        return t.where() - off;
      }
      std::string v;
      switch (e.kind) {
        case OPC_CASE_NUMBER: v = fmt("%d", code_.i32(e.value, "switch case number")); break;
        case OPC_CASE_OBJECT: v = c_.obj(code_.u16(e.value, "switch case object")); break;
        case OPC_CASE_FUNCTION: v = "fnptr " + c_.fn(code_.u16(e.value, "switch case")); break;
        case OPC_CASE_PROPERTY: v = "propptr " + c_.prop(code_.u16(e.value, "switch case")); break;
        case OPC_CASE_STRING:
        case OPC_CASE_LIST: {
          std::size_t len = 0;
          v = value_str(c_, e.kind == OPC_CASE_STRING ? DAT_STRING : DAT_LIST,
                        code_.sub(e.value, e.value_size, "switch case"), len, false);
          break;
        }
        case OPC_CASE_NIL: v = "nil"; break;
        case OPC_CASE_TRUE: v = "true"; break;
        default: v = "self"; break;
      }
      cases.push_back(line{"case " + v + " " + target_str(target), target});
    }
    const std::size_t pos = t.where();
    switch (t.fault()) {
      case opc_switch_fault::count: code_.u16(pos, "switch case count"); break;
      case opc_switch_fault::kind: code_.u8(pos, "switch case kind"); break;
      case opc_switch_fault::unknown_kind:
        fail(code_.at + pos, fmt("switch case %zu: unknown case kind %u", i + 1,
                                 code_.u8(pos, "switch case kind")));
      case opc_switch_fault::constant: {
        const std::uint8_t kind = code_.u8(pos - 1, "switch case kind");
        if (kind == OPC_CASE_STRING || kind == OPC_CASE_LIST)
          block_at(code_, pos, kind == OPC_CASE_STRING ? "switch case string" : "switch case list");
        code_.sub(pos, kind == OPC_CASE_NUMBER ? 4 : 2,
                  kind == OPC_CASE_NUMBER   ? "switch case number"
                  : kind == OPC_CASE_OBJECT ? "switch case object"
                                            : "switch case");
        break;
      }
      case opc_switch_fault::jump: code_.i16(pos, "switch case offset"); break;
      case opc_switch_fault::default_jump: code_.i16(pos, "switch default offset"); break;
      case opc_switch_fault::none: break;
    }
    fail(code_.at + pos, "switch table cannot be read");
  }

 private:
  // What the listing calls the field of an operand of `kind` that could not be read: the
  // operand itself or its length field (`body` false), or the counted bytes (`body` true).
  static const char* field_name(opk kind, bool body) {
    switch (kind) {
      case opk::jump: return "jump offset";
      case opk::swtab: return "switch table offset";
      case opk::str: return "inline string";
      case opk::list: return "inline list";
      case opk::block: return "skipped block";
      case opk::line: return body ? "line marker" : "line marker length";
      default: return "operand";
    }
  }

  // The operand of `kind` at `pos`; fails with what could not be read.
  opc_operand read(opk kind, std::size_t pos) const {
    const opc_operand r = opc_read_operand(code_.b.data(), code_.size(), pos, kind);
    switch (r.fault) {
      case opc_operand_fault::none: break;
      case opc_operand_fault::field: code_.short_read(pos, r.size, field_name(kind, false));
      case opc_operand_fault::body: code_.short_read(pos, r.size, field_name(kind, true));
      case opc_operand_fault::length:
        if (kind == opk::line)
          fail(code_.at + pos, "line marker: length field 0 does not count itself");
        fail(code_.at + pos,
             fmt("%s: length field %d is below 2", field_name(kind, true), r.value));
    }
    return r;
  }

  // The bytes of the counted block or line `r`, which the reader found inside the body.
  view bytes_of(const opc_operand& r) const {
    return view{code_.b.subspan(r.field, r.size), code_.at + r.field};
  }

  std::string operand(insn& in, opk kind, std::size_t& pos) {
    const opc_operand r = read(kind, pos);
    pos += r.size;
    const auto u16 = static_cast<std::uint16_t>(r.value);
    switch (kind) {
      case opk::argc: return fmt("argc %d", r.value);
      case opk::check:
        return (r.value & OPC_ARGC_AT_LEAST) ? fmt("at least %d", r.value - OPC_ARGC_AT_LEAST)
                                             : fmt("exactly %d", r.value);
      case opk::num: return fmt("%d", r.value);
      case opk::obj: return c_.obj(u16);
      case opk::prop: return c_.prop(u16);
      case opk::func: return c_.fn(u16);
      case opk::bif: return fmt("builtin %d", r.value);
      case opk::xfn: return c_.external(u16);
      case opk::count:
      case opk::word: return fmt("%d", r.value);
      case opk::local: return local_str(static_cast<std::int16_t>(r.value));
      case opk::jump: in.main.target = r.target; return target_str(r.target);
      case opk::swtab: {
        const long t = r.target;
        if (t < 0 || static_cast<std::size_t>(t) >= code_.size()) {
          in.sub.push_back(line{"table outside the body", std::nullopt});
        } else {
          try {
            in.table_size = table(static_cast<std::size_t>(t), in.sub);
            in.table = static_cast<std::size_t>(t);
          } catch (const dump_fail& f) {
            in.sub.push_back(
                line{fmt("table damaged at file offset 0x%08zx: %s", f.off, f.what.c_str()),
                     std::nullopt});
          }
        }
        return "table " + target_str(t);
      }
      case opk::str: return quote(bytes_of(r).b.subspan(2));
      case opk::list: {
        const view b = bytes_of(r);
        std::size_t len = 0;
        try {
          return value_str(c_, DAT_LIST, b, len, false);
        } catch (const dump_fail& f) {
          // The block itself fits: show its bytes and go on after it.
          return fmt("list damaged at file offset 0x%08zx (%s): %s", f.off, f.what.c_str(),
                     hex(b.b).c_str());
        }
      }
      case opk::block: {
        const view b = bytes_of(r);
        return fmt("%zu bytes%s%s", b.size() - 2, b.size() > 2 ? ": " : "",
                   hex(b.b.subspan(2)).c_str());
      }
      case opk::line: {
        const view b = bytes_of(r);
        return fmt("%zu bytes%s%s", b.size() - 1, b.size() > 1 ? ": " : "",
                   hex(b.b.subspan(1)).c_str());
      }
      case opk::none: break;
    }
    return {};
  }

  // A compound assignment: destination and operation from the code's bits, then the extended
  // byte and the destination's operand.
  std::string assignment(std::uint8_t op, std::size_t& pos, std::string& name) {
    const char* dest = asg_dest_name(opc_asg_dest(op));
    const char* oper = asg_op_name(opc_asg_op(op));
    if (opc_asg_has_ext(op)) {
      const std::uint8_t x = code_.u8(pos++, "extended operation");
      oper = asg_ext_name(x);
      if (!oper) {
        name = fmt("assign_%s", dest);
        fail(code_.at + pos - 1, fmt("invalid extended operation %u", x));
      }
    }
    name = std::string("assign_") + dest + (opc_asg_op(op) == OPC_ASG_STORE ? "" : "_") +
           (opc_asg_op(op) == OPC_ASG_STORE ? "" : oper);
    std::string s = name;
    insn dummy;
    if (opc_asg_operand(op) != opk::none) (s += ' ') += operand(dummy, opc_asg_operand(op), pos);
    if (op & OPC_ASG_RESULT_NEW)
      s += ", result new";
    else if (opc_asg_op(op) != OPC_ASG_STORE)
      s += ", result old";
    return s;
  }

  ctx& c_;
  view code_;
};

std::string bytes_col(bytes b) {
  std::string s = b.size() > SHOWN_BYTES ? hex(b.first(SHOWN_BYTES - 1)) + " .." : hex(b);
  s.resize(3 * SHOWN_BYTES, ' ');
  return s;
}

// Where a jump lands, when that is not the start of an instruction.
const char* target_note(long t, std::size_t size, const std::map<std::size_t, bool>& starts) {
  if (t < 0 || static_cast<std::size_t>(t) > size) return " (outside the body)";
  if (static_cast<std::size_t>(t) == size) return " (end of the body)";
  if (!starts.count(static_cast<std::size_t>(t))) return " (inside an instruction)";
  return "";
}

}  // namespace

void disassemble(std::string& out, ctx& c, view code, const char* indent) {
  decoder d(c, code);
  std::map<std::size_t, std::pair<std::size_t, std::size_t>> tables;  // start: size, switch
  std::vector<insn> list;
  for (int pass = 0; pass < MAX_PASSES; ++pass) {
    list.clear();
    bool found_new = false;
    std::size_t pos = 0;
    while (pos < code.size()) {
      if (const auto t = tables.find(pos); t != tables.end()) {
        insn m;
        m.off = pos;
        m.size = t->second.first;
        m.table_marker = true;
        m.main.text =
            fmt("(case table of the switch at 0x%04zx, %zu bytes)", t->second.second, m.size);
        list.push_back(m);
        pos += m.size;
        continue;
      }
      insn in = d.at(pos);
      if (in.table && !tables.count(*in.table)) {
        tables[*in.table] = {in.table_size, in.off};
        found_new = true;
      }
      list.push_back(in);
      if (in.stop) break;
      pos += in.size;
    }
    if (!found_new) break;
  }

  std::map<std::size_t, bool> starts;
  for (const insn& in : list) starts[in.off] = true;
  const std::string sub_indent = std::string(indent) + std::string(6 + 3 * SHOWN_BYTES, ' ');
  for (const insn& in : list) {
    const bytes b = in.table_marker ? bytes{} : code.b.subspan(in.off, in.size);
    std::string text = in.main.text;
    if (in.main.target) text += target_note(*in.main.target, code.size(), starts);
    out += fmt("%s%04zx  %s%s\n", indent, in.off, bytes_col(b).c_str(), text.c_str());
    for (const line& l : in.sub) {
      std::string t = l.text;
      if (l.target) t += target_note(*l.target, code.size(), starts);
      out += sub_indent + "  " + t + "\n";
    }
    if (in.stop && in.off + 1 < code.size()) {
      out += fmt("%s      rest of the body, %zu bytes:\n", indent, code.size() - in.off - 1);
      hex_lines(out, code.b.subspan(in.off + 1), in.off + 1,
                (std::string(indent) + "      ").c_str());
    }
  }
}

}  // namespace lumo::dmp
