// The parser's links for tests that type lines: a formatter whose console is a string (texts
// compared as written, nobody answering "[More]"), a line reader fed from a queue that shows
// each line after its prompt as a command script shows it, and the prompts each read was
// given. An environment derives from it beside its runtime and calls wire_parser once the
// interpreter context exists.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "output/txt.h"
#include "output/txt_support.h"
#include "parser/vocio.h"
#include "vm/run.h"

namespace lumo::test {

struct parse_io {
  txttest::fmt_env fmt{200};
  vocio io;
  std::deque<std::string> input;     // lines the reader hands out
  std::vector<std::string> prompts;  // the prompt text each read was given

  parse_io() {
    fmt.cx->txt_double_space = false;
    fmt.interactive = false;
  }

  // Game output and parser output both go through the formatter; the parser reads the
  // vocabulary `vcx` and runs code in `rcx`. The reader reports the end of input once the
  // queue is empty.
  void wire_parser(voccx& vcx, runcx& rcx) {
    rcx.runcxprt = [](void* c, const char* text, std::size_t len) {
      txt_print_len(*static_cast<txtcx*>(c), text, len);
    };
    rcx.runcxprc = fmt.cx.get();
    io.vociovoc = &vcx;
    io.vociorun = &rcx;
    io.vociotxt = fmt.cx.get();
    io.vociordc = this;
    io.vocioread = [](void* c, const char* prompt, char* buf, std::size_t size) -> int {
      parse_io& e = *static_cast<parse_io*>(c);
      e.prompts.emplace_back(prompt ? prompt : "(none)");
      if (e.input.empty()) return 1;
      const std::string line = e.input.front();
      e.input.pop_front();
      txt_print(*e.fmt.cx, prompt ? prompt : "");
      txt_print(*e.fmt.cx, line.c_str());
      txt_flush(*e.fmt.cx, 1);
      std::snprintf(buf, size, "%s", line.c_str());
      return 0;
    };
  }
};

}  // namespace lumo::test
