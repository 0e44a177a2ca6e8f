// dump_val: checked views on file bytes, text helpers, and values printed as one line.
#include <cstdarg>
#include <cstdio>

#include "dump_int.h"
#include "objects/lst.h"
#include "vocab/voccx.h"

namespace lumo::dmp {

namespace {

// Lists nested deeper than this are printed as "[...]": the outer lengths have been checked,
// and a deeper walk would only risk the stack on a hostile file.
constexpr int MAX_LIST_DEPTH = 100;

}  // namespace

// `off` counts from the start of the file, so code holding a view adds the view's `at` before
// calling. The checked readers rely on this never returning: the statement after a failed test
// assumes the test passed.
void fail(std::size_t off, std::string what) { throw dump_fail{off, std::move(what)}; }

// Formats into a stack buffer first and goes to the heap only for long results. vsnprintf returns
// the full length without the terminator, so 255 characters still fit in `small`, while 256 need
// the second pass.
std::string fmt(const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, f, ap);
  va_end(ap);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small)
    return std::string(small, static_cast<std::size_t>(n));
  // One byte more than the text, because vsnprintf also writes a terminator; the resize below
  // drops it again.
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  // The first vsnprintf used up `ap`, so the arguments have to be started anew for the second
  // pass.
  va_start(ap, f);
  std::vsnprintf(s.data(), s.size(), f, ap);
  va_end(ap);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

// ---- views ----

void view::short_read(std::size_t off, std::size_t n, const char* what) const {
  // `off` may itself lie past the end, where the unsigned subtraction would wrap to a huge count;
  // 0 is reported instead.
  const std::size_t left = off <= size() ? size() - off : 0;
  // The place reported is where the read starts, not where the bytes run out. In a 3-byte view
  // with `at` 100, u32(1) fails at 101 with "4 bytes needed, 2 left".
  fail(at + off, fmt("%s: %zu byte%s needed, %zu left", what, n, n == 1 ? "" : "s", left));
}

std::uint8_t view::u8(std::size_t off, const char* what) const {
  std::uint8_t v = 0;
  if (!try_rd_u8(b, off, v)) short_read(off, 1, what);
  return v;
}

std::uint16_t view::u16(std::size_t off, const char* what) const {
  std::uint16_t v = 0;
  if (!try_rd_u16(b, off, v)) short_read(off, 2, what);
  return v;
}

std::uint32_t view::u32(std::size_t off, const char* what) const {
  std::uint32_t v = 0;
  if (!try_rd_u32(b, off, v)) short_read(off, 4, what);
  return v;
}

// Adding `off` to `at` keeps nested views tied to the file: sub(4, ...) of a view at 100 starts at
// 104, and a defect found inside it is reported from there.
view view::sub(std::size_t off, std::size_t n, const char* what) const {
  if (!bytes_fit(b.size(), off, n)) short_read(off, n, what);
  return view{b.subspan(off, n), at + off};
}

view view::from(std::size_t off) const {
  // An offset past the end gives an empty view placed at the end, not a failure. The caller's next
  // checked read or length test then reports what is absent.
  if (off > b.size()) off = b.size();
  return view{b.subspan(off), at + off};
}

// ---- text ----

std::string quote(bytes text) {
  std::string s = "\"";
  // Taking the bytes as unsigned keeps values from 0x80 up out of the printable range and limits
  // them to two hex digits. A line feed comes out as \x0a.
  for (std::uint8_t c : text) {
    if (c == '\\' || c == '"') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      s += static_cast<char>(c);
    } else {
      s += fmt("\\x%02x", c);
    }
  }
  return s + "\"";
}

std::string hex(bytes b) {
  std::string s;
  for (std::size_t i = 0; i < b.size(); ++i) s += fmt(i ? " %02x" : "%02x", b[i]);
  return s;
}

void hex_lines(std::string& out, bytes b, std::size_t base, const char* indent) {
  constexpr std::size_t PER_LINE = 16;
  for (std::size_t i = 0; i < b.size(); i += PER_LINE) {
    const std::size_t n = std::min(PER_LINE, b.size() - i);
    out += fmt("%s%04zx  %s\n", indent, base + i, hex(b.subspan(i, n)).c_str());
  }
}

// ---- names ----

ctx::ctx(const dump_options& o) : opt(o) { err_init(ec, nullptr, nullptr); }

namespace {

// " (name)" for a number the map names, else nothing.
std::string named(const std::map<std::uint16_t, std::string>& names, std::uint16_t num) {
  const auto it = names.find(num);
  return it == names.end() ? std::string() : " (" + it->second + ")";
}

}  // namespace

