// lst: value type codes, the encoding of each type's data, and the primitive list operations
// (stepping, indexing, searching, appending, removing) with equality and ordering of values.
//
// A counted block is a u16 length that counts itself, then length - 2 bytes of content; strings
// and lists are counted blocks. A list's content is a sequence of elements, each a type byte
// followed by that type's data. Every operation here checks the lengths it meets against the
// bytes it was given: a list or string whose lengths run past its end signals
// LST_ERR_BAD_LIST or LST_ERR_BAD_STRING, never a read outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "errors/errnum.h"

namespace lumo {

struct errcx;

// Type codes, visible to game code (the `datatype` built-in returns them unchanged).
constexpr std::uint8_t DAT_NUMBER = 1;  // signed 32-bit integer
constexpr std::uint8_t DAT_OBJECT = 2;  // object number (u16)
constexpr std::uint8_t DAT_STRING = 3;  // counted block of characters
constexpr std::uint8_t DAT_FRAME = 4;   // frame marker; exists only on the value stack
constexpr std::uint8_t DAT_NIL = 5;
constexpr std::uint8_t DAT_CODE = 6;  // byte code; its length comes from the property entry
constexpr std::uint8_t DAT_LIST = 7;  // counted block of elements
constexpr std::uint8_t DAT_TRUE = 8;
constexpr std::uint8_t DAT_DSTRING = 9;    // display string: counted block printed on evaluation
constexpr std::uint8_t DAT_FNPTR = 10;     // function object number (u16)
constexpr std::uint8_t DAT_TPL = 11;       // verb template, short form: u8 count, count x 10 bytes
constexpr std::uint8_t DAT_PROPPTR = 13;   // property number (u16)
constexpr std::uint8_t DAT_DEMAND = 14;    // produced on first use; no data
constexpr std::uint8_t DAT_SYNONYM = 15;   // property number (u16) whose lookup replaces this one
constexpr std::uint8_t DAT_REDIRECT = 16;  // object number (u16) whose same property is evaluated
constexpr std::uint8_t DAT_TPL2 = 17;      // verb template, long form: u8 count, count x 16 bytes

constexpr std::size_t TPL_RECORD_SIZE = 10;
constexpr std::size_t TPL2_RECORD_SIZE = 16;

// Errors for damaged values: a list (or an element inside one) whose lengths run past its end,
// and a string or display string whose length field does not fit its data: LST_ERR_BAD_LIST
// (1020) and LST_ERR_BAD_STRING (1007).

constexpr std::size_t LST_MAX_BLOCK = 0xFFFF;  // the largest length a counted block can state

// A stack value: the type code and its payload. For a string or list, `blk` is the whole
// counted block (length field included) and blk.size() equals that length field. The block is
// not owned: it points into the heap, an object or byte code.
struct val {
  std::uint8_t type = DAT_NIL;
  std::int32_t num = 0;  // a number; the 16-bit number of an object, function or property
  bytes blk;
};

inline val val_number(std::int32_t n) { return val{DAT_NUMBER, n, {}}; }
inline val val_object(std::uint16_t o) { return val{DAT_OBJECT, o, {}}; }
inline val val_fnptr(std::uint16_t o) { return val{DAT_FNPTR, o, {}}; }
inline val val_propptr(std::uint16_t p) { return val{DAT_PROPPTR, p, {}}; }
inline val val_nil() { return val{DAT_NIL, 0, {}}; }
inline val val_true() { return val{DAT_TRUE, 0, {}}; }
// A string or list value over `blk`, which the caller has checked (see val_from_data).
val val_block(std::uint8_t type, bytes blk);

// The result of val_data_length when the encoded length cannot be read (the data is too short
// for its length field or count byte, or a length field is below 2). It exceeds every buffer,
// so a caller's "does it fit" check rejects it.
constexpr std::size_t VAL_BAD_LENGTH = static_cast<std::size_t>(-1);

// The data length of a value of `type` whose stored data begins `data`: 4 for numbers; 2 for
// objects, function and property pointers, synonyms and redirects; the length field for
// strings, lists and display strings; 1 + 10 x count and 1 + 16 x count for the two template
// forms; 0 for every other code (code and frame markers take their length from elsewhere).
std::size_t val_data_length(std::uint8_t type, bytes data);

// The data length of stored data of `type`, checked to lie within `data`: for code and frame
// markers, whose length comes from elsewhere, all of `data`. A length that does not fit signals
// LST_ERR_BAD_STRING for strings and display strings, LST_ERR_BAD_LIST for any other type.
std::size_t val_checked_length(errcx& ec, std::uint8_t type, bytes data);

// The number of data bytes the value occupies as a list element: 4 for a number; 2 for an
// object, function or property pointer; the block length for a string or list; 0 otherwise.
std::size_t val_element_size(const val& v);

// Writes the type byte and the element data of `v` at the start of `dst`, which must hold
// 1 + val_element_size(v) bytes; returns the number of bytes written.
std::size_t val_store_element(mbytes dst, const val& v);

// The stack value of stored data of `type` (as the interpreter pushes a property or element).
// A string, list or display string whose length field does not fit `data` signals
// LST_ERR_BAD_STRING (strings) or LST_ERR_BAD_LIST (lists). Other types read what they need.
val val_from_data(errcx& ec, std::uint8_t type, bytes data);

// The counted block at the start of `data`, checked: its length field is at least 2 and fits
// `data`; otherwise `number` is signalled.
bytes blk_checked(errcx& ec, int number, bytes data);

// The content of the list block `list` (the bytes after the length field), checked.
bytes lst_content(errcx& ec, bytes list);

// Steps `rest` (the unread part of a list's content) past one element. An element that does
// not fit in `rest` signals LST_ERR_BAD_LIST.
void lst_skip_element(errcx& ec, bytes& rest);

// Whether the list block `list` is well formed: its length field is at least 2 and fits, and
// every element of its content steps within it (as lst_skip_element checks). Nested lists are
// not looked into: each is checked when it becomes a value of its own.
bool lst_well_formed(bytes list);

// Whether an element of `type`, as val_store_element writes it, steps back over exactly what
// was written: false for the types whose stored data val_store_element leaves out (display
// strings, templates, synonyms, redirects). A list built from a well-formed list and elements of
// such types is well formed by construction.
bool val_element_sound(std::uint8_t type);

// For a well-formed list block `list` (lst_well_formed): the offset of element `index`, stepping
// from element `from` (1 <= from <= index) at offset `from_at`, or 0 when `index` lies past the
// last element. Reads nothing outside `list`; checks nothing else, since the list was checked.
std::size_t lst_seek(bytes list, std::int32_t index, std::int32_t from, std::size_t from_at);

// The number of elements of the list block `list`.
std::size_t lst_count(errcx& ec, bytes list);

// The offset from the start of the list block of element number `index` (counting from 1):
// index 1 is offset 2. Index 0 or below signals 1021; past the last element, 1022.
std::size_t lst_element_offset(errcx& ec, bytes list, std::int32_t index);

// The position (counting from 1) of the first element equal to `v`, or 0 when there is none.
// Numbers match by value; objects, function and property pointers by number; strings and lists
// by length and bytes; nil and true elements match nil and true values; other types never match.
std::size_t lst_find_element(errcx& ec, bytes list, const val& v);

// True when the list holds an element with exactly the bytes of `element` (type byte and data).
bool lst_contains_bytes(errcx& ec, bytes list, bytes element);

// Joins the contents of two counted blocks of the same kind (string + string, list + list):
// the result has length a + b - 2. A result past LST_MAX_BLOCK signals ERR_HEAP_OVERFLOW.
std::size_t lst_concat_size(errcx& ec, bytes a, bytes b);
std::size_t lst_concat(errcx& ec, mbytes dst, bytes a, bytes b);

// The list `list` plus `v`: a list's elements are appended one by one (one level unwrapped);
// any other value becomes one new last element. Returns the result's length; `dst` must hold
// lst_append_size bytes. A result past LST_MAX_BLOCK signals ERR_HEAP_OVERFLOW. Both lists are
// stepped first, so that a damaged one is refused before it is copied, unless `formed` says that
// `list` (and `v` when it is a list) are known to be well formed (lst_well_formed).
std::size_t lst_append_size(errcx& ec, bytes list, const val& v, bool formed = false);
std::size_t lst_append(errcx& ec, mbytes dst, bytes list, const val& v, bool formed = false);

// lst_append where the result may take the place of the list itself: `block` starts with a
// well-formed list block and runs on past it into free bytes, and what appending `v` adds (a
// well-formed list's elements, or `v` as one element) is written right after the list, whose
// length field then counts it. Returns the new length, or 0, writing nothing, when the result
// would pass LST_MAX_BLOCK or the end of `block`. A list `v` must not overlap the free bytes.
std::size_t lst_append_in_place(mbytes block, const val& v);

// The list `list` minus `v`, written to `dst` (which must hold list.size() bytes); returns the
// result's length. A list value removes every element of `list` whose bytes equal an element
// of `v`; any other value removes the first element equal to it (as lst_find_element). When
// nothing is removed the result is a copy of `list`, of the same length.
std::size_t lst_remove(errcx& ec, mbytes dst, bytes list, const val& v);

// Equality of two values: different types are unequal; numbers by value; objects, function
// and property pointers by number; strings and lists by length and bytes; two values of any
// other same type are equal.
bool val_equal(const val& a, const val& b);

// Ordering: negative, zero or positive as a is below, equal to or above b. Two numbers compare
// as signed integers, two strings byte-wise unsigned (a proper prefix first). A string against
// another type signals LST_ERR_BAD_STRING; any other pair, LST_ERR_ORDER.
int val_compare(errcx& ec, const val& a, const val& b);

}  // namespace lumo
