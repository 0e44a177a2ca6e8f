// Fuzz target: values and lists. The input is a type byte, a split byte and the rest, which
// the split divides into `a`, taken as a list block, and `b`, taken as the stored data of a
// value of the type byte's type (and as a second block). Every list operation runs on them;
// each result buffer is exactly as large as the size function said, so a writer that passes
// its size is caught, and every reported length is checked against that size.
#include <vector>

#include "errors/err.h"
#include "fuzz.h"
#include "objects/lst.h"

namespace lumo {

namespace {

// Runs `f`, ignoring a numbered error: each operation is tried whatever the one before did.
template <class F>
void attempt(F&& f) {
  try {
    f();
  } catch (const err_signal&) {
  }
}

// Walks the list's elements: each one's value, compared with the one before.
void walk(errcx& ec, bytes list) {
  bytes rest = lst_content(ec, list);
  val prev = val_nil();
  while (!rest.empty()) {
    const bytes el = rest;
    lst_skip_element(ec, rest);
    fuzz_check(rest.size() < el.size(), "an element of no bytes");
    const val v = val_from_data(ec, el[0], el.subspan(1, el.size() - rest.size() - 1));
    fuzz_check(v.blk.empty() || (v.blk.data() >= list.data() &&
                                 v.blk.data() + v.blk.size() <= list.data() + list.size()),
               "an element's block outside its list");
    val_equal(prev, v);
    attempt([&] { val_compare(ec, prev, v); });
    prev = v;
  }
}

}  // namespace

bool fuzz_lst(bytes in) {
  if (in.size() < 2) return false;
  const std::uint8_t type = in[0];
  const bytes rest = in.subspan(2);
  const std::size_t split = in[1] % (rest.size() + 1);
  const bytes a = rest.first(split);
  const bytes b = rest.subspan(split);

  errcx ec;
  err_init(ec, nullptr, nullptr);
  val v = val_nil();
  bool sound = true;
  try {
    v = val_from_data(ec, type, b);
  } catch (const err_signal&) {
    sound = false;
  }
  attempt([&] {
    fuzz_check(val_checked_length(ec, type, b) <= b.size(), "checked length past the data");
  });
  val_data_length(type, b);

  try {
    walk(ec, a);
  } catch (const err_signal&) {
    sound = false;
  }
  attempt([&] {
    const std::size_t n = lst_count(ec, a);
    for (std::int32_t idx : {0, 1, static_cast<std::int32_t>(n), static_cast<std::int32_t>(n + 1),
                             static_cast<std::int32_t>(type) - 128}) {
      attempt([&] {
        fuzz_check(lst_element_offset(ec, a, idx) < a.size(), "an element offset past the list");
      });
    }
  });
  attempt([&] {
    fuzz_check(lst_find_element(ec, a, v) <= a.size(), "a found position past the list");
  });
  attempt([&] { lst_contains_bytes(ec, a, b); });
  attempt([&] {
    std::vector<std::uint8_t> dst(lst_concat_size(ec, a, b));
    fuzz_check(lst_concat(ec, dst, a, b) <= dst.size(), "concatenation longer than its size");
  });
  attempt([&] {
    std::vector<std::uint8_t> dst(lst_append_size(ec, a, v));
    fuzz_check(lst_append(ec, dst, a, v) <= dst.size(), "append longer than its size");
  });
  attempt([&] {
    std::vector<std::uint8_t> dst(a.size());
    fuzz_check(lst_remove(ec, dst, a, v) <= dst.size(), "removal longer than the list");
  });
  attempt([&] {
    std::vector<std::uint8_t> dst(1 + val_element_size(v));
    fuzz_check(val_store_element(dst, v) <= dst.size(), "stored element longer than its size");
  });
  attempt([&] { val_compare(ec, v, v); });
  return sound;
}

}  // namespace lumo
