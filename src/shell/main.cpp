// The program entry: plain mode, console options, the merged argument list, then the driver.
#include <cstring>

#include "console/os_console.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (strcasecmp(argv[i], "-plain") == 0) lumo::os_set_plain();
  lumo::os_console_init(argc, argv);
  lumo::os_console_term();
  return 1;
}
