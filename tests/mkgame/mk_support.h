// Helpers for the game builder's tests: compiling sources held in memory, and reading the
// compiled game back through the run-time's game reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "files/fio_env.h"
#include "files/fio_format.h"
#include "files/fio_support.h"
#include "mk_compile.h"
#include "objects/obj.h"
#include "support/shell_files.h"
#include "wr_asm.h"
#include "wr_val.h"

namespace lumo::mktest {

inline constexpr const char* STAMP = "Mon Jan  1 00:00:00 2024";

// Compiles `text` as the file "main.lum" with the options as given (a whole game); `more`
// holds further files that it may include, by the paths the builder will try ("main.lum"
// lives in the current directory).
inline mk_result compile_game(std::string_view text,
                              const std::map<std::string, std::string>& more = {},
                              mk_options opt = {}) {
  std::map<std::string, std::string> files = more;
  files["main.lum"] = std::string(text);
  if (opt.sources.empty()) opt.sources = {"main.lum"};
  if (!opt.timestamp) opt.timestamp = STAMP;
  return mk_compile(opt, [files](const std::string& path) -> std::optional<std::string> {
    const auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  });
}

// The same for a part of a game, as most tests compile: the slots every game needs are not
// required, and properties that nothing uses are not reported.
inline mk_result compile(std::string_view text, const std::map<std::string, std::string>& more = {},
                         mk_options opt = {}) {
  opt.require_slots = false;
  opt.warn_unused = false;
  return compile_game(text, more, std::move(opt));
}

// The body of function `num` in a game image that is neither scrambled nor in the directory
// form, from its record in "OBJ".
inline wr_bytes function_body(const wr_bytes& f, std::uint16_t num) {
  const fiotest::res_at obj = fiotest::find_res(f, FIO_RES_OBJ);
  for (std::size_t r = obj.payload; r + FIO_OBJREC_HEAD <= obj.next;) {
    const std::uint8_t type = f[r];
    if (type != FIO_OBJ_FUNCTION && type != FIO_OBJ_OBJECT) break;
    const std::uint16_t size = ld_u16(f.data() + r + FIO_OBJREC_SIZE_OFS);
    const auto body = f.begin() + static_cast<std::ptrdiff_t>(r + FIO_OBJREC_HEAD);
    if (type == FIO_OBJ_FUNCTION && ld_u16(f.data() + r + FIO_REC_NUM_OFS) == num)
      return wr_bytes(body, body + size);
    r += FIO_OBJREC_HEAD + size;
  }
  ADD_FAILURE() << "no function " << num << " in the game file";
  return {};
}

// A compiled game, read back with the game reader into a fresh cache and parser context.
class game {
 public:
  explicit game(mk_result r) : r_(std::move(r)) {
    const std::string path = dir_.file("game.gam");
    test::write_file(
        path, std::string_view(reinterpret_cast<const char*>(r_.image.data()), r_.image.size()));
    env.load(path);
  }

  const mk_result& result() const { return r_; }
  mcmon obj(const std::string& name) const { return r_.objects.at(name); }
  std::uint16_t prop(const std::string& name) const { return r_.props.at(name); }

  // An object's own property: its type (0 when the object has none) and its data.
  struct value {
    std::uint8_t type = 0;
    wr_bytes data;
  };
  value own(const std::string& o, const std::string& p) { return own(obj(o), prop(p)); }
  value own(mcmon o, std::uint16_t p) {
    value v;
    const std::size_t ofs = obj_find_own_prop(*env.cl, o, p, &v.type);
    if (ofs == 0) return value{};
    const std::vector<std::uint8_t> body = env.body(o);
    const std::uint8_t* e = body.data() + ofs;
    v.data.assign(prop_value(e), prop_value(e) + prop_size(e));
    return v;
  }
  // The byte code of a function, as the game file stores it (the cache rounds its copy up).
  wr_bytes code(const std::string& fn) const { return function_body(r_.image, obj(fn)); }

  fiotest::game_env env;

 private:
  test::temp_dir dir_;
  mk_result r_;
};

// Compiles and loads; a compilation that fails is reported and gives null.
inline std::unique_ptr<game> load(std::string_view text, mk_options opt = {},
                                  const std::map<std::string, std::string>& more = {}) {
  mk_result r = compile(text, more, std::move(opt));
  if (!r.ok) {
    ADD_FAILURE() << "compilation failed:\n" << r.messages();
    return nullptr;
  }
  return std::make_unique<game>(std::move(r));
}

// Bytes as hex, for readable failures.
inline std::string hex(const wr_bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) s += ' ';
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}

}  // namespace lumo::mktest
