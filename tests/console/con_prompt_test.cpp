// The full-screen file prompt: the box, the listing, the keys, the answer and the state kept
// from one prompt to the next.
#include "console/con_prompt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/con.h"
#include "console/os_console.h"
#include "support/memory_screen.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::memory_screen;
using test::temp_dir;
using test::write_file;

constexpr const char* UP = "\x1b[A";
constexpr const char* DOWN = "\x1b[B";
constexpr int FILE_SAV = 1;
constexpr int FILE_TXT = 7;
constexpr int BOX_BOTTOM = 21;  // three rows above the last window row of 25 rows

// A memory screen that keeps a copy of itself when the prompt waits for a key after the
// scripted ones ran out, so that the box can be looked at as the player last saw it, before
// the prompt ends and clears it. (Timed reads look for the rest of a key and do not count.)
class snapshot_screen : public memory_screen {
 public:
  int read_byte(int wait_ms) override {
    if (wait_ms < 0 && !input_left() && !shot) shot = static_cast<const memory_screen&>(*this);
    return memory_screen::read_byte(wait_ms);
  }
  std::optional<memory_screen> shot;
};

std::string repeat(const char* key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += key;
  return s;
}

// A console over an 80 x 25 snapshot screen and a directory with two saved games in either
// case, a text file, a hidden saved game and a subdirectory holding one saved game.
class FilePrompt : public ::testing::Test {
 protected:
  FilePrompt() {
    con_init(cx, screen, false, nullptr);
    for (const char* f : {"a.sav", "B.SAV", "notes.txt", ".hidden.sav"})
      write_file(dir.file(f), "");
    fs::create_directory(dir.file("sub"));
    write_file(dir.file("sub/inner.sav"), "");
    cx.con_files.directory = dir.path();
    cx.con_files.started = true;
  }

  // Runs one prompt over `keys`; `answer` starts as "keep" and gets what the prompt gave.
  int run(const std::string& keys, int prompt_type, int file_type = FILE_SAV,
          std::size_t size = 256) {
    screen.shot.reset();
    screen.type(keys);
    std::vector<char> buf(size, '\0');
    std::strncpy(buf.data(), "keep", size - 1);
    const int r = con_prompt_file(cx, "Choose a file", buf.data(), size, prompt_type, file_type);
    answer = buf.data();
    return r;
  }

  // The list's names as the box showed them (rows 6 to the row above the bottom edge).
  std::vector<std::string> shown_list() const {
    std::vector<std::string> names;
    for (int r = 6; r < BOX_BOTTOM; ++r) {
      std::string cell = screen.shot->row(r).substr(17, 14);
      cell.erase(cell.find_last_not_of(' ') + 1);
      if (!cell.empty()) names.push_back(cell);
    }
    return names;
  }

  // Text on the snapshot at a row from a column, `n` characters.
  std::string shot_at(int row, int col, std::size_t n) const {
    return screen.shot->row(row).substr(static_cast<std::size_t>(col), n);
  }

  temp_dir dir;
  snapshot_screen screen;
  concx cx;
  std::string answer;
};

