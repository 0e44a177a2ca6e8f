// tmux_session: a program running in a terminal of a given size, driven the way a player
// drives it: keys sent through tmux, the screen read back with its colours. Each session has
// a tmux server of its own, gone with the object; every wait is bounded.
#pragma once

#include <string>
#include <string_view>

namespace lumo::test {

class tmux_session {
 public:
  // Starts `command` (a shell command line) in a `columns` x `rows` terminal in `dir`, with
  // TERM=tmux-256color and a UTF-8 locale. The pane stays after the program ends, so that
  // what it left on the terminal can be read.
  tmux_session(const std::string& command, const std::string& dir, int columns = 80, int rows = 25);
  ~tmux_session();
  tmux_session(const tmux_session&) = delete;
  tmux_session& operator=(const tmux_session&) = delete;

  // Whether tmux runs here at all (the tests are skipped without it).
  static bool available();
  bool started() const { return started_; }

  // Types text as it stands.
  void type(std::string_view text);
  // Presses keys by tmux's names ("Up", "F1", "Escape", "C-c", "Enter", "PPage"...).
  void press(const std::string& keys);
  void resize(int columns, int rows);

  // The screen's text, one line per row (trailing blanks cut); with `colours` the escape
  // sequences of each cell's colours and attributes are kept.
  std::string screen(bool colours = false) const;
  // One row of the screen's text.
  std::string row(int r) const;
  // Waits until the screen shows `text` (true) or `ms` milliseconds pass (false).
  bool wait_for(std::string_view text, int ms = 10000) const;
  // Waits until row `r` reads `text` (trailing blanks cut).
  bool wait_for_row(int r, std::string_view text, int ms = 10000) const;
  // Waits until the program has ended; its exit status, or -1 when it did not end in time.
  int wait_exit(int ms = 10000) const;
  // A tmux format variable of the pane (e.g. "alternate_on", "cursor_flag").
  std::string pane_value(const std::string& name) const;

 private:
  std::string tmux(const std::string& args) const;
  std::string socket_;
  bool started_ = false;
};

}  // namespace lumo::test
