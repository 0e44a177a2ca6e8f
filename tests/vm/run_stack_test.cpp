// The value stack and the heap: typed pops and their errors, overflow and underflow, strings
// pushed as typed, compaction with its roots, and running out of heap.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "vm/run.h"
#include "vm/run_heap.h"
#include "vm_support.h"

namespace lumo::vmtest {
namespace {

bytes text(const char* s) {
  return bytes(reinterpret_cast<const std::uint8_t*>(s), std::strlen(s));
}
std::string content(runcx& r, const run_val& e) {
  bytes b = run_block(r, e);
  return std::string(b.begin() + 2, b.end());
}

TEST(RunStack, PopsCheckTypesAndRemoveTheElementEvenWhenWrong) {
  struct row {
    const char* what;
    std::function<void(runcx&)> push;
    std::function<void(runcx&)> pop;
    int err;
  };
  auto str = [](runcx& r) { run_push_string(r, text("s")); };
  auto num = [](runcx& r) { run_push_number(r, 1); };
  const row rows[] = {
      {"empty stack", [](runcx&) {}, [](runcx& r) { run_pop(r); }, 1004},
      {"empty, typed", [](runcx&) {}, [](runcx& r) { run_pop_number(r); }, 1004},
      {"number wanted", str, [](runcx& r) { run_pop_number(r); }, 1003},
      {"string wanted", num, [](runcx& r) { run_pop_string(r); }, 1007},
      {"object wanted", [](runcx& r) { run_push_nil(r); }, [](runcx& r) { run_pop_object(r); },
       1010},
      {"function wanted", num, [](runcx& r) { run_pop_function(r); }, 1011},
      {"property wanted", num, [](runcx& r) { run_pop_property(r); }, 1012},
      {"list wanted", str, [](runcx& r) { run_pop_list(r); }, 1020},
      {"logical wanted", num, [](runcx& r) { run_pop_logical(r); }, 1005},
      {"logical nil", [](runcx& r) { run_push_nil(r); },
       [](runcx& r) { EXPECT_FALSE(run_pop_logical(r)); }, 0},
      {"object", [](runcx& r) { run_push_object(r, 7); },
       [](runcx& r) { EXPECT_EQ(run_pop_object(r), 7); }, 0},
      {"no object is nil", [](runcx& r) { run_push_object(r, MCMONINV); },
       [](runcx& r) {
         EXPECT_EQ(run_top_type(r), DAT_NIL);
         run_pop(r);
       },
       0},
  };
  vm_env e;
  e.bare();
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    r.push(*e.rcx);
    EXPECT_EQ(err_of([&] { r.pop(*e.rcx); }), r.err);
    EXPECT_EQ(run_depth(*e.rcx), 0u);
  }
  EXPECT_EQ(err_of([&] { run_top_type(*e.rcx); }), 1004);
}

TEST(RunStack, OverflowLeavesStackAndHeapAsTheyWere) {
  vm_env e;
  e.bare(2, 100);
  run_push_number(*e.rcx, 1);
  run_push_string(*e.rcx, text("ab"));
  const std::size_t used = run_heap_used(*e.rcx);
  EXPECT_EQ(err_of([&] { run_push_nil(*e.rcx); }), 1001);
  EXPECT_EQ(err_of([&] { run_push_string(*e.rcx, text("cd")); }), 1001);
  EXPECT_EQ(err_of([&] { run_push(*e.rcx, run_value(*e.rcx, e.rcx->runcxsp[-1])); }), 1001);
  EXPECT_EQ(run_depth(*e.rcx), 2u);
  EXPECT_EQ(run_heap_used(*e.rcx), used);
  EXPECT_EQ(e.top(), "'ab'");
}

TEST(RunStack, EscapedStringsPrintAsTyped) {
  vm_env e;
  e.bare();
  run_push_escaped_string(*e.rcx, text("\\\t"));
  EXPECT_EQ(content(*e.rcx, run_pop(*e.rcx)), "\\\\\\\t");  // four characters
  run_push_escaped_string(*e.rcx, text("a\nb\rc"));
  EXPECT_EQ(content(*e.rcx, run_pop(*e.rcx)), "a\\nb\\nc");
}

// A heap of 64 bytes with a dead 12-byte block at its start.
struct small_heap : vm_env {
  small_heap() {
    bare(16, 64);
    run_push_string(*rcx, text("0123456789"));
    run_pop(*rcx);
  }
};

TEST(RunHeap, CompactsOnlyWhenTheFreeSpaceDoesNotExceedTheRequest) {
  // 52 bytes are free. A block of 51 fits without compaction; one of 52 (the whole free
  // space) compacts first and so drops the dead block.
  for (std::size_t total : {51u, 52u}) {
    small_heap e;
    const std::string s(total - 2, 'x');
    run_push_string(*e.rcx, text(s.c_str()));
    EXPECT_EQ(run_heap_used(*e.rcx), total == 51 ? 12 + total : total) << total;
    EXPECT_EQ(content(*e.rcx, e.rcx->runcxsp[-1]), std::string(total - 2, 'x'));
  }
}

TEST(RunHeap, CompactionKeepsAndMovesEveryRoot) {
  small_heap e;
  runcx& r = *e.rcx;
  run_push_string(r, text("held"));
  run_val held = run_pop(r);  // held by the caller
  run_push_number(r, 12);     // a number whose value equals a block's offset
  run_push_string(r, text("shared"));
  run_push_element(r, r.runcxsp[-1]);  // two elements, one block
  run_push_string(r, text("just popped"));
  run_pop(r);  // kept by the live count
  run_heap_compact(r, 0, 1, &held);
  EXPECT_EQ(run_heap_used(r), 6u + 8u + 13u);
  EXPECT_EQ(content(r, held), "held");
  EXPECT_EQ(held.v, 0u);
  EXPECT_EQ(r.runcxsp[-1].v, 6u);
  EXPECT_EQ(r.runcxsp[-2].v, 6u);
  EXPECT_EQ(content(r, r.runcxsp[-2]), "shared");
  EXPECT_EQ(run_num(r.runcxsp[-3]), 12);
  EXPECT_EQ(content(r, r.runcxsp[0]), "just popped");
}

TEST(RunHeap, OverflowAfterCompactionKeepsTheLiveBlocks) {
  small_heap e;
  run_push_string(*e.rcx, text("kept"));
  const std::string big(60, 'y');
  EXPECT_EQ(err_of([&] { run_push_string(*e.rcx, text(big.c_str())); }), 1002);
  EXPECT_EQ(run_depth(*e.rcx), 1u);
  EXPECT_EQ(run_heap_used(*e.rcx), 6u);  // compacted, the dead block gone
  EXPECT_EQ(e.top(), "'kept'");
  const std::string huge(70000, 'z');
  EXPECT_EQ(err_of([&] { run_push_string(*e.rcx, text(huge.c_str())); }), 1002);
}

TEST(RunHeap, CopyOfABlockInTheHeapSurvivesTheCompactionItCauses) {
  // 12 live + 48 dead bytes of 64: copying the live string needs a compaction, which moves
  // the very block being copied.
  vm_env e;
  e.bare(16, 64);
  runcx& r = *e.rcx;
  run_push_string(r, text(std::string(46, 'd').c_str()));
  run_push_string(r, text("0123456789"));
  run_val src = run_pop(r);
  run_pop(r);
  run_push_element(r, src);
  run_push(r, run_value(r, src));
  EXPECT_EQ(content(r, r.runcxsp[-1]), "0123456789");
  EXPECT_EQ(content(r, r.runcxsp[-2]), "0123456789");
  EXPECT_EQ(run_heap_used(r), 24u);
}

TEST(RunHeap, ReservedBlocksAndDamagedReferences) {
  vm_env e;
  e.bare(16, 64);
  runcx& r = *e.rcx;
  std::uint8_t* p = run_heap_reserve(r, 5);
  const std::uint8_t blk[] = {5, 0, 'a', 'b', 'c'};
  std::memcpy(p, blk, sizeof blk);
  run_push_reserved(r, DAT_STRING);
  EXPECT_EQ(e.top(), "'abc'");
  // A length field past the free space is refused; a reference outside the used heap too.
  st_u16(r.runcxheap + r.runcxhp, 200);
  EXPECT_EQ(err_of([&] { run_push_reserved(r, DAT_STRING); }), 1002);
  EXPECT_EQ(err_of([&] { run_block(r, run_val{DAT_STRING, 40}); }), 1039);
}

// The element reached by indexing list element `e` at `index`: the number it holds, or the
// error signalled.
std::string element(runcx& r, const run_val& e, std::int32_t index) {
  std::string got;
  const int err = err_of([&] {
    const bytes blk = run_block(r, e);
    const std::size_t at = run_list_offset(r, e, blk, index);
    got = blk[at] == DAT_NUMBER ? std::to_string(ld_i32(blk.data() + at + 1))
                                : "type " + std::to_string(blk[at]);
  });
  return err ? "error " + std::to_string(err) : got;
}

// A list of the numbers `from` to `to` pushed from outside the heap (checked as it is copied).
run_val push_numbers(runcx& r, std::int32_t from, std::int32_t to) {
  std::vector<std::uint8_t> b(2);
  for (std::int32_t n = from; n <= to; ++n) {
    b.push_back(DAT_NUMBER);
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(n) >> (8 * i)));
  }
  st_u16(b.data(), static_cast<std::uint16_t>(b.size()));
  run_push(r, val_block(DAT_LIST, b));
  return r.runcxsp[-1];
}

