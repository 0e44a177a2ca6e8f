// lst: value encoding, list stepping, searching, appending, removing, equality and ordering.
#include "objects/lst.h"

#include <cassert>
#include <cstring>

#include "errors/err.h"

namespace lumo {

// Byte-wise equality of two spans.
static bool same_bytes(bytes a, bytes b) {
  // An empty span may carry a null pointer, which memcmp must not be given even for zero bytes.
  // Since the sizes are compared first, testing only `a` covers both sides.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

val val_block(std::uint8_t type, bytes blk) {
  // The span has to end exactly where the length field says, because equality and element storage
  // go by blk.size() and never read the field again.
  assert(blk.size() >= 2 && blk.size() <= LST_MAX_BLOCK && ld_u16(blk.data()) == blk.size());
  return val{type, 0, blk};
}

// This reports the length that the encoding claims, not one that is known to fit: a number gives 4
// even when `data` is empty. Each caller compares the result with the bytes it has.
std::size_t val_data_length(std::uint8_t type, bytes data) {
  switch (type) {
    case DAT_NUMBER: return 4;
    case DAT_OBJECT:
    case DAT_FNPTR:
    case DAT_PROPPTR:
    case DAT_SYNONYM:
    case DAT_REDIRECT: return 2;
    case DAT_STRING:
    case DAT_LIST:
    case DAT_DSTRING: {
      std::uint16_t len;
      // A length field counts its own two bytes, so 0 and 1 cannot occur in a sound block.
      if (!try_rd_u16(data, 0, len) || len < 2) return VAL_BAD_LENGTH;
      return len;
    }
    case DAT_TPL:
    case DAT_TPL2: {
      std::uint8_t count;
      if (!try_rd_u8(data, 0, count)) return VAL_BAD_LENGTH;
      // The leading 1 is the count byte itself. A count of 3 gives 31 bytes in the short form and
      // 49 in the long form; a count of 0 gives 1.
      return 1 + count * (type == DAT_TPL ? TPL_RECORD_SIZE : TPL2_RECORD_SIZE);
    }
    default: return 0;
  }
}

// The error for a stored value of `type` whose length does not fit its data.
static int bad_length_error(std::uint8_t type) {
  return type == DAT_STRING || type == DAT_DSTRING ? LST_ERR_BAD_STRING : LST_ERR_BAD_LIST;
}

std::size_t val_checked_length(errcx& ec, std::uint8_t type, bytes data) {
  // val_data_length gives 0 for these two types, so they have to be answered before it is asked.
  if (type == DAT_CODE || type == DAT_FRAME) return data.size();
  std::size_t len = val_data_length(type, data);
  // One comparison catches both a length that runs past the data and VAL_BAD_LENGTH, which is
  // larger than any span.
  if (len > data.size()) err_throw(ec, ERR_FAC_MORV, bad_length_error(type));
  return len;
}

std::size_t val_element_size(const val& v) {
  switch (v.type) {
    case DAT_NUMBER: return 4;
    case DAT_OBJECT:
    case DAT_FNPTR:
    case DAT_PROPPTR: return 2;
    case DAT_STRING:
    case DAT_LIST: return v.blk.size();
    default: return 0;
  }
}

std::size_t val_store_element(mbytes dst, const val& v) {
  std::size_t size = val_element_size(v);
  assert(dst.size() >= 1 + size);
  std::uint8_t* p = dst.data();
  // The type byte is written for every type, so a value without element data takes exactly one
  // byte. For a display string or template that leaves a bare type byte, which the stepping
  // functions would read as the start of longer data; val_element_sound tells such types apart.
  p[0] = v.type;
  switch (v.type) {
    case DAT_NUMBER: st_i32(p + 1, v.num); break;
    case DAT_OBJECT:
    case DAT_FNPTR:
    case DAT_PROPPTR: st_u16(p + 1, static_cast<std::uint16_t>(v.num)); break;
    case DAT_STRING:
    case DAT_LIST:
      if (size) std::memcpy(p + 1, v.blk.data(), size);
      break;
    default: break;
  }
  return 1 + size;
}

bytes blk_checked(errcx& ec, int number, bytes data) {
  std::uint16_t len;
  if (!try_rd_u16(data, 0, len) || len < 2 || len > data.size())
    err_throw(ec, ERR_FAC_MORV, number);
  // Bytes after the block are cut off, so callers may pass everything up to the end of a larger
  // buffer.
  return data.first(len);
}

val val_from_data(errcx& ec, std::uint8_t type, bytes data) {
  switch (type) {
    case DAT_NUMBER: return val_number(rd_i32(ec, LST_ERR_BAD_LIST, data, 0));
    case DAT_OBJECT:
    case DAT_FNPTR:
    case DAT_PROPPTR: return val{type, rd_u16(ec, LST_ERR_BAD_LIST, data, 0), {}};
    case DAT_STRING:
    case DAT_DSTRING:
    case DAT_LIST: return val{type, 0, blk_checked(ec, bad_length_error(type), data)};
    // Only the type survives here: nil and true need no more, and for code or templates the data
    // is not carried in the value.
    default: return val{type, 0, {}};
  }
}

bytes lst_content(errcx& ec, bytes list) {
  return blk_checked(ec, LST_ERR_BAD_LIST, list).subspan(2);
}

void lst_skip_element(errcx& ec, bytes& rest) {
  if (rest.empty()) err_throw(ec, ERR_FAC_MORV, LST_ERR_BAD_LIST);
  std::size_t len = val_data_length(rest[0], rest.subspan(1));
  // rest.size() includes the type byte, so the data may take at most one byte less. A number needs
  // 5 bytes in all: with 5 left, 4 >= 5 is false and it passes; with 4 left it is refused. `rest`
  // is changed only after both checks, and by at least one byte, so loops over it come to an end.
  if (len >= rest.size()) err_throw(ec, ERR_FAC_MORV, LST_ERR_BAD_LIST);
  rest = rest.subspan(1 + len);
}

bool lst_well_formed(bytes list) {
  std::uint16_t len;
  if (!try_rd_u16(list, 0, len) || len < 2 || len > list.size()) return false;
  // The walk is bounded by the length field, not by the span, so bytes after the block play no
  // part. For a list of length 7 holding one number, `at` goes from 2 to 7 and the loop ends; an
  // empty list of length 2 never enters it.
  for (std::size_t at = 2; at < len;) {
    // A bad length is VAL_BAD_LENGTH, which no block can hold.
    std::size_t data = val_data_length(list[at], list.subspan(at + 1, len - at - 1));
    if (data >= len - at) return false;
    at += 1 + data;
  }
  return true;
}

bool val_element_sound(std::uint8_t type) {
  switch (type) {
    case DAT_DSTRING:
    case DAT_TPL:
    case DAT_TPL2:
    case DAT_SYNONYM:
    case DAT_REDIRECT: return false;
    default: return true;
  }
}

std::size_t lst_seek(bytes list, std::int32_t index, std::int32_t from, std::size_t from_at) {
  assert(lst_well_formed(list) && from >= 1 && from <= index && from_at >= 2);
  std::size_t at = from_at;
  for (std::int32_t i = from; i < index && at < list.size(); ++i)
    at += 1 + val_data_length(list[at], list.subspan(at + 1));
  // The end is taken from the span's size, so the span must stop where the block does for an index
  // past the last element to give 0. No element can start at 0, since the length field is there.
  return at < list.size() ? at : 0;
}

// The element at the start of `rest` (type byte and data), checked to fit.
static bytes first_element(errcx& ec, bytes rest) {
  // A copy is stepped, and the difference in size is the element's length; the caller advances its
  // own `rest` by that amount.
  bytes after = rest;
  lst_skip_element(ec, after);
  return rest.first(rest.size() - after.size());
}

std::size_t lst_count(errcx& ec, bytes list) {
  std::size_t n = 0;
  for (bytes rest = lst_content(ec, list); !rest.empty(); ++n) lst_skip_element(ec, rest);
  return n;
}

std::size_t lst_element_offset(errcx& ec, bytes list, std::int32_t index) {
  if (index < 1) err_throw(ec, ERR_FAC_MORV, LST_ERR_INDEX_LOW);
  bytes rest = lst_content(ec, list);
  for (std::int32_t i = 1; i < index && !rest.empty(); ++i) lst_skip_element(ec, rest);
  // Stepping stops as soon as the content runs out, so index count + 1 and any larger index end
  // here alike, as does index 1 of an empty list.
  if (rest.empty()) err_throw(ec, ERR_FAC_MORV, LST_ERR_INDEX_HIGH);
  return static_cast<std::size_t>(rest.data() - list.data());
}

// Whether the checked element `el` equals the value `v` in the sense of lst_find_element.
static bool element_matches(errcx& ec, bytes el, const val& v) {
  std::uint8_t type = el[0];
  if (type != v.type) return false;
  switch (type) {
    case DAT_NUMBER:
    case DAT_OBJECT:
    case DAT_FNPTR:
    case DAT_PROPPTR:
    case DAT_STRING:
    case DAT_LIST: return val_equal(val_from_data(ec, type, el.subspan(1)), v);
    case DAT_NIL:
    case DAT_TRUE: return true;
    // val_equal would call two values of such a type equal, so they are turned away here before it
    // can be asked.
    default: return false;
  }
}

// Offset within `content` of the first element equal to `v`, or content.size() when none is.
static std::size_t find_in_content(errcx& ec, bytes content, const val& v, std::size_t* position) {
  // The search stops at the first match, so damage in later elements goes unnoticed. The two
  // results differ when nothing matches: the position is 0, while the offset is content.size(),
  // where no element can start.
  std::size_t pos = 1;
  for (bytes rest = content; !rest.empty(); ++pos) {
    bytes el = first_element(ec, rest);
    if (element_matches(ec, el, v)) {
      if (position) *position = pos;
      return static_cast<std::size_t>(rest.data() - content.data());
    }
    rest = rest.subspan(el.size());
  }
  if (position) *position = 0;
  return content.size();
}

std::size_t lst_find_element(errcx& ec, bytes list, const val& v) {
  std::size_t pos;
  find_in_content(ec, lst_content(ec, list), v, &pos);
  return pos;
}

bool lst_contains_bytes(errcx& ec, bytes list, bytes element) {
  for (bytes rest = lst_content(ec, list); !rest.empty();) {
    bytes el = first_element(ec, rest);
    if (same_bytes(el, element)) return true;
    rest = rest.subspan(el.size());
  }
  return false;
}

// Writes a counted block of `len` bytes made of the contents `a` and `b` (either may be empty).
static std::size_t write_block(mbytes dst, std::size_t len, bytes a, bytes b) {
  assert(dst.size() >= len && len == 2 + a.size() + b.size() && len <= LST_MAX_BLOCK);
  st_u16(dst.data(), static_cast<std::uint16_t>(len));
  // An empty content may come with a null pointer, which memcpy must not receive.
  if (!a.empty()) std::memcpy(dst.data() + 2, a.data(), a.size());
  if (!b.empty()) std::memcpy(dst.data() + 2 + a.size(), b.data(), b.size());
  return len;
}

static std::size_t checked_total(errcx& ec, std::size_t len) {
  // The sum is held in a size_t, so two blocks of 65535 bytes give 131068 here and are refused
  // instead of wrapping in the u16 length field.
  if (len > LST_MAX_BLOCK) err_throw(ec, ERR_FAC_MORV, ERR_HEAP_OVERFLOW);
  return len;
}

std::size_t lst_concat_size(errcx& ec, bytes a, bytes b) {
  bytes ab = blk_checked(ec, LST_ERR_BAD_LIST, a);
  bytes bb = blk_checked(ec, LST_ERR_BAD_LIST, b);
  // Both lengths include a length field but the result has only one: blocks of 4 and 5 bytes join
  // to 7.
  return checked_total(ec, ab.size() + bb.size() - 2);
}

std::size_t lst_concat(errcx& ec, mbytes dst, bytes a, bytes b) {
  std::size_t len = lst_concat_size(ec, a, b);
  return write_block(dst, len, blk_checked(ec, LST_ERR_BAD_LIST, a).subspan(2),
                     blk_checked(ec, LST_ERR_BAD_LIST, b).subspan(2));
}

// The content of `list` after stepping every element, so that a damaged list is refused before
// it is copied (appending to it could otherwise hide the damage).
static bytes stepped_content(errcx& ec, bytes list) {
  bytes content = lst_content(ec, list);
  for (bytes rest = content; !rest.empty();) lst_skip_element(ec, rest);
  return content;
}

std::size_t lst_append_size(errcx& ec, bytes list, const val& v, bool formed) {
  if (formed) {
    // Well-formed blocks: their length fields fit them and are at least 2.
    assert(lst_well_formed(list) && (v.type != DAT_LIST || lst_well_formed(v.blk)));
    // With `formed` the length fields are trusted and no element is stepped, so the cost does not
    // grow with the list. Appending a number to a list of length 7 gives 7 + 1 + 4 = 12.
    const std::size_t len = ld_u16(list.data());
    if (v.type == DAT_LIST) return checked_total(ec, len + ld_u16(v.blk.data()) - 2);
    return checked_total(ec, len + 1 + val_element_size(v));
  }
  bytes content = stepped_content(ec, list);
  if (v.type == DAT_LIST)
    return checked_total(ec, content.size() + stepped_content(ec, v.blk).size() + 2);
  return checked_total(ec, content.size() + 2 + 1 + val_element_size(v));
}

std::size_t lst_append(errcx& ec, mbytes dst, bytes list, const val& v, bool formed) {
  std::size_t len = lst_append_size(ec, list, v, formed);
  bytes content = list.subspan(2, ld_u16(list.data()) - 2);  // checked by the size above
  if (v.type == DAT_LIST)
    return write_block(dst, len, content, v.blk.subspan(2, ld_u16(v.blk.data()) - 2));
  assert(dst.size() >= len);
  st_u16(dst.data(), static_cast<std::uint16_t>(len));
  if (!content.empty()) std::memcpy(dst.data() + 2, content.data(), content.size());
  val_store_element(dst.subspan(2 + content.size()), v);
  return len;
}

std::size_t lst_append_in_place(mbytes block, const val& v) {
  const std::size_t len = ld_u16(block.data());
  const bytes added = v.type == DAT_LIST ? v.blk.subspan(2, ld_u16(v.blk.data()) - 2) : bytes{};
  const std::size_t grown = len + (v.type == DAT_LIST ? added.size() : 1 + val_element_size(v));
  // Both limits are tested before anything is written, so after a 0 the list is still intact. A
  // real result is at least 2 and cannot be mistaken for it.
  if (grown > LST_MAX_BLOCK || grown > block.size()) return 0;
  if (v.type != DAT_LIST)
    val_store_element(block.subspan(len), v);
  else if (!added.empty())
    std::memcpy(block.data() + len, added.data(), added.size());
  // The length field is updated last, when the new bytes are in place. `v` may even be the list
  // itself, since its content lies wholly before the bytes being written.
  st_u16(block.data(), static_cast<std::uint16_t>(grown));
  return grown;
}

std::size_t lst_remove(errcx& ec, mbytes dst, bytes list, const val& v) {
  bytes content = lst_content(ec, list);
  assert(dst.size() >= content.size() + 2);
  std::size_t out = 2;
  if (v.type == DAT_LIST) {
    lst_content(ec, v.blk);  // a damaged right operand fails even when the left list is empty
    for (bytes rest = content; !rest.empty();) {
      bytes el = first_element(ec, rest);
      // Every matching element goes, duplicates included: 1, 2, 1 minus a list holding 1 leaves 2,
      // whereas minus the plain number 1 it leaves 2, 1.
      if (!lst_contains_bytes(ec, v.blk, el)) {
        std::memcpy(dst.data() + out, el.data(), el.size());
        out += el.size();
      }
      rest = rest.subspan(el.size());
    }
  } else {
    std::size_t at = find_in_content(ec, content, v, nullptr);
    // Without a match `at` is content.size(), so skip and tail are both 0 and the whole content is
    // copied. With three numbers and the second one matching, `at`, skip and tail are each 5 and
    // the result is 12 bytes long.
    std::size_t skip = at < content.size() ? first_element(ec, content.subspan(at)).size() : 0;
    std::memcpy(dst.data() + out, content.data(), at);
    out += at;
    std::size_t tail = content.size() - at - skip;
    if (tail) std::memcpy(dst.data() + out, content.data() + at + skip, tail);
    out += tail;
  }
  st_u16(dst.data(), static_cast<std::uint16_t>(out));
  return out;
}

bool val_equal(const val& a, const val& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case DAT_NUMBER: return a.num == b.num;
    case DAT_OBJECT:
    case DAT_FNPTR:
    // Only the low 16 bits count, the same part that val_store_element writes.
    case DAT_PROPPTR: return static_cast<std::uint16_t>(a.num) == static_cast<std::uint16_t>(b.num);
    case DAT_STRING:
    case DAT_LIST: return same_bytes(a.blk, b.blk);
    default: return true;
  }
}

int val_compare(errcx& ec, const val& a, const val& b) {
  // The difference of two comparisons gives -1, 0 or 1; subtracting the numbers could overflow.
  if (a.type == DAT_NUMBER && b.type == DAT_NUMBER) return (a.num > b.num) - (a.num < b.num);
  if (a.type == DAT_STRING && b.type == DAT_STRING) {
    bytes ac = a.blk.subspan(2), bc = b.blk.subspan(2);
    std::size_t n = ac.size() < bc.size() ? ac.size() : bc.size();
    int c = n ? std::memcmp(ac.data(), bc.data(), n) : 0;
    if (c) return c < 0 ? -1 : 1;
    // The common part is equal here, so length decides: "ab" against "abc" gives 0 - 1 = -1.
    return (ac.size() > bc.size()) - (ac.size() < bc.size());
  }
  // Two strings have already returned, so at most one side is a string here. Pairs without a
  // string, such as two lists or two nils, have no order and get the error below.
  if (a.type == DAT_STRING || b.type == DAT_STRING) err_throw(ec, ERR_FAC_MORV, LST_ERR_BAD_STRING);
  err_throw(ec, ERR_FAC_MORV, LST_ERR_ORDER);
}

}  // namespace lumo
