// The translator's rules (run_xlat_verify): every body of every game the suite builds keeps
// them, entered at its start and at every byte besides; and a translation that breaks one of
// them is told apart.
#include "vm/run_xlat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/fio_env.h"
#include "vm/run.h"
#include "vm_support.h"

namespace lumo::vmtest {
namespace {

namespace fs = std::filesystem;

// The code bodies of object `n`: the values of a record's code properties, or the whole
// object when it is not a record (a function).
std::vector<std::vector<std::uint8_t>> bodies_of(fiotest::game_env& e, mcmon n) {
  const std::vector<std::uint8_t> b = e.body(n);
  try {
    obj_check_record(e.ec, 1, b);
  } catch (const err_signal&) {
    return {b};
  }
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t off = obj_first_prop(b.data()); off < obj_free(b.data());
       off += PROP_HEADER_SIZE + prop_size(b.data() + off)) {
    const std::uint8_t* p = b.data() + off;
    if (prop_type(p) == DAT_CODE) out.emplace_back(prop_value(p), prop_value(p) + prop_size(p));
  }
  return out;
}

TEST(RunXlat, EveryBodyOfEveryGameKeepsTheRules) {
  int games = 0;
  for (const fs::directory_entry& f : fs::directory_iterator(LUMO_GAMES_DIR)) {
    if (f.path().extension() != ".gam") continue;
    SCOPED_TRACE(f.path().filename().string());
    ++games;
    fiotest::game_env e;
    e.load(f.path().string());
    std::size_t count = 0;
    for (mcmon n : e.objects()) {
      for (const auto& body : bodies_of(e, n)) {
        ++count;
        EXPECT_EQ(run_xlat_verify(*run_xlat_translate(body.data(), body.size())), "")
            << "object " << n;
        std::vector<std::uint32_t> every(body.size());
        for (std::uint32_t o = 0; o < every.size(); ++o) every[o] = o;
        EXPECT_EQ(run_xlat_verify(*run_xlat_translate(body.data(), body.size(), every)), "")
            << "object " << n << " entered at every byte";
      }
    }
    EXPECT_GT(count, 0u);
  }
  EXPECT_GT(games, 3);
}

// A loop with a joined test, a closing jump done in place, a step, a joined operation and a
// store to a named object's property: every kind of instruction the translator joins.
wr_bytes loop_body() {
  wr_asm x;
  wr_label top = x.new_label(), out = x.new_label();
  loop_head(x, top, out);
  x.op(OPC_GET_LOCAL, {1});
  x.op(OPC_PUSH_NUMBER, {2});
  x.op(OPC_ADD);
  x.op(OPC_PUSH_OBJECT, {3});
  x.assign_prop(wr_asg::store, 9);
  x.op(OPC_DISCARD);
  x.assign_local(wr_asg::inc, 1);
  x.op(OPC_DISCARD);
  x.op(OPC_JUMP, {top});
  x.bind(out);
  x.op(OPC_RETURN);
  return x.finish();
}

TEST(RunXlat, BrokenTranslationsAreToldApart) {
  const wr_bytes code = loop_body();
  const auto good = run_xlat_translate(code.data(), code.size());
  ASSERT_EQ(run_xlat_verify(*good), "");
  // The first instruction with handler `h`.
  auto find = [](run_xbody& b, std::function<bool(const run_xin&)> which) -> run_xin& {
    for (run_xin& in : b.ins)
      if (which(in)) return in;
    ADD_FAILURE() << "no such instruction";
    return b.ins[0];
  };
  auto joined_add = [](const run_xin& in) { return in.h == XOP_LK_ADD; };
  auto in_place = [](const run_xin& in) { return in.h == XOP_JLK_THEN_GREATER_EQUAL; };
  auto step = [](const run_xin& in) { return in.h == XOP_INC_JLK_THEN_GREATER_EQUAL; };
  auto test = [](const run_xin& in) { return in.h == XOP_JLK_GREATER_EQUAL; };
  struct breakage {
    const char* what;
    std::function<void(run_xbody&)> change;
  };
  const breakage cases[] = {
      {"a successor not where the bytes end", [&](run_xbody& b) { ++find(b, joined_add).next; }},
      {"a part out of place", [&](run_xbody& b) { find(b, joined_add).part[1] += 1; }},
      {"a part outside the body", [&](run_xbody& b) { find(b, joined_add).part[2] = b.len; }},
      {"a jump led elsewhere", [&](run_xbody& b) { find(b, test).c = 0; }},
      {"an in-place test with the jump's offset for its parts",
       [&](run_xbody& b) { find(b, in_place).part[2] = find(b, in_place).at; }},
      {"an in-place test that is no copy of its test",
       [&](run_xbody& b) { find(b, in_place).b = 6; }},
      {"a step not followed by its jump", [&](run_xbody& b) { find(b, step).next += 1; }},
      {"an instruction that is not what its bytes decode to",
       [&](run_xbody& b) { find(b, joined_add).h = XOP_LK_SUBTRACT; }},
      {"no failing end", [&](run_xbody& b) { b.ins[0].at = 0; }},
      {"an index naming another instruction", [&](run_xbody& b) { b.index[0] = 0; }},
  };
  for (const breakage& c : cases) {
    SCOPED_TRACE(c.what);
    run_xbody broken = *good;
    c.change(broken);
    EXPECT_NE(run_xlat_verify(broken), "");
  }
}

}  // namespace
}  // namespace lumo::vmtest