// The content of a string that, read as a list, is damaged: a string element running past it.
const char* const LIKE_A_DAMAGED_LIST = "\x03@\x01a";

// A list block known to be well formed is one whose bytes are still there. Whatever writes over
// it (a new start that reuses the heap, a block written without a commit as an external
// function writes one, a compaction that moves another block there), a reference to its old
// offset finds a block that is checked again, and the damage is reported.
TEST(RunHeap, ListsKnownWellFormedAreForgottenWhenOverwritten) {
  const std::vector<std::pair<const char*, std::function<void(runcx&)>>> overwrites = {
      {"fresh start, a string pushed",
       [](runcx& r) {
         r.runcxsp = r.runcxstk;
         r.runcxhp = 0;
         run_push_string(r, text(LIKE_A_DAMAGED_LIST));
       }},
      {"fresh start, a block reserved and written",
       [](runcx& r) {
         r.runcxsp = r.runcxstk;
         r.runcxhp = 0;
         const std::size_t n = std::strlen(LIKE_A_DAMAGED_LIST) + 2;
         std::uint8_t* p = run_heap_reserve(r, n);
         st_u16(p, static_cast<std::uint16_t>(n));
         std::memcpy(p + 2, LIKE_A_DAMAGED_LIST, n - 2);
         r.runcxhp += static_cast<std::uint32_t>(n);
       }},
      {"compaction moves a string over it",
       [](runcx& r) {
         r.runcxsp = r.runcxstk;
         run_push_string(r, text(LIKE_A_DAMAGED_LIST));
         run_heap_compact(r, 0);
       }},
  };
  for (const auto& [what, overwrite] : overwrites) {
    vm_env e;
    e.bare(16, 64);
    runcx& r = *e.rcx;
    const run_val l = push_numbers(r, 10, 13);
    ASSERT_EQ(l.v, 0u);
    EXPECT_TRUE(run_list_checked(r, l)) << what;
    EXPECT_EQ(element(r, l, 3), "12") << what;  // remembered as the element found last
    overwrite(r);
    EXPECT_FALSE(run_list_checked(r, l)) << what;
    EXPECT_EQ(element(r, l, 2), "error 1020") << what;
    EXPECT_EQ(element(r, l, 3), "error 1020") << what;
  }
}

