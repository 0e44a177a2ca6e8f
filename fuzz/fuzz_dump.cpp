// Fuzz target: the game dumper over the input's bytes, every section on, property names
// supplied for some numbers, listing and defect reports to a null stream.
#include "dump.h"
#include "fuzz.h"

namespace lumo {

bool fuzz_dump(bytes in) {
  std::FILE* out = fuzz_null_stream();
  dump_options opt;
  opt.err = out;
  // Names for half the numbers, so both the named and the unnamed form are printed.
  opt.prop_name = [](std::uint16_t prop) -> const char* { return prop % 2 ? "named" : nullptr; };
  const int rc = dump_bytes(in, "fuzz.gam", out, opt);
  fuzz_check(rc == 0 || rc == 1, "dump_bytes returned neither 0 nor 1");
  std::fclose(out);
  return rc == 0;
}

}  // namespace lumo
