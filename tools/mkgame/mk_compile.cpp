// mk_compile: sources, includes, the file's form and writing the result.
#include "mk_compile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "mk_ast.h"
#include "mk_gen.h"
#include "mk_lex.h"
#include "mk_names.h"
#include "mk_parse.h"
#include "mk_sema.h"
#include "mk_unused.h"
#include "wr_game.h"

namespace lumo {

namespace fs = std::filesystem;

namespace {

// Limits the mutual recursion of `file` and `include`. Cycles already end at the set of seen
// files, so this stops long chains of distinct files.
constexpr int MAX_INCLUDE_DEPTH = 64;

// The reader used when the caller supplies none. Directories and other special files count as not
// found, so an include search moves on to its next candidate.
std::optional<std::string> read_disk(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

// The place just after the last character of `text` that is not a blank or a line end (line 1,
// column 1 for an empty text): where a missing declaration would be added.
mk_pos end_of(const std::string& text, std::uint32_t file) {
  mk_pos p{file, 1, 1};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  if (last == std::string::npos) return p;
  for (std::size_t i = 0; i <= last; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.col = 1;
    } else {
      ++p.col;
    }
  }
  return p;
}

// Reads the sources into one list of declarations, each include replaced by the declarations
// of the file it names. A file is read once, however often it is named. A file found through
// an include directory, and every file it includes, belongs to the library.
class loader {
 public:
  // An empty `reader` selects the disk. The options and diagnostics are held by reference and must
  // outlive the loader.
  loader(const mk_options& opt, const mk_reader& reader, mk_diags& diags)
      : opt_(opt), reader_(reader ? reader : mk_reader(read_disk)), d_(diags) {}

  void load_sources(mk_program& prog) {
    for (const std::string& s : opt_.sources) {
      std::optional<std::string> text = reader_(s);
      if (!text) {
        d_.error_here("cannot read source file '" + s + "'");
        continue;
      }
      if (files.empty()) main_end = end_of(*text, static_cast<std::uint32_t>(library.size()));
      file(s, *text, prog, 0, false);
    }
  }

  std::vector<std::string> files;
  std::vector<bool> library;  // by file index: the file belongs to the library
  mk_pos main_end;            // the end of the first source

 private:
  // The name a file is known by for reading it only once.
  static std::string identity(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(path, ec);
    // When the file system cannot resolve the path, the cleaned-up spelling has to serve, and two
    // spellings of one file may then count as different.
    if (ec) p = fs::path(path).lexically_normal();
    return p.string();
  }

  void file(const std::string& path, const std::string& text, mk_program& prog, int depth,
            bool in_library) {
    if (!seen_.insert(identity(path)).second) return;
    files.push_back(path);
    const std::uint32_t index = d_.add_file(path);
    library.push_back(in_library);
    std::vector<mk_decl> decls;
    try {
      decls = mk_parse(mk_lex(text, index));
    } catch (const mk_error& e) {
      d_.error(e.pos, e.what());
      return;
    }
    for (mk_decl& d : decls) {
      if (d.kind != mk_dk::include) {
        prog.decls.push_back(std::move(d));
        continue;
      }
      if (depth >= MAX_INCLUDE_DEPTH) {
        d_.error(d.pos, "includes nested too deeply");
        continue;
      }
      include(path, d, prog, depth, in_library);
    }
  }

  void include(const std::string& from, const mk_decl& d, mk_program& prog, int depth,
               bool from_library) {
    const std::string& name = d.strings[0];
    if (name.empty()) {
      d_.error(d.pos, "empty file name");
      return;
    }
    // Each candidate path, and whether it lies in an include directory.
    std::vector<std::pair<std::string, bool>> candidates;
    if (fs::path(name).is_absolute()) {
      candidates.emplace_back(name, false);
    } else {
      candidates.emplace_back((fs::path(from).parent_path() / name).lexically_normal().string(),
                              false);
      for (const std::string& dir : opt_.include_dirs)
        candidates.emplace_back((fs::path(dir) / name).lexically_normal().string(), true);
    }
    for (const auto& [c, in_dir] : candidates) {
      if (std::optional<std::string> text = reader_(c)) {
        file(c, *text, prog, depth + 1, from_library || in_dir);
        return;
      }
    }
    d_.error(d.pos, "cannot find included file '" + name + "'");
  }

