// vocidx: the vocabulary's auxiliary hash index.
#include "vocab/vocidx.h"

#include <utility>

namespace lumo {

void voc_index::insert(std::uint32_t hash, std::uint32_t value) {
  if (2 * (used_ + 1) > slots_.size()) rehash(slots_.empty() ? 64 : 2 * slots_.size());
  std::size_t i = hash & mask();
  while (slots_[i].value != EMPTY) i = (i + 1) & mask();
  slots_[i] = slot{hash, value};
  ++used_;
}

void voc_index::erase(std::uint32_t hash, std::uint32_t value) {
  if (slots_.empty()) return;
  std::size_t i = hash & mask();
  while (slots_[i].value != value) {
    if (slots_[i].value == EMPTY) return;
    i = (i + 1) & mask();
  }
  // Close the gap: a later slot of the run moves into it unless its home lies between the gap
  // and itself (it would then be found no more).
  for (std::size_t j = (i + 1) & mask(); slots_[j].value != EMPTY; j = (j + 1) & mask()) {
    const std::size_t home = slots_[j].hash & mask();
    if (((j - home) & mask()) >= ((j - i) & mask())) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i].value = EMPTY;
  --used_;
}

void voc_index::reserve(std::size_t n) {
  std::size_t size = slots_.empty() ? 64 : slots_.size();
  while (size < 2 * n) size *= 2;
  if (size > slots_.size()) rehash(size);
}

void voc_index::rehash(std::size_t size) {
  std::vector<slot> old = std::exchange(slots_, std::vector<slot>(size));
  used_ = 0;
  for (const slot& s : old)
    if (s.value != EMPTY) insert(s.hash, s.value);
}

}  // namespace lumo