TEST_F(FilePrompt, OpenBoxShowsFrameDirectoryListAndHelp) {
  EXPECT_EQ(run("", OS_PROMPT_OPEN), 1);  // the input ended: cancelled
  ASSERT_TRUE(screen.shot);
  const memory_screen& s = *screen.shot;

  struct frame_cell {
    int row, col;
    std::uint8_t ch;
  };
  const frame_cell frame[] = {
      {3, 15, 0xDA},  {3, 65, 0xBF},  {BOX_BOTTOM, 15, 0xC0}, {BOX_BOTTOM, 65, 0xD9},
      {3, 40, 0xC4},  {4, 15, 0xB3},  {4, 65, 0xB3},          {5, 15, 0xC3},
      {5, 31, 0xC2},  {5, 33, 0xC2},  {5, 65, 0xB4},          {5, 40, 0xC4},
      {12, 31, 0xB3}, {12, 33, 0xB3}, {BOX_BOTTOM, 31, 0xC1}, {BOX_BOTTOM, 33, 0xC1},
      {6, 32, 0xB0},  {7, 32, 0xB0},  {8, 32, ' '},           {BOX_BOTTOM, 40, 0xC4},
  };
  for (const frame_cell& f : frame) {
    EXPECT_EQ(s.cell(f.row, f.col).ch, f.ch) << f.row << "," << f.col;
    EXPECT_EQ(s.attr_at(f.row, f.col), CON_ATTR_BOX) << f.row << "," << f.col;
  }
  EXPECT_EQ(shot_at(3, 17, 15), " Choose a file ");
  EXPECT_EQ(shot_at(4, 16, dir.path().size()), dir.path());

  // Saved games in either case and the directories, sorted together in byte order; the text
  // file and the hidden file are left out.
  EXPECT_EQ(shown_list(), (std::vector<std::string>{"../", "B.SAV", "a.sav", "sub/"}));
  EXPECT_EQ(s.attr_at(6, 16), CON_ATTR_NORMAL);  // the first entry is selected
  EXPECT_EQ(s.attr_at(6, 30), CON_ATTR_NORMAL);
  EXPECT_EQ(s.attr_at(7, 17), CON_ATTR_BOX);

  EXPECT_EQ(shot_at(7, 40, 11), "Esc - abort");
  EXPECT_EQ(shot_at(8, 40, 11), "Return - OK");
  // An open prompt has no Tab help, no drive help and no name field.
  for (int row : {9, 10, 13, 16, 17}) EXPECT_EQ(shot_at(row, 34, 31), std::string(31, ' '));
}

TEST_F(FilePrompt, ListingByFileType) {
  struct type_case {
    int file_type;
    std::vector<std::string> names;
  };
  const type_case cases[] = {
      {FILE_SAV, {"../", "B.SAV", "a.sav", "sub/"}},
      {FILE_TXT, {"../", "notes.txt", "sub/"}},
      {0, {"../", "sub/"}},
      {OS_FILE_ANY, {"../", "B.SAV", "a.sav", "notes.txt", "sub/"}},
      {99, {"../", "B.SAV", "a.sav", "notes.txt", "sub/"}},  // unknown type: every file
  };
  for (const type_case& c : cases)
    EXPECT_EQ(con_prompt_list(dir.path(), c.file_type), c.names) << c.file_type;
  // A directory that cannot be read still offers the way up.
  EXPECT_EQ(con_prompt_list(dir.file("missing"), FILE_SAV), std::vector<std::string>{"../"});
}

TEST_F(FilePrompt, ListingStopsAtItsLimitKeepingTheWayUp) {
  temp_dir big;
  for (int i = 0; i < 300; ++i) write_file(big.file("f" + std::to_string(1000 + i) + ".sav"), "");
  fs::create_directory(big.file("zdir"));
  const std::vector<std::string> names = con_prompt_list(big.path(), FILE_SAV);
  ASSERT_EQ(names.size(), CON_PROMPT_MAX_ENTRIES);
  EXPECT_EQ(names.front(), "../");
  EXPECT_NE(names.back(), "zdir/");  // files fill the listing before directories
}

TEST_F(FilePrompt, OpenArrowsAndReturnChoose) {
  struct key_case {
    std::string keys;
    const char* name;
  };
  const key_case cases[] = {
      {std::string(DOWN) + "\r", "B.SAV"},
      {repeat(DOWN, 2) + "\r", "a.sav"},
      {repeat(DOWN, 2) + UP + "\r", "B.SAV"},
      {repeat(UP, 3) + DOWN + "\r", "B.SAV"},         // Up stops at the first entry
      {repeat(DOWN, 9) + UP + "\r", "a.sav"},         // Down stops at the last
      {"x" + std::string(DOWN) + "\x7f\r", "B.SAV"},  // typing means nothing in the list
  };
  for (const key_case& c : cases) {
    EXPECT_EQ(run(c.keys, OS_PROMPT_OPEN), 0) << c.keys;
    EXPECT_EQ(answer, dir.path() + "/" + c.name) << c.keys;
    EXPECT_EQ(cx.con_files.directory, dir.path());
    EXPECT_EQ(cx.con_files.default_name, "");  // an open prompt keeps the old default
  }
}