std::string ctx::prop(std::uint16_t p) const {
  std::string s = fmt("prop %u", p) + named(prop_names, p);
  // The symbol table wins; the options' lookup is asked only for numbers the table does not name,
  // and it may answer null.
  if (opt.prop_name && !prop_names.count(p))
    if (const char* n = opt.prop_name(p)) s += fmt(" (%s)", n);
  return s;
}

std::string ctx::obj_label(std::uint16_t o) const { return named(obj_names, o); }

std::string ctx::obj(std::uint16_t o) const {
  return o == 0xFFFF ? std::string("obj none") : fmt("obj %u", o) + obj_label(o);
}

// Functions are looked up in `obj_names` too, since that map holds both kinds by number. Unlike
// obj(), 0xFFFF has no special meaning here.
std::string ctx::fn(std::uint16_t f) const { return fmt("fn %u", f) + obj_label(f); }

std::string ctx::external(std::uint16_t x) const {
  std::string s = fmt("external %u", x);
  // The number comes from the file and may exceed the table, so it is checked before indexing. The
  // name is quoted so that unprintable bytes show as escapes.
  if (x < externals.size() && !externals[x].empty())
    (s += ' ') +=
        quote({reinterpret_cast<const std::uint8_t*>(externals[x].data()), externals[x].size()});
  return s;
}

std::string type_name(std::uint8_t type) {
  switch (type) {
    case DAT_NUMBER: return "number";
    case DAT_OBJECT: return "object";
    case DAT_STRING: return "string";
    case DAT_FRAME: return "frame marker";
    case DAT_NIL: return "nil";
    case DAT_CODE: return "code";
    case DAT_LIST: return "list";
    case DAT_TRUE: return "true";
    case DAT_DSTRING: return "dstring";
    case DAT_FNPTR: return "fnptr";
    case DAT_TPL: return "template";
    case DAT_PROPPTR: return "propptr";
    case DAT_DEMAND: return "demand";
    case DAT_SYNONYM: return "synonym";
    case DAT_REDIRECT: return "redirect";
    case DAT_TPL2: return "template2";
    default: return fmt("type %u", type);
  }
}

// ---- values ----