  const mk_options& opt_;
  mk_reader reader_;
  mk_diags& d_;
  std::set<std::string> seen_;
};

// Applies the file's form: the source's options, then the command line's.
void apply_form(const mk_form& src, const mk_options& opt, wr_game& g) {
  if (const auto& v = opt.version ? opt.version : src.version) g.set_version(*v);
  if (const auto& t = opt.timestamp ? opt.timestamp : src.timestamp) g.set_timestamp(*t);
  g.set_directory(opt.directory || src.directory);

  std::optional<mk_scramble> sc = opt.scramble;
  if (!sc && src.scramble) {
    mk_scramble s;
    s.how = src.scramble_default  ? mk_scramble::mode::reader_default
            : src.scramble_random ? mk_scramble::mode::random
                                  : mk_scramble::mode::given;
    s.seed = src.seed;
    s.inc = src.inc;
    sc = s;
  }
  if (!sc) return;
  switch (sc->how) {
    case mk_scramble::mode::reader_default:
      g.set_scrambled(true, FIO_SCRAMBLE_SEED, FIO_SCRAMBLE_INC, false);
      break;
    case mk_scramble::mode::given: g.set_scrambled(true, sc->seed, sc->inc, true); break;
    case mk_scramble::mode::random: {
      std::random_device rd;
      const auto seed = static_cast<std::uint8_t>(rd());
      // An increment of 0 would use one key for every byte.
      const auto inc = static_cast<std::uint8_t>(1 + rd() % 255);
      g.set_scrambled(true, seed, inc, true);
      break;
    }
  }
}

std::string errno_text() { return std::strerror(errno); }

// Reports the slots every game needs that the program does not set, all in one message at the
// end of the main file.
void require_slots(const mk_model& model, mk_pos at, mk_diags& diags) {
  std::vector<const mk_slot*> missing;
  for (const mk_slot& s : mk_slots()) {
    if (!s.required) continue;
    const auto set = std::find_if(model.slots.begin(), model.slots.end(),
                                  [&](const mk_model::slot_set& x) { return x.slot == s.slot; });
    if (set == model.slots.end()) missing.push_back(&s);
  }
  if (missing.empty()) return;
  std::string names, decls;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    const char* sep = i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ";
    const std::string n(missing[i]->name);
    names += sep + ("'" + n + "'");
    decls += sep + ("'slot " + n + " = " +
                    (missing[i]->kind == mk_slot_kind::object ? "OBJECT" : "FUNCTION") + ";'");
  }
  diags.error(at, "the game does not set slot" + std::string(missing.size() > 1 ? "s " : " ") +
                      names + ", which every game needs: add " + decls);
}

// Names every object, class, function and property in the symbol table.
void add_symbols(const mk_model& model, wr_game& g) {
  for (const mk_sym* s : model.numbered)
    g.add_symbol(s->kind == mk_symk::function ? WR_SYM_FUNCTION : WR_SYM_OBJECT, s->num, s->name);
  std::vector<std::pair<std::uint16_t, const std::string*>> props;
  for (const auto& [name, num] : model.props) props.emplace_back(num, &name);
  std::sort(props.begin(), props.end());
  for (const auto& [num, name] : props) g.add_symbol(WR_SYM_PROPERTY, num, *name);
}

}  // namespace

std::string mk_result::messages() const {
  std::string s;
  for (const mk_diag& d : diags) s += d.text() + "\n";
  return s;
}

