// dev_web: the page device. What the page shows is collected as a batch of operations, each a
// JSON array, and sent as one message when the console flushes (before every wait, and now
// and then while game code runs):
//   ["t", attr, text]   window text          ["s", attr, text]  the status line's left part
//   ["c", text]         the right-hand text  ["x"]              the window cleared
//   ["w", what]         what the module waits for: "line", "key" or "" (nothing)
//   ["f", prompt, save, [names], name]      the file dialog
//   ["e"]               the run has ended
// Input arrives in the worker as bytes (web/worker.js keeps them); the device takes them one
// by one and, when there are none, waits for more with the module suspended.
#include "console/dev_web.h"

#include <emscripten.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/con_page.h"

namespace lumo {

namespace {

// The worker's side (web/worker.js, object `lumoWorker`).
EM_JS(void, web_post, (const char* json, int len), { lumoWorker.post(UTF8ToString(json, len)); });
EM_JS(int, web_take_byte, (), { return lumoWorker.takeByte(); });
EM_JS(int, web_columns, (), { return lumoWorker.columns; });
EM_JS(int, web_rows, (), { return lumoWorker.rows; });
EM_JS(int, web_take_resized, (), { return lumoWorker.takeResized(); });
// Suspends the module until a byte arrives or `ms` milliseconds pass (forever when negative).
EM_ASYNC_JS(void, web_wait_input, (int ms), { await lumoWorker.waitInput(ms); });
// Lets the worker take the messages that came in meanwhile (a Stop among them).
EM_ASYNC_JS(void, web_yield, (), { await lumoWorker.yieldNow(); });
// Writes the files the game changed to the page's persistent storage.
EM_ASYNC_JS(void, web_persist, (), { await lumoWorker.persist(); });
// The file dialog's answer: a name (allocated with malloc), or none when cancelled.
EM_ASYNC_JS(char*, web_wait_file, (), { return await lumoWorker.waitFile(); });

// Game code that runs long lets the worker take its messages this often.
constexpr double YIELD_MS = 50;

void json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
          out += esc;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

class web_device final : public con_device, public con_page_device {
 public:
  ~web_device() override {
    op("\"e\"]");
    flush();
  }

  bool is_screen() const override { return false; }
  con_size size() override { return {web_columns(), web_rows()}; }
  void write_stream(const char*, std::size_t) override {}  // a page shows page_text
  void put(int, int, const std::uint8_t*, std::size_t, int) override {}
  void fill(const con_rect&, int) override {}
  void scroll(const con_rect&, int, int) override {}
  void cursor(int, int) override {}

  void flush() override {
    if (batch_.empty()) return;
    batch_ += ']';
    web_post(batch_.data(), static_cast<int>(batch_.size()));
    batch_.clear();
  }

  int read_byte(int wait_ms) override {
    int b = web_take_byte();
    if (b >= 0 || wait_ms == 0) {
      if (b < 0 && emscripten_get_now() - last_yield_ >= YIELD_MS) {
        flush();  // what the game wrote so far is shown while it runs on
        web_yield();
        last_yield_ = emscripten_get_now();
        b = web_take_byte();
      }
      return b >= 0 ? b : CON_IN_TIMEOUT;
    }
    wait_for(line_ ? "line" : "key");
    flush();
    web_persist();
    web_wait_input(wait_ms);
    last_yield_ = emscripten_get_now();
    b = web_take_byte();
    if (!line_) wait_for("");
    return b >= 0 ? b : CON_IN_TIMEOUT;
  }

  bool interactive() override { return true; }
  std::uint32_t now_ms() override { return static_cast<std::uint32_t>(emscripten_get_now()); }
  bool take_resized() override { return web_take_resized() != 0; }
  con_page_device* page() override { return this; }

  void page_text(std::string_view utf8, int attr) override { text_op('t', attr, utf8); }
  void page_status(std::string_view utf8, int attr) override { text_op('s', attr, utf8); }
  void page_score(std::string_view utf8) override {
    op("\"c\",");
    json_string(batch_, utf8);
    batch_ += ']';
  }
  void page_clear() override { op("\"x\"]"); }

  void page_line(bool on) override {
    line_ = on;
    if (!on) wait_for("");
  }

  bool page_file(std::string_view prompt, bool save, const std::vector<std::string>& names,
                 std::string& name) override {
    op("\"f\",");
    json_string(batch_, prompt);
    batch_ += save ? ",1,[" : ",0,[";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) batch_ += ',';
      json_string(batch_, names[i]);
    }
    batch_ += "],";
    json_string(batch_, name);
    batch_ += ']';
    flush();
    web_persist();
    char* answer = web_wait_file();
    last_yield_ = emscripten_get_now();
    if (!answer) return false;
    name = answer;
    std::free(answer);
    return true;
  }

 private:
  // Begins an operation in the batch with `head`, its first bytes after the "["; the caller
  // writes the rest. The batch keeps its room from one message to the next, so that the text
  // the formatter writes goes out without allocating.
  void op(std::string_view head) {
    batch_ += batch_.empty() ? "[[" : ",[";
    batch_ += head;
  }
  // An operation of a kind, an attribute and a text.
  void text_op(char kind, int attr, std::string_view utf8) {
    char head[24];
    std::snprintf(head, sizeof head, "\"%c\",%d,", kind, attr);
    op(head);
    json_string(batch_, utf8);
    batch_ += ']';
  }
  // Tells the page what the module waits for, when that changed.
  void wait_for(const char* what) {
    if (waiting_ == what) return;
    waiting_ = what;
    op("\"w\",");
    json_string(batch_, what);
    batch_ += ']';
  }

  std::string batch_;  // the operations not yet sent: "[" and operations, "," between
  bool line_ = false;
  std::string waiting_;
  double last_yield_ = 0;
};

}  // namespace

std::unique_ptr<con_device> dev_web_open() {
  // The browser's file system starts with a mask that takes every permission away, so that
  // the saved games lumo writes could not even be opened again: files are made as on Linux.
  ::umask(022);
  return std::make_unique<web_device>();
}

}  // namespace lumo
