// bytes: little-endian access to byte strings (game files, saved games, object records, byte
// code, lists).
//
// Three tiers:
//   ld_* / st_*          unchecked, on a raw pointer: for bytes the caller has just validated
//                        (for instance with `bytes_fit`) or owns outright.
//   try_rd_* / try_wr_*  checked against a span; report failure by returning false and leave
//                        the output (or the span) untouched.
//   rd_* / wr_*          checked against a span; signal the given error number (facility MORV,
//                        no arguments) on the given error context when out of bounds.
// Offsets and sizes are std::size_t and every check is written so that it cannot overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumo {

struct errcx;

using bytes = std::span<const std::uint8_t>;
using mbytes = std::span<std::uint8_t>;

// True when `n` bytes starting at `off` lie inside a buffer of `size` bytes.
constexpr bool bytes_fit(std::size_t size, std::size_t off, std::size_t n) {
  return off <= size && n <= size - off;
}

// Signals `number` (facility MORV, no arguments) on `ec`.
[[noreturn]] void bytes_fail(errcx& ec, int number);

// ---- unchecked ----

inline std::uint8_t ld_u8(const std::uint8_t* p) { return p[0]; }
inline std::uint16_t ld_u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::int16_t ld_i16(const std::uint8_t* p) { return static_cast<std::int16_t>(ld_u16(p)); }
inline std::uint32_t ld_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t ld_i32(const std::uint8_t* p) { return static_cast<std::int32_t>(ld_u32(p)); }

inline void st_u8(std::uint8_t* p, std::uint8_t v) { p[0] = v; }
inline void st_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void st_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void st_i32(std::uint8_t* p, std::int32_t v) { st_u32(p, static_cast<std::uint32_t>(v)); }

// ---- checked, reporting failure ----

inline bool try_rd_u8(bytes s, std::size_t off, std::uint8_t& out) {
  if (!bytes_fit(s.size(), off, 1)) return false;
  out = ld_u8(s.data() + off);
  return true;
}
inline bool try_rd_u16(bytes s, std::size_t off, std::uint16_t& out) {
  if (!bytes_fit(s.size(), off, 2)) return false;
  out = ld_u16(s.data() + off);
  return true;
}
inline bool try_rd_u32(bytes s, std::size_t off, std::uint32_t& out) {
  if (!bytes_fit(s.size(), off, 4)) return false;
  out = ld_u32(s.data() + off);
  return true;
}
inline bool try_rd_i32(bytes s, std::size_t off, std::int32_t& out) {
  if (!bytes_fit(s.size(), off, 4)) return false;
  out = ld_i32(s.data() + off);
  return true;
}
inline bool try_wr_u16(mbytes s, std::size_t off, std::uint16_t v) {
  if (!bytes_fit(s.size(), off, 2)) return false;
  st_u16(s.data() + off, v);
  return true;
}
inline bool try_wr_u32(mbytes s, std::size_t off, std::uint32_t v) {
  if (!bytes_fit(s.size(), off, 4)) return false;
  st_u32(s.data() + off, v);
  return true;
}

// ---- checked, signalling `number` ----

inline std::uint8_t rd_u8(errcx& ec, int number, bytes s, std::size_t off) {
  if (!bytes_fit(s.size(), off, 1)) bytes_fail(ec, number);
  return ld_u8(s.data() + off);
}
inline std::uint16_t rd_u16(errcx& ec, int number, bytes s, std::size_t off) {
  if (!bytes_fit(s.size(), off, 2)) bytes_fail(ec, number);
  return ld_u16(s.data() + off);
}
inline std::int16_t rd_i16(errcx& ec, int number, bytes s, std::size_t off) {
  return static_cast<std::int16_t>(rd_u16(ec, number, s, off));
}
inline std::uint32_t rd_u32(errcx& ec, int number, bytes s, std::size_t off) {
  if (!bytes_fit(s.size(), off, 4)) bytes_fail(ec, number);
  return ld_u32(s.data() + off);
}
inline std::int32_t rd_i32(errcx& ec, int number, bytes s, std::size_t off) {
  return static_cast<std::int32_t>(rd_u32(ec, number, s, off));
}
// The `n` bytes at `off`, as a span.
inline bytes rd_span(errcx& ec, int number, bytes s, std::size_t off, std::size_t n) {
  if (!bytes_fit(s.size(), off, n)) bytes_fail(ec, number);
  return s.subspan(off, n);
}

inline void wr_u8(errcx& ec, int number, mbytes s, std::size_t off, std::uint8_t v) {
  if (!bytes_fit(s.size(), off, 1)) bytes_fail(ec, number);
  st_u8(s.data() + off, v);
}
inline void wr_u16(errcx& ec, int number, mbytes s, std::size_t off, std::uint16_t v) {
  if (!bytes_fit(s.size(), off, 2)) bytes_fail(ec, number);
  st_u16(s.data() + off, v);
}
inline void wr_u32(errcx& ec, int number, mbytes s, std::size_t off, std::uint32_t v) {
  if (!bytes_fit(s.size(), off, 4)) bytes_fail(ec, number);
  st_u32(s.data() + off, v);
}
inline void wr_i32(errcx& ec, int number, mbytes s, std::size_t off, std::int32_t v) {
  wr_u32(ec, number, s, off, static_cast<std::uint32_t>(v));
}

}  // namespace lumo
