// Fuzz target: the argument list's readers. The input is split into tokens as configuration
// text, and it is also taken as the executable whose stored blocks ("RCFG" configuration,
// "SAVX" save extension) are merged with a command line.
#include <cstring>

#include "fuzz.h"
#include "shell/args.h"

namespace lumo {

namespace {

// Receives the merged list: checks what args_merge promises of it.
int check_merged(int argc, char** argv, void*, const char* save_ext) {
  fuzz_check(argc >= 1 && argv[argc] == nullptr, "merged list not terminated");
  fuzz_check(std::strcmp(argv[0], "lumo") == 0, "program name not first");
  // Every argument must be a terminated text inside memory the merge owns.
  for (int i = 0; i < argc; ++i) fuzz_check(argv[i] != nullptr, "an argument is missing");
  std::size_t len = 0;
  for (int i = 0; i < argc; ++i) len += std::strlen(argv[i]);
  fuzz_check(len < (std::size_t{1} << 31), "arguments longer than any input");
  fuzz_check(!save_ext || std::strlen(save_ext) <= ARGS_SAVEXT_MAX, "save extension too long");
  return 0;
}

}  // namespace

bool fuzz_args(bytes in) {
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  const std::vector<std::string> tokens = args_tokens(text);
  for (const std::string& t : tokens)
    fuzz_check(t.size() <= text.size(), "a token longer than its text");

  const fuzz_file f(in);
  // Options with values before and after the stored configuration, one value missing.
  char a0[] = "lumo", a1[] = "-i", a2[] = "script", a3[] = "game.gam", a4[] = "-l";
  char* argv[] = {a0, a1, a2, a3, a4, nullptr};
  args_merge_from(f.path(), 5, argv, "ilo", nullptr, check_merged);
  return !tokens.empty();
}

}  // namespace lumo