TEST_F(FilePrompt, ReturnOnDirectoryEntersItAndParentGoesBack) {
  EXPECT_EQ(run(repeat(DOWN, 3) + "\r", OS_PROMPT_OPEN), 1);
  EXPECT_EQ(cx.con_files.directory, dir.file("sub"));  // kept for the next prompt
  EXPECT_EQ(shown_list(), (std::vector<std::string>{"../", "inner.sav"}));
  EXPECT_EQ(shot_at(4, 16, dir.file("sub").size()), dir.file("sub"));

  // The next prompt starts in the subdirectory; "../" leads back to the very same path.
  EXPECT_EQ(run("\r" + repeat(DOWN, 2) + "\r", OS_PROMPT_OPEN), 0);
  EXPECT_EQ(cx.con_files.directory, dir.path());
  EXPECT_EQ(answer, dir.file("a.sav"));
}

TEST_F(FilePrompt, ParentEntryWorksOnThePathText) {
  struct parent_case {
    std::string from, to;
  };
  const parent_case cases[] = {
      {dir.path() + "/sub/", dir.path()},
      {"/usr", "/"},
      {"/", "/"},
      {"games", "."},
      {".", ".."},
      {"..", "../.."},
  };
  for (const parent_case& c : cases) {
    cx.con_files.directory = c.from;
    EXPECT_EQ(run("\r", OS_PROMPT_OPEN), 1) << c.from;  // "../" is selected first
    EXPECT_EQ(cx.con_files.directory, c.to) << c.from;
  }
}

TEST_F(FilePrompt, SaveFieldTypingAndDefaults) {
  struct save_case {
    const char* old_default;
    std::string keys;
    const char* name;  // the answer's file name
    const char* new_default;
  };
  const save_case cases[] = {
      {"", "game1\r", "game1", "game1.SAV"},
      {"game1.SAV", "x\r", "x", "x.SAV"},             // typing replaces the default
      {"game1.SAV", "\r", "game1.SAV", "game1.SAV"},  // Return takes it as it is
      {"game1.SAV",
       "\x7f\x7f\x7f\x7f"
       "2\r",
       "game12", "game12.SAV"},                                        // editing keeps it
      {"", "abcdefghijklmnop\r", "abcdefghijkl", "abcdefghijkl.SAV"},  // twelve at most
      {"", "My Game\r", "MyGame", "MyGame.SAV"},                       // no blanks; case kept
      {"", "\t" + std::string(DOWN) + "\r\r", "B.SAV", "B.SAV"},       // a list file to the field
      {"", "\t" + repeat(DOWN, 2) + "\rz\r", "z", "z.SAV"},            // and typing replaces it
  };
  for (const save_case& c : cases) {
    cx.con_files.default_name = c.old_default;
    EXPECT_EQ(run(c.keys, OS_PROMPT_SAVE), 0) << c.keys;
    EXPECT_EQ(answer, dir.path() + "/" + c.name) << c.keys;
    EXPECT_EQ(cx.con_files.default_name, c.new_default) << c.keys;
  }
}