mk_result mk_compile(const mk_options& opt, const mk_reader& reader) {
  mk_result r;
  mk_diags diags;
  mk_program prog;
  loader load(opt, reader, diags);
  if (opt.sources.empty()) diags.error_here("no source files");
  load.load_sources(prog);
  r.files = load.files;
  mk_model model;
  if (!diags.failed() && mk_check(prog, model, diags)) {
    for (const mk_sym* s : model.numbered) r.objects.emplace(s->name, s->num);
    for (const mk_sym* s : model.externals) r.externals.emplace(s->name, s->num);
    if (opt.require_slots) require_slots(model, load.main_end, diags);
    if (opt.warn_unused) mk_warn_unused(model, load.library, diags);
    wr_game game;
    if (!diags.failed() && mk_generate(model, game, diags)) {
      try {
        r.props = model.props;
        apply_form(model.form, opt, game);
        if (opt.symbols) add_symbols(model, game);
        r.image = game.build();
      } catch (const wr_error& e) {
        diags.error_here(e.what());
      }
    }
  }
  r.diags = diags.sorted();
  r.ok = !diags.failed();
  if (!r.ok) r.image.clear();
  return r;
}

// Writes a temporary file and renames it over the target, so a reader of `path` sees the old
// content or the complete new one. Returns an empty string on success, else the message.
std::string mk_write_atomic(const std::string& path, const wr_bytes& bytes) {
  // The temporary file lies beside the target because a rename works only within one file system.
  std::string tmpl = path + ".XXXXXX";
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) return "cannot create a file beside '" + path + "': " + errno_text();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The text is taken before `close` and `unlink`, which may change `errno`.
      const std::string e = errno_text();
      close(fd);
      unlink(tmpl.c_str());
      return "cannot write '" + path + "': " + e;
    }
    // `write` may accept only part of the data; the loop goes on from there.
    done += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file private; give it the permissions a new file normally gets.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0 || close(fd) != 0) {
    const std::string e = errno_text();
    unlink(tmpl.c_str());
    return "cannot write '" + path + "': " + e;
  }
  if (std::rename(tmpl.c_str(), path.c_str()) != 0) {
    const std::string e = errno_text();
    unlink(tmpl.c_str());
    return "cannot write '" + path + "': " + e;
  }
  return {};
}

namespace {

// A make rule: "target: prerequisites", with blanks and "$" escaped as make reads them.
std::string make_rule(const std::string& target, const std::vector<std::string>& deps) {
  auto esc = [](const std::string& s) {
    std::string o;
    for (char c : s) {
      if (c == ' ' || c == '#') o += '\\';
      if (c == '$') o += '$';
      o += c;
    }
    return o;
  };
  // Absolute paths keep the rule valid whatever directory make runs in; a path that cannot be made
  // absolute stays as given.
  auto abs = [](const std::string& p) {
    std::error_code ec;
    const fs::path a = fs::absolute(p, ec);
    return ec ? p : a.lexically_normal().string();
  };
  std::string s = esc(abs(target)) + ":";
  for (const std::string& d : deps) s += " \\\n  " + esc(abs(d));
  return s + "\n";
}

}  // namespace

mk_result mk_build(const mk_options& opt) {
  mk_result r;
  if (opt.output.empty()) {
    r.diags.push_back(mk_diag{"mkgame", 0, 0, "no output file (-o game.gam)"});
    return r;
  }
  r = mk_compile(opt);
  if (!r.ok) return r;
  std::string err = mk_write_atomic(opt.output, r.image);
  // The make rule is written only after the image is in place. If it fails, the build counts as
  // failed although the new image stays on disk.
  if (err.empty() && !opt.depfile.empty()) {
    const std::string rule = make_rule(opt.output, r.files);
    err = mk_write_atomic(opt.depfile, wr_bytes(rule.begin(), rule.end()));
  }
  if (!err.empty()) {
    r.ok = false;
    r.diags.push_back(mk_diag{"mkgame", 0, 0, err});
  }
  return r;
}

}  // namespace lumo
