// wr_base: byte buffer and range checks.
#include "wr_base.h"

#include <limits>

#include "base/bytes.h"

namespace lumo {

// The old size is where the new bytes go, so it is read before the resize; the data pointer is
// fetched after it, because growing may move the storage.
void wr_buf::u16(std::uint16_t v) {
  const std::size_t at = b_.size();
  b_.resize(at + 2);
  st_u16(b_.data() + at, v);
}

void wr_buf::u32(std::uint32_t v) {
  const std::size_t at = b_.size();
  b_.resize(at + 4);
  st_u32(b_.data() + at, v);
}

// The patch functions get their bounds check here. The view points into the vector, so it must not
// be kept across an append.
std::span<std::uint8_t> wr_buf::span(std::size_t off, std::size_t n) {
  if (!bytes_fit(b_.size(), off, n)) throw wr_error("writer: patch outside the buffer");
  return std::span<std::uint8_t>(b_).subspan(off, n);
}

void wr_buf::patch_u8(std::size_t off, std::uint8_t v) { span(off, 1)[0] = v; }
void wr_buf::patch_u16(std::size_t off, std::uint16_t v) { st_u16(span(off, 2).data(), v); }
void wr_buf::patch_u32(std::size_t off, std::uint32_t v) { st_u32(span(off, 4).data(), v); }

namespace {
template <typename T>
T checked(std::int64_t v, const char* what) {
  // The limits of each type used here fit in 64 signed bits, so nothing wraps: for 8 unsigned
  // bits, -1 and 256 both throw, 0 and 255 pass.
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
    throw wr_error(std::string(what) + " out of range: " + std::to_string(v));
  return static_cast<T>(v);
}
}  // namespace

std::uint8_t wr_check_u8(std::int64_t v, const char* what) {
  return checked<std::uint8_t>(v, what);
}
std::uint16_t wr_check_u16(std::int64_t v, const char* what) {
  return checked<std::uint16_t>(v, what);
}
std::int16_t wr_check_i16(std::int64_t v, const char* what) {
  return checked<std::int16_t>(v, what);
}
std::int32_t wr_check_i32(std::int64_t v, const char* what) {
  return checked<std::int32_t>(v, what);
}

}  // namespace lumo
