// os_console: the plain back end (standard input and output).
#include "console/os_console.h"

#include <cstdio>
#include <cstring>

namespace lumo {

namespace {
bool plain_requested = false;

bool is_console_option(const char* arg) {
  return (arg[0] == '-' || arg[0] == '/') && (arg[1] == 'b' || arg[1] == 'B');
}
}  // namespace

void os_set_plain() { plain_requested = true; }
bool os_is_plain() { return true; }

void os_console_init(int& argc, char** argv) {
  while (argc > 1 && is_console_option(argv[argc - 1])) argv[--argc] = nullptr;
}

void os_console_term() { std::fflush(stdout); }

void os_write_text(const char* text) { std::fputs(text, stdout); }

void os_flush() { std::fflush(stdout); }

int os_wait_key() {
  std::fflush(stdout);
  int c = std::getchar();
  return c == EOF ? -1 : c;
}

}  // namespace lumo
