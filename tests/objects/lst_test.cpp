// Value encoding and list operations, including lists whose lengths lie.
#include "objects/lst.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "errors/err.h"

namespace lumo {
namespace {

using B = std::vector<std::uint8_t>;

// Joins byte runs in the order given and adds nothing between them, so a type byte, a block and
// its elements can each be written separately and glued together.
B cat(std::initializer_list<B> parts) {
  B out;
  for (const B& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A counted block around `content`.
B blk(const B& content) {
  // The count covers its own two bytes and is stored low byte first: two content bytes give {4, 0,
  // x, y}, and empty content gives {2, 0}. Content may be at most 0xFFFF - 2 bytes, since the
  // casts would silently drop the higher bits of a larger count.
  std::size_t n = content.size() + 2;
  return cat({{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)}, content});
}
B list(std::initializer_list<B> elements) { return blk(cat(elements)); }

// List elements.
B N(std::int32_t n) {
  auto u = static_cast<std::uint32_t>(n);
  return {DAT_NUMBER, static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
          static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}
B O(std::uint16_t o) {
  return {DAT_OBJECT, static_cast<std::uint8_t>(o), static_cast<std::uint8_t>(o >> 8)};
}
B S(const std::string& s) { return cat({{DAT_STRING}, blk(B(s.begin(), s.end()))}); }
B L(std::initializer_list<B> elements) { return cat({{DAT_LIST}, list(elements)}); }
const B NIL{DAT_NIL};
const B TRUE_{DAT_TRUE};

// Takes a block with its length field but without a type byte, which is what list() and blk()
// return. The result of L() or S() would not fit here, because it already starts with the type.
val list_val(const B& b) { return val_block(DAT_LIST, b); }
val str_val(const B& b) { return val_block(DAT_STRING, b); }

// The error number that `fn` signals, or 0 when it returns.
int error_of(const std::function<void(errcx&)>& fn) {
  // Each call gets a fresh error context, separate from the one in the ListOps fixture. Only
  // err_signal is caught; another exception passes through to the test. A return of 0 therefore
  // means that fn ran to its end.
  errcx ec;
  err_init(ec, nullptr, nullptr);
  try {
    fn(ec);
  } catch (const err_signal& e) {
    return e.number();
  }
  return 0;
}

// A list operation's left operand, right operand and expected result.
struct ListCase {
  B left;
  val right;
  B want;
};

// The shared ec serves calls that are expected to succeed: a signal from one of them leaves the
// test body as an exception and fails the test. Calls that are meant to signal go through error_of
// instead.
struct ListOps : ::testing::Test {
  ListOps() { err_init(ec, nullptr, nullptr); }
  errcx ec;
};

TEST(Bytes, CheckedHelpersReportAndSignalOutOfBounds) {
  const B buf{0x34, 0x12, 0xff, 0xff, 0xff, 0x7f};
  std::uint16_t u16 = 0;
  EXPECT_TRUE(try_rd_u16(buf, 0, u16));
  EXPECT_EQ(u16, 0x1234);
  EXPECT_FALSE(try_rd_u16(buf, 5, u16));
  EXPECT_FALSE(try_rd_u16(buf, static_cast<std::size_t>(-1), u16));  // no wrap-around
  EXPECT_EQ(u16, 0x1234);                                            // untouched on failure
  EXPECT_EQ(error_of([&](errcx& ec) { EXPECT_EQ(rd_i32(ec, 607, buf, 2), 0x7fffffff); }), 0);
  EXPECT_EQ(error_of([&](errcx& ec) { rd_u32(ec, 612, buf, 3); }), 612);
  EXPECT_EQ(ld_i16(buf.data() + 2), -1);
  B out(3, 0);
  EXPECT_EQ(error_of([&](errcx& ec) { wr_u16(ec, 607, out, 2, 1); }), 607);
  EXPECT_EQ(out, B(3, 0));
  EXPECT_TRUE(try_wr_u16(out, 1, 0xabcd));
  EXPECT_EQ(out, (B{0, 0xcd, 0xab}));
}

TEST(Values, DataLengthByType) {
  struct Case {
    std::uint8_t type;
    B data;
    std::size_t want;
  } cases[] = {
      {DAT_NUMBER, {}, 4},
      {DAT_OBJECT, {}, 2},
      {DAT_FNPTR, {}, 2},
      {DAT_PROPPTR, {}, 2},
      {DAT_SYNONYM, {}, 2},
      {DAT_REDIRECT, {}, 2},
      {DAT_STRING, {5, 0}, 5},
      {DAT_LIST, {2, 0}, 2},
      {DAT_DSTRING, {0x10, 0x01}, 0x110},
      {DAT_TPL, {2}, 21},
      {DAT_TPL2, {3}, 49},
      {DAT_TPL, {0}, 1},
      {DAT_NIL, {}, 0},
      {DAT_TRUE, {}, 0},
      {DAT_DEMAND, {}, 0},
      {DAT_CODE, {9, 9}, 0},
      {DAT_FRAME, {}, 0},
      {12, {}, 0},
      {200, {}, 0},
      // Lengths that cannot be read, or a block length below its own field.
      {DAT_STRING, {5}, VAL_BAD_LENGTH},
      {DAT_LIST, {1, 0}, VAL_BAD_LENGTH},
      {DAT_LIST, {0, 0}, VAL_BAD_LENGTH},
      {DAT_TPL2, {}, VAL_BAD_LENGTH},
  };
  for (const Case& c : cases)
    EXPECT_EQ(val_data_length(c.type, c.data), c.want) << "type " << int(c.type);
}

TEST(Values, StoreElementWritesTypeAndData) {
  const B s = blk({'h', 0, 'i'});
  const B l = list({N(1), NIL});
  struct Case {
    val v;
    B want;
  } cases[] = {
      {val_number(-2), N(-2)},
      {val_object(0x1234), O(0x1234)},
      {val_fnptr(7), {DAT_FNPTR, 7, 0}},
      {val_propptr(0x0201), {DAT_PROPPTR, 1, 2}},
      {val_nil(), NIL},  // a nil element is exactly one byte
      {val_true(), TRUE_},
      {str_val(s), cat({{DAT_STRING}, s})},
      {list_val(l), cat({{DAT_LIST}, l})},
      {val{DAT_DEMAND, 99, {}}, {DAT_DEMAND}},
  };
  for (const Case& c : cases) {
    B out(c.want.size() + 2, 0xee);
    EXPECT_EQ(val_store_element(out, c.v), c.want.size());
    EXPECT_EQ(val_element_size(c.v) + 1, c.want.size());
    EXPECT_EQ(B(out.begin(), out.begin() + c.want.size()), c.want) << "type " << int(c.v.type);
    EXPECT_EQ(out[c.want.size()], 0xee);
  }
}

TEST_F(ListOps, FromDataReadsEachType) {
  EXPECT_EQ(val_from_data(ec, DAT_NUMBER, bytes(N(-7)).subspan(1)).num, -7);
  const B data = cat({blk({'a', 'b'}), {0xff}});
  val s = val_from_data(ec, DAT_STRING, data);
  EXPECT_EQ(s.blk.size(), 4u);  // the block only, not the byte after it
  EXPECT_EQ(error_of([](errcx& e) {
              val_from_data(e, DAT_STRING, B{9, 0, 'a'});
            }),
            LST_ERR_BAD_STRING);
  EXPECT_EQ(error_of([](errcx& e) { val_from_data(e, DAT_LIST, B{1, 0}); }), LST_ERR_BAD_LIST);
  EXPECT_EQ(error_of([](errcx& e) { val_from_data(e, DAT_OBJECT, B{1}); }), LST_ERR_BAD_LIST);
}

TEST_F(ListOps, CountAndIndex) {
  const B empty = list({});
  EXPECT_EQ(empty, (B{2, 0}));
  EXPECT_EQ(lst_count(ec, empty), 0u);
  const B four = list({N(1), NIL, L({S("x")}), S("yz")});
  EXPECT_EQ(lst_count(ec, four), 4u);
  struct Case {
    const B* list;
    std::int32_t index;
    std::size_t offset;
    int error;
  } cases[] = {
      {&empty, 1, 0, LST_ERR_INDEX_HIGH},
      {&empty, 0, 0, LST_ERR_INDEX_LOW},
      {&four, 0, 0, LST_ERR_INDEX_LOW},
      {&four, -5, 0, LST_ERR_INDEX_LOW},
      {&four, 1, 2, 0},
      {&four, 2, 7, 0},
      {&four, 3, 8, 0},
      {&four, 4, 8 + 1 + 2 + 1 + 3, 0},
      {&four, 5, 0, LST_ERR_INDEX_HIGH},
      {&four, 0x7fffffff, 0, LST_ERR_INDEX_HIGH},
  };
  for (const Case& c : cases) {
    std::size_t got = 0;
    int err = error_of([&](errcx& e) { got = lst_element_offset(e, *c.list, c.index); });
    EXPECT_EQ(err, c.error) << "index " << c.index;
    if (!c.error) {
      EXPECT_EQ(got, c.offset) << "index " << c.index;
    }
  }
}

TEST_F(ListOps, FindFirstEqualElement) {
  const B l = list({N(1), S(std::string("a\0b", 3)), NIL, O(5), L({N(2)}), TRUE_, NIL,
                    B{DAT_DEMAND}, B{DAT_FNPTR, 5, 0}});
  const B s_a0b = blk({'a', 0, 'b'});
  const B s_a0c = blk({'a', 0, 'c'});
  const B l2 = list({N(2)});
  struct Case {
    val v;
    std::size_t pos;
  } cases[] = {
      {val_number(1), 1}, {val_number(2), 0},          {str_val(s_a0b), 2}, {str_val(s_a0c), 0},
      {val_nil(), 3},     {val_object(5), 4},          {val_fnptr(5), 9},   {list_val(l2), 5},
      {val_true(), 6},    {val{DAT_DEMAND, 0, {}}, 0},  // other types never match
  };
  for (const Case& c : cases) EXPECT_EQ(lst_find_element(ec, l, c.v), c.pos) << int(c.v.type);
  EXPECT_EQ(lst_find_element(ec, list({}), val_nil()), 0u);
}

TEST_F(ListOps, RemoveValueOrListOfValues) {
  const B l12 = list({N(1), N(2)});
  const B l2 = list({N(2)});
  const B l_of_l2 = list({L({N(2)})});
  const B q_true_9 = list({S("q"), TRUE_, N(9)});
  const B empty = list({});
  const ListCase cases[] = {
      {list({N(1), N(2), N(3)}), val_number(2), list({N(1), N(3)})},
      {list({N(1), N(2), N(2)}), val_number(2), list({N(1), N(2)})},  // only the first
      {list({N(1), N(2), N(2)}), list_val(l2), list({N(1)})},         // every occurrence
      {l12, val_number(5), l12},                                      // unchanged
      {list({NIL, N(1), NIL}), val_nil(), list({N(1), NIL})},
      {list({N(1), L({N(2)}), N(2)}), list_val(l_of_l2), l12},
      {list({N(1), TRUE_, S("q")}), list_val(q_true_9), list({N(1)})},
      {empty, val_number(1), empty},
      {l12, list_val(empty), l12},
  };
  for (const ListCase& c : cases) {
    B out(c.left.size(), 0xee);
    std::size_t n = lst_remove(ec, out, c.left, c.right);
    EXPECT_EQ(B(out.begin(), out.begin() + n), c.want);
  }
}

TEST_F(ListOps, AppendUnwrapsOneLevel) {
  const B l1 = list({N(1)});
  const B l_of_l2 = list({L({N(2)})});
  const B s = blk({'z'});
  const B empty = list({});
  const ListCase cases[] = {
      {l1, list_val(l_of_l2), list({N(1), L({N(2)})})},
      {list({N(1), N(2)}), list_val(l1), list({N(1), N(2), N(1)})},
      {l1, val_number(3), list({N(1), N(3)})},
      {l1, val_nil(), list({N(1), NIL})},
      {empty, list_val(empty), empty},
      {list({}), str_val(s), list({S("z")})},
      {list({}), val_object(4), list({O(4)})},
  };
  for (const ListCase& c : cases) {
    std::size_t n = lst_append_size(ec, c.left, c.right);
    ASSERT_EQ(n, c.want.size());
    B out(n);
    EXPECT_EQ(lst_append(ec, out, c.left, c.right), n);
    EXPECT_EQ(out, c.want);
    // Operands known to be well formed give the same result without being stepped.
    ASSERT_EQ(lst_append_size(ec, c.left, c.right, true), n);
    B formed(n);
    EXPECT_EQ(lst_append(ec, formed, c.left, c.right, true), n);
    EXPECT_EQ(formed, c.want);
    // In place, with room for exactly the result: the same bytes; with a byte less, nothing.
    B grown = c.left;
    grown.resize(n);
    EXPECT_EQ(lst_append_in_place(grown, c.right), n);
    EXPECT_EQ(grown, c.want);
    if (n > c.left.size()) {
      B tight = c.left;
      tight.resize(n - 1);
      EXPECT_EQ(lst_append_in_place(tight, c.right), 0u);
      EXPECT_TRUE(std::equal(c.left.begin(), c.left.end(), tight.begin()));
    }
  }
}

// Seeking in a well-formed list from any earlier element finds what indexing from the start
// finds, over elements of every size; past the last element it finds nothing.
TEST_F(ListOps, SeekInWellFormedListsAgreesWithIndexing) {
  // One count byte of 2 and two entries of ten bytes each, 22 bytes with the type. It makes the
  // seek step over an element whose length comes from a count rather than from a length field.
  const B tpl = {DAT_TPL, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<B> lists = {
      list({}),
      list({N(7)}),
      list({N(1), NIL, L({S("x"), N(2)}), S("yz"), O(3), tpl, TRUE_, B{DAT_PROPPTR, 9, 0}, S("")}),
  };
  for (const B& l : lists) {
    ASSERT_TRUE(lst_well_formed(l));
    const auto count = static_cast<std::int32_t>(lst_count(ec, l));
    for (std::int32_t from = 1; from <= count; ++from) {
      const std::size_t from_at = lst_element_offset(ec, l, from);
      for (std::int32_t index = from; index <= count + 1; ++index) {
        // Past the last element the two functions differ: lst_element_offset signals, so it is not
        // called there, and lst_seek returns 0. No element can be at 0, since the length field
        // occupies that place.
        const std::size_t want = index <= count ? lst_element_offset(ec, l, index) : 0;
        EXPECT_EQ(lst_seek(l, index, from, from_at), want) << "from " << from << " to " << index;
      }
    }
    // An empty list never enters the loop above, so this is its only seek. Offset 2 is then the
    // end of the list and the answer must be 0.
    EXPECT_EQ(lst_seek(l, 1, 1, 2), count ? 2u : 0u);
  }
}

// An element that val_store_element writes without its data does not step back as written:
// a list built with one is not well formed, so it must not be taken for one.
TEST_F(ListOps, ElementsStoredWithoutTheirDataAreNotSound) {
  for (std::uint8_t type = 0; type < 20; ++type) {
    const val v{type, 0, {}};
    if (type == DAT_STRING || type == DAT_LIST) continue;  // never without a block
    B out(lst_append_size(ec, list({}), v));
    lst_append(ec, out, list({}), v);
    EXPECT_EQ(val_element_sound(type), lst_well_formed(out)) << int(type);
  }
  EXPECT_TRUE(val_element_sound(DAT_STRING));
  EXPECT_TRUE(val_element_sound(DAT_LIST));
}

TEST_F(ListOps, ConcatenateStringsWithZeroBytes) {
  const B a = blk({'a', 0}), b = blk({0, 'b'}), e = blk({});
  // The result has one length field where the operands had two: 4 + 4 - 2 = 6 bytes. By the same
  // sum two empty strings give 2.
  B out(lst_concat_size(ec, a, b));
  lst_concat(ec, out, a, b);
  EXPECT_EQ(out, blk({'a', 0, 0, 'b'}));
  EXPECT_EQ(lst_concat_size(ec, e, e), 2u);
}

TEST_F(ListOps, ResultsPastSixteenBitsAreRefused) {
  const B big = blk(B(0xFFFF - 2, 'x'));
  const B small = blk({'y'});
  EXPECT_EQ(error_of([&](errcx& e) { lst_concat_size(e, big, small); }), ERR_HEAP_OVERFLOW);
  const B almost = list({cat({{DAT_STRING}, blk(B(0xFFFF - 8, 'x'))})});  // 0xFFFF - 3 bytes
  EXPECT_EQ(lst_append_size(ec, almost, val_nil()), 0xFFFFu - 2);
  EXPECT_EQ(error_of([&](errcx& e) { lst_append_size(e, almost, val_number(1)); }),
            ERR_HEAP_OVERFLOW);
  B roomy = almost;
  roomy.resize(0x10000 + 8);
  EXPECT_EQ(lst_append_in_place(roomy, val_number(1)), 0u);  // refused, as lst_append_size
}

TEST(Values, Equality) {
  const B a = list({N(1), S("str")}), b = list({N(1), S("str")});
  const B one = list({N(1)}), one_nil = list({N(1), NIL});
  const B s1 = blk({'a'}), s2 = blk({'a'}), s3 = blk({'a', 0});
  struct Case {
    val x, y;
    bool eq;
  } cases[] = {
      {list_val(a), list_val(b), true},       {list_val(one), list_val(one_nil), false},
      {str_val(s1), str_val(s2), true},       {str_val(s1), str_val(s3), false},
      {val_number(-1), val_number(-1), true}, {val_number(1), val_object(1), false},
      {val_object(3), val_object(3), true},   {val_fnptr(3), val_object(3), false},
      {val_nil(), val_nil(), true},           {val_true(), val_true(), true},
      {val_nil(), val_true(), false},         {str_val(s1), list_val(one), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(val_equal(c.x, c.y), c.eq) << int(c.x.type) << " " << int(c.y.type);
    EXPECT_EQ(val_equal(c.y, c.x), c.eq);
  }
}

TEST(Values, Ordering) {
  const B ab = blk({'a', 'b'}), a = blk({'a'}), hi = blk({0x80}), lo = blk({0x7f}), z = blk({0});
  const B e = blk({}), l = list({});
  struct Case {
    val x, y;
    int want;  // -1, 0, 1, or an error number
  } cases[] = {
      {val_number(-5), val_number(3), -1},
      {val_number(3), val_number(3), 0},
      {val_number(0x7fffffff), val_number(-0x7fffffff - 1), 1},
      {str_val(a), str_val(ab), -1},
      {str_val(ab), str_val(a), 1},
      {str_val(hi), str_val(lo), 1},  // unsigned bytes
      {str_val(e), str_val(z), -1},
      {str_val(a), str_val(a), 0},
      {str_val(a), val_number(1), LST_ERR_BAD_STRING},
      {val_number(1), str_val(a), LST_ERR_BAD_STRING},
      {val_number(1), val_nil(), LST_ERR_ORDER},
      {list_val(l), list_val(l), LST_ERR_ORDER},
  };
  for (const Case& c : cases) {
    int got = 0;
    int err = error_of([&](errcx& ec) { got = val_compare(ec, c.x, c.y); });
    if (c.want > 1) {
      EXPECT_EQ(err, c.want);
    } else {
      EXPECT_EQ(err, 0);
      EXPECT_EQ(got, c.want);
    }
  }
}

// Every list operation on a list whose lengths lie signals LST_ERR_BAD_LIST. Each buffer is
// allocated at its exact size so that the sanitizer build sees any read past its end.
TEST(Lists, DamagedListsSignalAnErrorInEveryOperation) {
  const std::vector<B> damaged = {
      {},      // no length field
      {7},     // half a length field
      {1, 0},  // a length below its own field
      {0, 0},
      {9, 0, DAT_NUMBER, 1, 2},            // length field past the buffer
      {6, 0, DAT_NUMBER, 1, 2, 3},         // a number cut short by the length
      {7, 0, DAT_STRING, 9, 0, 'a', 'b'},  // a string element running past the list
      {5, 0, DAT_STRING, 1, 0},            // a string element below its own field
      {5, 0, DAT_LIST, 3, 0},              // a nested list truncated
      {4, 0, DAT_TPL, 1},                  // a template count past the end
      {3, 0, DAT_OBJECT},                  // an object number cut short
      {4, 0, DAT_NIL, DAT_STRING},         // a good element, then a bare type byte
  };
  const B good = list({N(1)});
  using Op = std::function<void(errcx&, bytes)>;
  const std::vector<std::pair<const char*, Op>> ops = {
      {"count", [](errcx& e, bytes l) { lst_count(e, l); }},
      {"index", [](errcx& e, bytes l) { lst_element_offset(e, l, 3); }},
      {"find", [](errcx& e, bytes l) { lst_find_element(e, l, val_number(99)); }},
      {"contains", [](errcx& e, bytes l) { lst_contains_bytes(e, l, N(99)); }},
      {"remove",
       [](errcx& e, bytes l) {
         B out(l.size() + 2);
         lst_remove(e, out, l, val_number(99));
       }},
      {"remove list",
       [](errcx& e, bytes l) {
         B out(l.size() + 2);
         lst_remove(e, out, l, val_block(DAT_LIST, list({N(99)})));
       }},
      {"append",
       [](errcx& e, bytes l) {
         B out(l.size() + 8);
         lst_append(e, out, l, val_nil());
       }},
      // As the right operand of a removal. A list whose outer length lies cannot become a
      // value in the first place: val_from_data refuses it.
      {"right operand",
       [&](errcx& e, bytes l) {
         if (l.size() < 2 || ld_u16(l.data()) != l.size()) {
           val_from_data(e, DAT_LIST, l);
           return;
         }
         B out(good.size());
         lst_remove(e, out, good, val_block(DAT_LIST, l));
       }},
  };
  for (const B& d : damaged) {
    EXPECT_FALSE(lst_well_formed(d)) << d.size() << " bytes";
    for (const auto& [name, op] : ops) {
      std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[d.size() ? d.size() : 1]);
      std::copy(d.begin(), d.end(), exact.get());
      int err = error_of([&](errcx& e) { op(e, bytes(exact.get(), d.size())); });
      EXPECT_EQ(err, LST_ERR_BAD_LIST) << name << " on a list of " << d.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace lumo
