// vocidx: an auxiliary hash index over the vocabulary table, so that adding a word finds its
// existing entry, and an entry its existing relation for an object, without walking a chain.
//
// The index only answers "where is it": the hash chains and relation lists stay the table
// itself, in their order, and the parser walks them as before. The table keeps the index in
// step with every entry and relation it links or unlinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo {

// An open-addressing set of 32-bit values (word references or relation indices), each filed
// under a 32-bit hash of its key that the caller computes. Linear probing; erasing shifts the
// following run back, so no tombstones slow the probes down.
class voc_index {
 public:
  // The first value filed under `hash` for which `same(value)` holds, or `none`.
  template <class Same>
  std::uint32_t find(std::uint32_t hash, Same same, std::uint32_t none) const {
    if (slots_.empty()) return none;
    for (std::size_t i = hash & mask(); slots_[i].value != EMPTY; i = (i + 1) & mask())
      if (slots_[i].hash == hash && same(slots_[i].value)) return slots_[i].value;
    return none;
  }

  // Files `value`, which must not be filed yet, under `hash`.
  void insert(std::uint32_t hash, std::uint32_t value);

  // Makes room for `n` values in all without growing again.
  void reserve(std::size_t n);

  // Removes `value` filed under `hash`; nothing when it is not filed.
  void erase(std::uint32_t hash, std::uint32_t value);

 private:
  static constexpr std::uint32_t EMPTY = 0xFFFFFFFF;
  struct slot {
    std::uint32_t hash;
    std::uint32_t value = EMPTY;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  void rehash(std::size_t size);

  std::vector<slot> slots_;  // a power of two in size, at most half full
  std::size_t used_ = 0;
};

}  // namespace lumo
