// con_page: what a console device that is a page in a browser shows itself. A page has no
// cells: the status line, the text window, the command line and the file prompt are parts of
// the page, so the console hands it text and requests instead of drawing them. Text reaches it
// as UTF-8 with the PC attribute it is shown in (con_device.h); keys, lines and the break
// check's Ctrl+C come through the device's read_byte as they do from a terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumo {

class con_page_device {
 public:
  virtual ~con_page_device() = default;

  // Text for the window: "\n" ends a line, "\r" takes back what stands on the line being
  // written (the "[More]" prompt is taken away so). Control bytes arrive as their pictures.
  virtual void page_text(std::string_view utf8, int attr) = 0;
  // The status line's left part (the game's status text), and the right-hand text.
  virtual void page_status(std::string_view utf8, int attr) = 0;
  virtual void page_score(std::string_view utf8) = 0;
  // Clears the window.
  virtual void page_clear() = 0;

  // While on, reads are for a command line typed in the page's own field, with the page's
  // line editor and history; its bytes then come as the line's UTF-8 and a line feed. While
  // off, a read that waits is for single keys (a "[More]", a key the game asked for).
  virtual void page_line(bool on) = 0;

  // The file prompt as a dialog listing `names` (the stored files of the prompt's type), with
  // a field for a new name when `save`, filled with `name`. True with the chosen name in
  // `name` (UTF-8), false when the player cancelled or the input ended.
  virtual bool page_file(std::string_view prompt, bool save, const std::vector<std::string>& names,
                         std::string& name) = 0;
};

}  // namespace lumo
