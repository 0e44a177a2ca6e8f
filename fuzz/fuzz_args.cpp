// Fuzz target: the argument list's readers. The input is split into tokens as configuration
// text, and it is also taken as the executable whose stored blocks ("RCFG" configuration,
// "SAVX" save extension) are merged with a command line.
#include <cstring>

#include "fuzz.h"
#include "shell/args.h"

namespace lumo {

namespace {

// The stored configuration comes from the input, so its tokens together are never longer.
thread_local std::size_t input_size = 0;

// Receives the merged list: the program, the options with values ("-l" has lost its value),
// the stored configuration's tokens, then the rest of the command line, terminated.
int check_merged(int argc, char** argv, void*, const char* save_ext, const args_origin& origin) {
  fuzz_check(argc >= 5 && argv[argc] == nullptr, "merged list cut short or not terminated");
  const char* fixed[] = {"lumo", "-i", "script", "-l"};
  for (int i = 0; i < 4; ++i)
    fuzz_check(std::strcmp(argv[i], fixed[i]) == 0, "options with values not first");
  fuzz_check(std::strcmp(argv[argc - 1], "game.gam") == 0, "the command line's rest not last");
  std::size_t stored = 0;
  for (int i = 4; i < argc - 1; ++i) stored += std::strlen(argv[i]);
  fuzz_check(stored <= input_size, "stored tokens longer than the file they came from");
  fuzz_check(origin.config_first == 4 && origin.config_first + origin.config_count == argc - 1,
             "the stored tokens' place not where they are");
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
  input_size = in.size();
  // Options with values and one without its value, moved before the stored configuration.
  char a0[] = "lumo", a1[] = "-i", a2[] = "script", a3[] = "game.gam", a4[] = "-l";
  char* argv[] = {a0, a1, a2, a3, a4, nullptr};
  args_merge_from(f.path(), 5, argv, "ilo", nullptr, check_merged);
  return !tokens.empty();
}

}  // namespace lumo
