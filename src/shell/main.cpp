// The program entry: plain mode, console options, the merged argument list, then the driver;
// a run ended by a signal ends the process by that signal once the terminal is given back.
// "--help", "-h" and "--version" only print to standard output: the console stays plain for
// them, so that asking for the usage never takes the whole screen.
#include <cstring>

#include "console/os_console.h"
#include "shell/args.h"
#include "shell/trd.h"

int main(int argc, char** argv) {
  const lumo::trd_info info = lumo::trd_info_request(argc, argv);
  if (info != lumo::trd_info::none) lumo::os_set_plain();
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-plain") == 0) lumo::os_set_plain();
  lumo::os_console_init(argc, argv);
  int code = info != lumo::trd_info::none
                 ? lumo::trd_print_info(info)
                 : lumo::args_merge(argc, argv, "", lumo::ARGS_FILE_NAME, lumo::trd_run);
  lumo::os_console_term();
  lumo::os_end_by_signal();
  return lumo::os_output_failed() ? 1 : code;
}