// A list keeps what is known of it when a compaction moves it; the element found last moves
// with it, and the offset it had is no list any more.
TEST(RunHeap, ListsMovedByCompactionAreStillReadElementByElement) {
  vm_env e;
  e.bare(16, 128);
  runcx& r = *e.rcx;
  push_numbers(r, 1, 3);
  const run_val old = push_numbers(r, 20, 25);
  EXPECT_EQ(element(r, old, 4), "23");
  r.runcxsp[-2] = r.runcxsp[-1];  // the first list is dropped
  run_pop(r);
  run_heap_compact(r, 0);
  const run_val moved = r.runcxsp[-1];
  ASSERT_EQ(moved.v, 0u);
  EXPECT_TRUE(run_list_checked(r, moved));
  const std::vector<std::pair<std::int32_t, std::string>> reads = {
      {4, "23"}, {5, "24"}, {6, "25"}, {7, "error 1022"}, {2, "21"}, {1, "20"}, {0, "error 1021"}};
  for (const auto& [index, want] : reads) EXPECT_EQ(element(r, moved, index), want) << index;
  EXPECT_FALSE(run_list_checked(r, old));
}

// Lists that built-ins write into the heap are checked as they are pushed.
TEST(RunHeap, ReservedListsAreCheckedWhenPushed) {
  vm_env e;
  e.bare(16, 64);
  runcx& r = *e.rcx;
  const std::uint8_t good[] = {12, 0, DAT_NUMBER, 7, 0, 0, 0, DAT_NIL, DAT_OBJECT, 1, 0, DAT_TRUE};
  const std::uint8_t bad[] = {6, 0, DAT_STRING, 0x40, 0, 'a'};
  for (bytes b : {bytes(good), bytes(bad)}) {
    std::memcpy(run_heap_reserve(r, b.size()), b.data(), b.size());
    run_push_reserved(r, DAT_LIST);
  }
  EXPECT_TRUE(run_list_checked(r, r.runcxsp[-2]));
  EXPECT_EQ(element(r, r.runcxsp[-2], 1), "7");
  EXPECT_EQ(element(r, r.runcxsp[-2], 3), "type 2");
  EXPECT_FALSE(run_list_checked(r, r.runcxsp[-1]));
  EXPECT_EQ(element(r, r.runcxsp[-1], 2), "error 1020");
}

}  // namespace
}  // namespace lumo::vmtest
