// The libFuzzer entry of one target: built once per target with LUMO_FUZZ_ENTRY naming the
// entry function (fuzz.h).
#include <cstddef>
#include <cstdint>

#include "fuzz.h"

#ifndef LUMO_FUZZ_ENTRY
#error "LUMO_FUZZ_ENTRY must name the target's entry function"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumo::LUMO_FUZZ_ENTRY(lumo::bytes(data, size));  // whether the input was sound is no matter
  return 0;
}