namespace {

// The types whose data opens with a 2-byte length field. The field counts itself, so 2 is its
// lowest valid value and means empty contents.
bool is_block(std::uint8_t type) {
  return type == DAT_STRING || type == DAT_LIST || type == DAT_DSTRING;
}

// Why the encoded length of a value of `type` does not fit `data`.
[[noreturn]] void length_defect(std::uint8_t type, const view& data) {
  // Called once a length is known not to fit; the tests only find out why. Their order matters:
  // each rules out one cause, and the length field or count byte is read only after its presence
  // is established.
  const std::string name = type_name(type);
  if (is_block(type)) {
    if (data.size() < 2)
      fail(data.at, fmt("%s: its 2-byte length field is cut off (%zu byte%s left)", name.c_str(),
                        data.size(), data.size() == 1 ? "" : "s"));
    const std::uint16_t n = ld_u16(data.b.data());
    if (n < 2) fail(data.at, fmt("%s: length field %u is below 2", name.c_str(), n));
    fail(data.at, fmt("%s: length field %u runs past the %zu bytes available", name.c_str(), n,
                      data.size()));
  }
  if (type == DAT_TPL || type == DAT_TPL2) {
    if (data.size() < 1) fail(data.at, name + ": its count byte is cut off");
    const std::size_t rec = type == DAT_TPL ? TPL_RECORD_SIZE : TPL2_RECORD_SIZE;
    fail(data.at, fmt("%s: %u entries need %zu bytes, %zu available", name.c_str(), data.b[0],
                      1 + rec * data.b[0], data.size()));
  }
  fail(data.at, fmt("%s: %zu bytes needed, %zu available", name.c_str(),
                    val_data_length(type, data.b), data.size()));
}

std::string template_str(ctx& c, std::uint8_t type, view data) {
  const bool longf = type == DAT_TPL2;
  const std::size_t rec = longf ? TPL2_RECORD_SIZE : TPL_RECORD_SIZE;
  const std::uint8_t count = data.u8(0, "template count");
  std::string s = fmt("%s %u entr%s", longf ? "template long" : "template short", count,
                      count == 1 ? "y" : "ies");
  for (std::size_t i = 0; i < count; ++i) {
    // Entries follow the count byte without gaps, so entry 2 starts at 1 + 2 * rec. The whole
    // record is checked here, which is why the field reads below pass empty labels.
    const view e = data.sub(1 + rec * i, rec, "template entry");
    s += fmt(" {prep %s: verify-io %s, action-io %s, verify-do %s, action-do %s",
             c.obj(e.u16(TPL_PREP, "")).c_str(), c.prop(e.u16(TPL_VERIFY_IOBJ, "")).c_str(),
             c.prop(e.u16(TPL_ACTION_IOBJ, "")).c_str(), c.prop(e.u16(TPL_VERIFY_DOBJ, "")).c_str(),
             c.prop(e.u16(TPL_ACTION_DOBJ, "")).c_str());
    if (longf) {
      const std::uint8_t f = e.u8(TPL_FLAGS, "");
      s += fmt(", flags 0x%02x%s", f, (f & TPL_DOBJ_FIRST) ? " dobj-first" : "");
    }
    s += "}";
  }
  return s;
}

std::string list_str(ctx& c, view blk, int depth);

// One value whose encoded length has been checked to be `data.size()` (or, for the kinds
// without a length, whatever `data` holds).
std::string checked_value_str(ctx& c, std::uint8_t type, view data, int depth) {
  // Relies on the caller's length check: the string cases skip the 2-byte length field without
  // testing for it. `depth` matters only to lists, which call back into this function for their
  // elements.
  switch (type) {
    case DAT_NUMBER: return fmt("%d", data.i32(0, "number"));
    case DAT_OBJECT: return c.obj(data.u16(0, "object"));
    case DAT_STRING: return quote(data.b.subspan(2));
    case DAT_DSTRING: return "dstring " + quote(data.b.subspan(2));
    case DAT_NIL: return "nil";
    case DAT_TRUE: return "true";
    case DAT_LIST: return list_str(c, data, depth);
    case DAT_FNPTR: return "fnptr " + c.fn(data.u16(0, "function pointer"));
    case DAT_PROPPTR: return "propptr " + c.prop(data.u16(0, "property pointer"));
    case DAT_SYNONYM: return "synonym " + c.prop(data.u16(0, "synonym"));
    case DAT_REDIRECT: return "redirect " + c.obj(data.u16(0, "redirect"));
    case DAT_DEMAND: return "demand";
    case DAT_TPL:
    case DAT_TPL2: return template_str(c, type, data);
    case DAT_CODE: return fmt("code %zu bytes", data.size());
    default:
      return data.size() ? fmt("%s (unknown) %zu bytes: %s", type_name(type).c_str(), data.size(),
                               hex(data.b).c_str())
                         : type_name(type) + (type == DAT_FRAME ? "" : " (unknown)");
  }
}

std::string list_str(ctx& c, view blk, int depth) {
  // The outermost list has depth 0, so 100 levels are printed and the next one is cut short.
  if (depth >= MAX_LIST_DEPTH) return "[...]";
  std::string s = "[";
  // Elements start after the length field, each a type byte followed by its data. A list holding
  // one 4-byte number is 2 + 1 + 4 = 7 bytes, and `off` goes from 2 to 7.
  std::size_t off = 2;
  while (off < blk.size()) {
    const std::uint8_t type = blk.b[off];
    const view rest = blk.from(off + 1);
    // Elements step by the standard data length, as the run-time steps through a list.
    const std::size_t len = val_data_length(type, rest.b);
    // Tested before sub() so that the message names the precise cause instead of a plain short
    // read.
    if (len == VAL_BAD_LENGTH || len > rest.size()) length_defect(type, rest);
    if (off > 2) s += ", ";
    s += checked_value_str(c, type, rest.sub(0, len, "list element"), depth + 1);
    // The type byte alone moves `off` forward, so the loop ends even when elements carry no data.
    off += 1 + len;
  }
  return s + "]";
}

}  // namespace

std::string value_str(ctx& c, std::uint8_t type, view data, std::size_t& len, bool in_list) {
  // These types have no data by definition. They must bypass the branch below, which in a property
  // would claim all of `data` for them.
  const bool no_data = type == DAT_NIL || type == DAT_TRUE || type == DAT_DEMAND;
  if (!no_data && val_data_length(type, data.b) == 0) {
    // Code, and types without a known encoding: in a property the entry's size is the
    // length; in a list they take no data, as the run-time steps over them.
    len = in_list ? 0 : data.size();
    return checked_value_str(c, type, data.sub(0, len, "value"), 0);
  }
  // `len` is set before it is checked, so it means something only when this function returns
  // normally. Bytes beyond it are not an error; the caller uses `len` to find what follows.
  len = val_data_length(type, data.b);
  if (len == VAL_BAD_LENGTH || len > data.size()) length_defect(type, data);
  return checked_value_str(c, type, data.sub(0, len, "value"), 0);
}

}  // namespace lumo::dmp