TEST_F(FilePrompt, SaveOffersTheLastNameNext) {
  ASSERT_EQ(run("game1\r", OS_PROMPT_SAVE), 0);
  EXPECT_EQ(answer, dir.file("game1"));
  EXPECT_EQ(run("", OS_PROMPT_SAVE), 1);
  EXPECT_EQ(shot_at(16, 40, 16), "Enter file name:");
  EXPECT_EQ(shot_at(17, 40, 13), "game1.SAV    ");
  EXPECT_EQ(screen.shot->attr_at(17, 52), CON_ATTR_NORMAL);
  EXPECT_EQ(screen.shot->cursor_row(), 17);
  EXPECT_EQ(screen.shot->cursor_col(), 49);

  // The default is selected in the list when a file of that name exists, in any case.
  write_file(dir.file("game1.sav"), "");
  EXPECT_EQ(run("\t", OS_PROMPT_SAVE), 1);
  EXPECT_EQ(shot_at(9, 17, 9), "game1.sav");
  EXPECT_EQ(screen.shot->attr_at(9, 17), CON_ATTR_NORMAL);

  // A default name that is listed is selected when the list gets the focus.
  cx.con_files.default_name = "a.sav";
  EXPECT_EQ(run("\t\r\r", OS_PROMPT_SAVE), 0);
  EXPECT_EQ(answer, dir.file("a.sav"));
}

TEST_F(FilePrompt, EmptyNameFieldIgnoresReturn) {
  EXPECT_EQ(run("\r\x7f\r", OS_PROMPT_SAVE), 1);
  EXPECT_EQ(answer, "keep");
}

TEST_F(FilePrompt, TabSwitchesFocusAndItsHelp) {
  struct tab_case {
    const char* keys;
    const char* help;
    bool list_marked;
  };
  const tab_case cases[] = {
      {"", "Tab - select directory", false},
      {"\t", "Tab - enter new name  ", true},
      {"\t\t", "Tab - select directory", false},
  };
  for (const tab_case& c : cases) {
    EXPECT_EQ(run(c.keys, OS_PROMPT_SAVE), 1);
    EXPECT_EQ(shot_at(9, 40, 22), c.help) << c.keys;
    EXPECT_EQ(screen.shot->attr_at(6, 17), c.list_marked ? CON_ATTR_NORMAL : CON_ATTR_BOX)
        << c.keys;
  }
}

TEST_F(FilePrompt, FinishingRepaintsTheWindow) {
  for (int i = 0; i < 30; ++i) {
    const std::string line = "line " + std::to_string(i) + " of the text in the window\n";
    con_write(cx, line.data(), line.size());
  }
  std::vector<std::string> before;
  for (int r = 0; r < 25; ++r) before.push_back(screen.row(r));

  struct finish_case {
    int prompt_type;
    std::string keys;
    std::size_t size;
    int result;
  };
  const finish_case cases[] = {
      {OS_PROMPT_OPEN, "\x1b", 256, 1},                    // Esc
      {OS_PROMPT_OPEN, std::string(DOWN) + "\r", 256, 0},  // chosen
      {OS_PROMPT_OPEN, std::string(DOWN) + "\r", 8, 1},    // the path does not fit: not cut
      {OS_PROMPT_SAVE, "game1\x1b", 256, 1},               // Esc from the name field
  };
  for (const finish_case& c : cases) {
    const std::string old_default = cx.con_files.default_name;
    const int r = run(c.keys, c.prompt_type, FILE_SAV, c.size);
    EXPECT_EQ(r, c.result) << c.keys;
    EXPECT_EQ(answer, c.result == 0 ? dir.file("B.SAV") : "keep") << c.keys;
    EXPECT_EQ(cx.con_files.default_name, old_default) << c.keys;
    for (int row = 0; row < 25; ++row) EXPECT_EQ(screen.row(row), before[row]) << row;
    EXPECT_EQ(screen.attr_at(10, 40), CON_ATTR_NORMAL);
  }
}

