// mk_unused: finding properties that are set but never used, and the name likely meant.
#include "mk_unused.h"

#include <algorithm>
#include <set>

#include "mk_names.h"

namespace lumo {

namespace {

// The names a game may set without a warning: those something uses, the fixed ones, and
// those the library sets (it offers them to games, whether or not it reads them itself).
std::set<std::string> known_names(const mk_model& m, const std::vector<bool>& library) {
  std::set<std::string> known = m.read_props;
  for (const mk_fixed_prop& f : mk_fixed_props()) known.emplace(f.name);
  for (const mk_name& n : m.set_props)
    if (n.pos.file < library.size() && library[n.pos.file]) known.insert(n.text);
  return known;
}

// The known name nearest to `name`, or empty when none is close enough to be a slip of the
// keyboard: at most two edits, and at most one for every three characters of the name. Ties
// go to the first name in alphabetical order.
std::string nearest(const std::set<std::string>& known, const std::string& name) {
  const std::size_t limit = std::min<std::size_t>(2, name.size() / 3);
  std::string best;
  std::size_t best_d = limit + 1;
  auto consider = [&](const std::string& cand) {
    const std::size_t d = mk_edit_distance(name, cand);
    if (d > 0 && d < best_d) {
      best = cand;
      best_d = d;
    }
  };
  for (const std::string& k : known) consider(k);
  return best;
}

}  // namespace

std::size_t mk_edit_distance(std::string_view a, std::string_view b) {
  // Three rows of the table of distances between prefixes: two back are needed for swaps.
  std::vector<std::size_t> back2(b.size() + 1), back(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) back[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({back[j] + 1, row[j - 1] + 1, back[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], back2[j - 2] + 1);
    }
    std::swap(back2, back);
    std::swap(back, row);
  }
  return back[b.size()];
}

void mk_warn_unused(const mk_model& model, const std::vector<bool>& library, mk_diags& diags) {
  const std::set<std::string> known = known_names(model, library);
  std::set<std::string> warned;
  for (const mk_name& n : model.set_props) {
    if (known.count(n.text) || !warned.insert(n.text).second) continue;
    std::string msg = "property '" + n.text + "' is never used";
    const std::string meant = nearest(known, n.text);
    if (!meant.empty()) msg += "; did you mean '" + meant + "'?";
    diags.warning(n.pos, msg);
  }
}

}  // namespace lumo
