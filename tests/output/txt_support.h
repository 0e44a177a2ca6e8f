// Helpers for the formatter tests: a formatter whose console is a byte string, keys from a
// queue, and format strings evaluated from a table of texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "output/txt.h"

namespace lumo::txttest {

// A formatter wired to a test console: `screen` holds every byte the console received
// (lines, "[More]" prompts), `keys` feeds the prompts, `hilite` decides the highlight codes.
struct fmt_env {
  std::unique_ptr<txtcx> cx = std::make_unique<txtcx>();
  std::string screen;
  std::deque<int> keys;
  bool hilite = true;       // a console with highlighting (codes 1 and 2)
  bool interactive = true;  // someone can answer "[More]"
  std::string title;
  std::map<std::uint16_t, std::string> props;  // what each format-string property prints
  int evaluations = 0;

  explicit fmt_env(int width = 80) {
    txt_init(*cx);
    txt_console_ops ops;
    ops.ctx = this;
    ops.write = [](void* c, const char* t, std::size_t n) {
      static_cast<fmt_env*>(c)->screen.append(t, n);
    };
    ops.wait_key = [](void* c) {
      auto& e = *static_cast<fmt_env*>(c);
      if (e.keys.empty()) return -1;
      int k = e.keys.front();
      e.keys.pop_front();
      return k;
    };
    ops.highlight_code = [](void* c, int which) {
      return static_cast<fmt_env*>(c)->hilite ? which : 0;
    };
    ops.can_prompt = [](void* c) { return static_cast<fmt_env*>(c)->interactive; };
    ops.set_window_title = [](void* c, const char* t) { static_cast<fmt_env*>(c)->title = t; };
    cx->txt_console = ops;
    txt_set_width(*cx, width);
    txt_set_evaluator(
        *cx,
        [](void* c, mcmon, std::uint16_t prop) {
          auto& e = *static_cast<fmt_env*>(c);
          ++e.evaluations;
          txt_print(*e.cx, e.props[prop].c_str());
        },
        this);
  }

  // Installs format strings: each name (lower case) with the property number it evaluates.
  void formats(const std::vector<std::pair<std::string, std::uint16_t>>& names) {
    std::vector<std::uint8_t> t;
    for (const auto& [name, prop] : names) {
      auto len = static_cast<std::uint16_t>(name.size() + 2);
      t.insert(t.end(), {static_cast<std::uint8_t>(prop), static_cast<std::uint8_t>(prop >> 8),
                         static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8)});
      t.insert(t.end(), name.begin(), name.end());
    }
    txt_set_format_table(*cx, t);
  }

  void print(const std::string& text) { txt_print_len(*cx, text.data(), text.size()); }
  // Prints, ends the line, and returns what the console received.
  std::string run(const std::string& text) {
    print(text);
    txt_flush(*cx, 1);
    return screen;
  }
};

}  // namespace lumo::txttest