TEST_F(FilePrompt, ScrollingKeepsSelectionVisibleAndMovesIndicator) {
  temp_dir many;
  for (int i = 0; i < 30; ++i) write_file(many.file("f" + std::to_string(10 + i) + ".sav"), "");
  cx.con_files.directory = many.path();

  // 31 entries in 15 rows; the default "f35.sav" (entry 26) is scrolled into view.
  cx.con_files.default_name = "f35.sav";
  EXPECT_EQ(run("", OS_PROMPT_OPEN), 1);
  EXPECT_EQ(shown_list().front(), "f25.sav");
  EXPECT_EQ(shown_list().back(), "f39.sav");
  EXPECT_EQ(screen.shot->attr_at(6 + 10, 17), CON_ATTR_NORMAL);
  // 16 scrolled off of 31: the indicator stands at 6 + 16 * 14 / 17 = 19.
  EXPECT_EQ(screen.shot->cell(19, 32).ch, 0xB0);
  EXPECT_EQ(screen.shot->cell(20, 32).ch, 0xB0);
  EXPECT_EQ(screen.shot->cell(18, 32).ch, ' ');

  cx.con_files.default_name = "";
  EXPECT_EQ(run(repeat(DOWN, 16), OS_PROMPT_OPEN), 1);
  EXPECT_EQ(shown_list().front(), "f11.sav");  // Down past the bottom row scrolls
  EXPECT_EQ(screen.shot->attr_at(20, 17), CON_ATTR_NORMAL);
  EXPECT_EQ(run(repeat(DOWN, 16) + repeat(UP, 15), OS_PROMPT_OPEN), 1);  // and Up the top
  EXPECT_EQ(shown_list().front(), "f10.sav");
  EXPECT_EQ(screen.shot->attr_at(6, 17), CON_ATTR_NORMAL);
  EXPECT_EQ(run(repeat(DOWN, 16) + repeat(UP, 16), OS_PROMPT_OPEN), 1);
  EXPECT_EQ(shown_list().front(), "../");
}

TEST_F(FilePrompt, LongNamesAreCutOnScreenOnly) {
  write_file(dir.file("a-very-long-saved-game-name.sav"), "");
  EXPECT_EQ(run(repeat(DOWN, 2), OS_PROMPT_OPEN), 1);
  ASSERT_TRUE(screen.shot);
  EXPECT_EQ(shot_at(8, 17, 14), "a-very-long-sa");
  EXPECT_EQ(screen.shot->cell(8, 31).ch, 0xB3);
  EXPECT_EQ(run(repeat(DOWN, 2) + "\r", OS_PROMPT_OPEN), 0);
  EXPECT_EQ(answer, dir.file("a-very-long-saved-game-name.sav"));
}

TEST_F(FilePrompt, FirstPromptTakesTheCurrentDirectory) {
  cx.con_files = {};
  test::scoped_cwd cwd(dir.path());
  EXPECT_EQ(run(std::string(DOWN) + "\r", OS_PROMPT_OPEN), 0);
  EXPECT_TRUE(cx.con_files.started);
  EXPECT_EQ(fs::path(cx.con_files.directory), fs::current_path());
  EXPECT_EQ(answer, cx.con_files.directory + "/B.SAV");
}

TEST(FilePromptFit, SmallScreensDoNotGetTheBox) {
  struct fit_case {
    int columns, rows;
    bool open, save;
  };
  const fit_case cases[] = {
      {80, 25, true, true},
      {66, 22, true, true},  // column 65 and row 17 inside the frame (bottom 18)
      {65, 25, false, false},
      {80, 21, true, false},  // the name field would fall on the bottom edge
      {80, 13, true, false},  // rows 7 and 8 of help inside the frame (bottom 9)
      {80, 12, false, false},
  };
  for (const fit_case& c : cases) {
    test::memory_console con(c.columns, c.rows);
    EXPECT_EQ(con_prompt_fits(con.cx, OS_PROMPT_OPEN), c.open) << c.columns << "x" << c.rows;
    EXPECT_EQ(con_prompt_fits(con.cx, OS_PROMPT_SAVE), c.save) << c.columns << "x" << c.rows;
  }
  test::memory_console con(60, 25);
  char buf[16] = "keep";
  EXPECT_EQ(con_prompt_file(con.cx, "p", buf, sizeof buf, OS_PROMPT_OPEN, FILE_SAV), 1);
  EXPECT_STREQ(buf, "keep");
}

}  // namespace
}  // namespace lumo
