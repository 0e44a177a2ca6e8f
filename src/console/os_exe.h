// os_exe: the blocks appended to an executable and the one walker of their trailer chain, used
// by the program to find its own blocks (os_find_exe_block) and by the disassembler.
//
// Each block: u32 check of the block's own file offset, 4-byte tag, payload; then a 12-byte
// trailer: u32 check of the trailer's file offset, the tag again, u32 file offset of the
// block's first byte. The last trailer ends the file; the chain is read back from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace lumo {

inline constexpr std::string_view OS_EXE_TAG_GAME{"MGAM"};    // payload: a whole game file
inline constexpr std::string_view OS_EXE_TAG_CONFIG{"RCFG"};  // payload: u32 length, option text
inline constexpr std::string_view OS_EXE_TAG_SAVEXT{"SAVX"};  // payload: u16 length, save extension
constexpr std::size_t OS_EXE_TAG_LEN = 4;
constexpr std::size_t OS_EXE_HEAD_SIZE = 8;
constexpr std::size_t OS_EXE_TRAILER_SIZE = 12;

// The check word stored for a block or trailer that starts at file offset `off`.
constexpr std::uint32_t os_exe_check(std::uint64_t off) { return ~static_cast<std::uint32_t>(off); }

// How a walk of the chain ended.
enum class os_exe_end : std::uint8_t {
  found,       // the block: its header at `start`, its trailer at `trailer`
  too_short,   // the file is shorter than a trailer
  no_trailer,  // no trailer ends at `trailer` + OS_EXE_TRAILER_SIZE
  bad_start,   // the trailer at `trailer` names a start that does not lie before it
  bad_header,  // the block's own header at `start` does not confirm its trailer
  not_found,   // the chain ends without the block
};

struct os_exe_walk {
  os_exe_end end = os_exe_end::not_found;
  std::uint64_t trailer = 0;
  std::uint32_t start = 0;
};

// Walks the chain of a file of `size` bytes back from its end to the block tagged `tag` (four
// bytes), reading through `read(offset, n, out)`, false when the `n` bytes at `offset` cannot
// be had. Each block lies before its trailer, so the walk only goes back and ends.
template <class Read>
os_exe_walk os_exe_find(std::uint64_t size, const char* tag, Read&& read) {
  auto u32 = [](const unsigned char* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  };
  os_exe_walk w;
  if (size < OS_EXE_TRAILER_SIZE) {
    w.end = os_exe_end::too_short;
    return w;
  }
  std::uint64_t t = size - OS_EXE_TRAILER_SIZE;
  for (;;) {
    w.trailer = t;
    unsigned char tr[OS_EXE_TRAILER_SIZE];
    if (!read(t, sizeof tr, tr) || u32(tr) != os_exe_check(t)) {
      w.end = os_exe_end::no_trailer;
      return w;
    }
    w.start = u32(tr + 8);
    if (w.start > t || t - w.start < OS_EXE_HEAD_SIZE) {
      w.end = os_exe_end::bad_start;
      return w;
    }
    if (std::memcmp(tr + 4, tag, OS_EXE_TAG_LEN) == 0) {
      unsigned char hd[OS_EXE_HEAD_SIZE];
      const bool confirmed = read(w.start, sizeof hd, hd) && u32(hd) == os_exe_check(w.start) &&
                             std::memcmp(hd + 4, tag, OS_EXE_TAG_LEN) == 0;
      w.end = confirmed ? os_exe_end::found : os_exe_end::bad_header;
      return w;
    }
    if (w.start < OS_EXE_TRAILER_SIZE) return w;
    t = w.start - OS_EXE_TRAILER_SIZE;
  }
}

}  // namespace lumo
