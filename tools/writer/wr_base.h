// wr_base: the writer's error type and its growing little-endian byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// Misuse of the writer or the assembler: a value out of range for its field, a duplicate
// object number, an unbound label, a record too big for the format. The message says which.
class wr_error : public std::runtime_error {
 public:
  explicit wr_error(const std::string& what) : std::runtime_error(what) {}
};

using wr_bytes = std::vector<std::uint8_t>;

// An append-only byte buffer with little-endian writers and patching of fields written
// earlier (for sizes and positions known only later).
class wr_buf {
 public:
  std::size_t size() const { return b_.size(); }
  const wr_bytes& bytes() const { return b_; }
  wr_bytes take() { return std::move(b_); }

  void u8(std::uint8_t v) { b_.push_back(v); }
  void u16(std::uint16_t v);
  void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
  void u32(std::uint32_t v);
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void put(std::span<const std::uint8_t> data) { append(data.data(), data.size()); }
  void put(std::string_view text) {
    append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  // `n` zero bytes.
  void zeros(std::size_t n) { b_.insert(b_.end(), n, 0); }

  // Overwrite a field written earlier; the field must lie inside the buffer.
  void patch_u8(std::size_t off, std::uint8_t v);
  void patch_u16(std::size_t off, std::uint16_t v);
  void patch_u32(std::size_t off, std::uint32_t v);
  // Mutable view of bytes written earlier (to scramble them in place).
  std::span<std::uint8_t> span(std::size_t off, std::size_t n);

 private:
  // Grows the buffer and copies (a range insert here trips a false overflow warning of the
  // optimiser).
  void append(const std::uint8_t* data, std::size_t n) {
    if (n == 0) return;
    const std::size_t at = b_.size();
    b_.resize(at + n);
    std::memcpy(b_.data() + at, data, n);
  }

  wr_bytes b_;
};

// Range checks shared by the writer's entry points; `what` names the field in the message.
std::uint8_t wr_check_u8(std::int64_t v, const char* what);
std::uint16_t wr_check_u16(std::int64_t v, const char* what);
std::int16_t wr_check_i16(std::int64_t v, const char* what);
std::int32_t wr_check_i32(std::int64_t v, const char* what);

}  // namespace lumo
