// The console over a page (the browser's device): what the page is handed for the window,
// the status line and the score, lines typed in the page's command line, the break check,
// the file dialog and a resize. The browser itself is tested by web/tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/con.h"
#include "console/con_prompt.h"
#include "console/os_console.h"
#include "support/memory_screen.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

using test::memory_screen;

// A page in memory: the operations it was handed, one string each, and input as a memory
// screen's (scripted bytes, a clock that moves when a wait runs out).
class memory_page : public memory_screen, public con_page_device {
 public:
  memory_page() { make_stream(); }
  con_page_device* page() override { return this; }
  con_size size() override { return {columns, rows}; }
  bool take_resized() override { return std::exchange(resized, false); }

  void page_text(std::string_view utf8, int attr) override {
    ops.push_back("t" + std::to_string(attr) + ":" + std::string(utf8));
  }
  void page_status(std::string_view utf8, int attr) override {
    ops.push_back("s" + std::to_string(attr) + ":" + std::string(utf8));
  }
  void page_score(std::string_view utf8) override { ops.push_back("c:" + std::string(utf8)); }
  void page_clear() override { ops.push_back("x"); }
  void page_line(bool on) override { ops.push_back(on ? "line on" : "line off"); }
  bool page_file(std::string_view prompt, bool save, const std::vector<std::string>& names,
                 std::string& name) override {
    std::string o = "file " + std::string(prompt) + (save ? " save [" : " open [");
    for (const std::string& n : names) o += n + ";";
    ops.push_back(o + "] " + name);
    if (!answer) return false;
    name = *answer;
    return true;
  }

  std::vector<std::string> ops;
  int columns = 90, rows = 30;
  bool resized = false;
  std::optional<std::string> answer;  // the dialog's answer; none: cancelled
};

struct page_console {
  page_console() {
    con_init(cx, page, false, nullptr);
    page.ops.clear();
  }
  memory_page page;
  concx cx;
};

void show(concx& cx, std::string_view text) { con_write(cx, text.data(), text.size()); }

TEST(ConPage, WindowTextGoesToThePageInItsAttributesAsUtf8) {
  page_console p;
  p.cx.con_attr_highlight = 14;  // as a colour file would set it
  // Highlight codes switch attributes and take no text; code page bytes become UTF-8, control
  // bytes their pictures; line ends and carriage returns pass for the page to act on.
  show(p.cx,
       "Caf\x82 \x02"
       "bold\x01 end\x03\n[More]\r");
  EXPECT_EQ(p.page.ops, (std::vector<std::string>{"t7:Café ", "t14:bold", "t7: end♥\n[More]\r"}));
  EXPECT_TRUE(p.cx.con_plain);  // no cells: nothing is drawn
}

TEST(ConPage, StatusLineScoreAndClearing) {
  page_console p;
  con_set_status_mode(p.cx, 1);
  show(p.cx, "\nLantern \x02Room\x01\n");
  show(p.cx, "discarded until the mode changes");
  con_set_status_mode(p.cx, 0);
  con_show_score_text(p.cx, "10/5");
  show(p.cx, "\x02hi");
  con_clear_window(p.cx);
  show(p.cx, "after");
  EXPECT_EQ(p.page.ops,
            (std::vector<std::string>{"s23:Lantern Room", "c:10/5", "t15:hi", "x", "t7:after"}));
}

void draw_status(void* ctx) {
  concx& cx = *static_cast<concx*>(ctx);
  con_set_status_mode(cx, 1);
  show(cx, "Jetty");
  con_set_status_mode(cx, 0);
}

TEST(ConPage, ALineIsTypedInThePageAfterTheStatusLineIsDrawnAgain) {
  page_console p;
  p.cx.con_status = draw_status;
  p.cx.con_status_ctx = &p.cx;
  con_show_score_text(p.cx, "0/1");
  p.page.ops.clear();
  // The line's UTF-8 and its line feed, with a stray Ctrl+C (a late Stop) left out.
  p.page.type("x caf\xc3\xa9\x03 \xe2\x80\x9cit\xe2\x80\x9d\n");
  char buf[64];
  ASSERT_NE(con_page_read_line(p.cx, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "x caf\x82 \"it\"");
  EXPECT_EQ(p.page.ops,
            (std::vector<std::string>{"s23:", "s23:Jetty", "c:0/1", "line on", "line off"}));
  // The end of input gives no line.
  EXPECT_EQ(con_page_read_line(p.cx, buf, sizeof buf), nullptr);
}

TEST(ConPage, TheBreakCheckTakesCtrlCAndKeepsTheOtherKeys) {
  page_console p;
  EXPECT_FALSE(con_break_requested(p.cx));
  p.page.type(
      "ab\x03"
      "c");
  EXPECT_TRUE(con_break_requested(p.cx));
  EXPECT_FALSE(con_break_requested(p.cx));
  std::string keys;
  for (int i = 0; i < 3; ++i) keys += static_cast<char>(con_get_key(p.cx));
  EXPECT_EQ(keys, "abc");
}

TEST(ConPage, AResizeTheDeviceLearntOfReachesTheFormatter) {
  page_console p;
  int width = 0;
  p.cx.con_geometry = [](void* ctx, int w, int) { *static_cast<int*>(ctx) = w; };
  p.cx.con_geometry_ctx = &width;
  p.page.columns = 60;
  p.page.resized = true;
  std::uint8_t b = 0;
  EXPECT_EQ(con_read_key(p.cx, b, 10, true), CON_KEY_TIMEOUT);
  EXPECT_EQ(width, 60);
}

// The file dialog lists the stored files of the prompt's type in the current directory,
// where the page keeps them, and remembers a saved game's name with its extension.
TEST(ConPage, TheFilePromptIsThePagesDialog) {
  test::temp_dir dir;
  for (const char* f : {"b.sav", "A.SAV", "notes.txt", ".hidden.sav"})
    test::write_file(dir.file(f), "");
  std::filesystem::create_directory(dir.file("sub.sav"));
  test::scoped_cwd here(dir.path());
  page_console p;
  constexpr int FILE_SAV = 1;
  char buf[32] = "unchanged";

  p.page.answer.reset();
  EXPECT_EQ(con_prompt_page(p.cx, "Save game as", buf, sizeof buf, OS_PROMPT_SAVE, FILE_SAV), 1);
  EXPECT_STREQ(buf, "unchanged");

  p.page.answer = "ma\xc3\xafs";  // typed in UTF-8, answered in the code page
  EXPECT_EQ(con_prompt_page(p.cx, "Save game as", buf, sizeof buf, OS_PROMPT_SAVE, FILE_SAV), 0);
  EXPECT_STREQ(buf, "ma\x8bs");
  p.page.answer = "A.SAV";
  EXPECT_EQ(con_prompt_page(p.cx, "Restore", buf, sizeof buf, OS_PROMPT_OPEN, FILE_SAV), 0);
  EXPECT_STREQ(buf, "A.SAV");
  p.page.answer = std::string(40, 'n');  // longer than the answer's room
  EXPECT_EQ(con_prompt_page(p.cx, "Restore", buf, sizeof buf, OS_PROMPT_OPEN, FILE_SAV), 1);
  EXPECT_STREQ(buf, "A.SAV");

  EXPECT_EQ(p.page.ops, (std::vector<std::string>{
                            "file Save game as save [A.SAV;b.sav;] ",
                            "file Save game as save [A.SAV;b.sav;] ",
                            "file Restore open [A.SAV;b.sav;] maïs.SAV",
                            "file Restore open [A.SAV;b.sav;] maïs.SAV",
                        }));
}

}  // namespace
}  // namespace lumo
