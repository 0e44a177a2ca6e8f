// txt_tags: the markup reader: tags with their attributes, hidden content and titles,
// character entities by name and by number, and printing by code point.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "charmap/chmap.h"
#include "output/txt_markup.h"

namespace lumo {

namespace {

constexpr std::size_t TAG_NAME_MAX = 49;     // bytes of a tag name kept
constexpr std::size_t ATTR_NAME_MAX = 127;   // bytes of an attribute name kept
constexpr std::size_t ATTR_VALUE_MAX = 255;  // bytes of an attribute value kept
constexpr std::size_t ENTITY_NAME_MAX = 9;   // the longest entity name
constexpr int HR_PIECE = 99;                 // underscores of a rule printed at a time

constexpr std::uint32_t LEFT_DOUBLE_QUOTE = 8220;
constexpr std::uint32_t RIGHT_DOUBLE_QUOTE = 8221;
constexpr std::uint32_t LEFT_SINGLE_QUOTE = 8216;
constexpr std::uint32_t RIGHT_SINGLE_QUOTE = 8217;

bool is_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool is_alnum(std::uint8_t c) { return is_letter(c) || is_digit(c); }

int hex_value(std::uint8_t c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A bounded text read from the tag: `kept` bytes stored, the rest read and dropped.
template <std::size_t N>
struct bounded {
  char text[N + 1] = {};
  std::size_t kept = 0;
  void add(std::uint8_t c) {
    if (kept < N) text[kept++] = static_cast<char>(c);
  }
  bool is(const char* name) const {
    return kept == std::strlen(name) && ::strncasecmp(text, name, kept) == 0;
  }
};

// The layout a tag asks for: a line end, a blank line or a tab. While capturing, the layout
// is stored as the escape that has the same effect, so that it is neither shown on the
// screen nor lost from the captured text.
enum class layout { line_end, blank_line, tab };

void tag_layout(txtcx& cx, txt_stream& s, layout what) {
  if (s.capturing) {
    txt_capture_byte(cx, s, '\\');
    txt_capture_byte(cx, s,
                     what == layout::line_end     ? 'n'
                     : what == layout::blank_line ? 'b'
                                                  : 't');
    return;
  }
  switch (what) {
    case layout::line_end: txt_end_line(cx, s, 1); break;
    case layout::blank_line: txt_blank_action(cx, s); break;
    case layout::tab: txt_tab_action(s); break;
  }
}

constexpr std::int64_t TXT_HEIGHT_MAX = 100;  // blank lines a height attribute gives at most

// Like atoi: optional blanks and sign, then digits; saturates instead of overflowing.
std::int64_t number_of(const char* p) {
  while (txt_is_blank(static_cast<std::uint8_t>(*p))) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::int64_t n = 0;
  for (; is_digit(static_cast<std::uint8_t>(*p)) && n < (std::int64_t{1} << 40); ++p)
    n = n * 10 + (*p - '0');
  return negative ? -n : n;
}

void tag_action(txtcx& cx, txt_stream& s, const bounded<TAG_NAME_MAX>& name, bool closing) {
  if (name.is("br")) {
    bool empty = s.capturing ? txt_capture_line_empty(cx, s) : s.line_len == 0;
    s.pending_break = empty ? 2 : 1;
  } else if (name.is("b") || name.is("em")) {
    txt_highlight(cx, s, closing ? TXT_HILITE_OFF : TXT_HILITE_ON);
  } else if (name.is("p")) {
    tag_layout(cx, s, layout::blank_line);
  } else if (name.is("tab")) {
    tag_layout(cx, s, layout::tab);
  } else if (name.is("img") || name.is("sound")) {
    s.alt_pending = true;
  } else if (name.is("hr")) {
    tag_layout(cx, s, layout::line_end);
    for (int left = cx.txt_width - 1; left > 0; left -= HR_PIECE)
      for (int i = 0; i < left && i < HR_PIECE; ++i) txt_put_char(cx, s, '_');
    tag_layout(cx, s, layout::blank_line);
  } else if (name.is("q")) {
    if (!closing) {
      ++s.quote_depth;
      txt_put_code(cx, s, s.quote_depth % 2 != 0 ? LEFT_DOUBLE_QUOTE : LEFT_SINGLE_QUOTE);
    } else {
      txt_put_code(cx, s, s.quote_depth % 2 != 0 ? RIGHT_DOUBLE_QUOTE : RIGHT_SINGLE_QUOTE);
      --s.quote_depth;
    }
  } else if (name.is("title")) {
    if (!closing) {
      if (s.title_depth == 0) s.title_pos = 0;
      ++s.hidden;
      ++s.title_depth;
    } else if (s.title_depth > 0) {
      // A closing tag without its opening one is ignored: counting below zero would hide
      // everything that follows.
      --s.hidden;
      if (--s.title_depth == 0) {
        s.title[s.title_pos] = 0;
        if (cx.txt_console.set_window_title)
          cx.txt_console.set_window_title(cx.txt_console.ctx, s.title);
      }
    }
  } else if (name.is("aboutbox")) {
    if (!closing) {
      ++s.hidden;
    } else if (s.hidden > s.title_depth) {
      --s.hidden;
    }
  }
}

// An attribute whose first letter `first` is already read.
void attribute(txtcx& cx, txt_stream& s, txt_cursor& cur, std::uint8_t first) {
  bounded<ATTR_NAME_MAX> name;
  name.add(first);
  while (name.kept < ATTR_NAME_MAX && is_alnum(cur.peek())) name.add(cur.get());
  bounded<ATTR_VALUE_MAX> value;
  if (cur.peek() == '=') {
    cur.get();
    std::uint8_t q = cur.peek();
    if (q == '"' || q == '\'') {
      cur.get();
      std::uint8_t b;
      while ((b = cur.peek()) != 0 && b != q) value.add(cur.get());
      if (b == q)
        cur.get();
      else
        s.tag_state = q == '"' ? 3 : 2;  // the text ended inside the value
    } else if (q != 0) {
      value.add(cur.get());
      while (is_alnum(cur.peek())) value.add(cur.get());
    }
  }
  if (name.is("height") && s.pending_break != 0) {
    std::int64_t n = number_of(value.text);
    if (n == 0) {
      s.pending_break = 1;
    } else if (n >= 2) {
      // More blank lines than any screen holds show nothing more, and a huge height must not
      // keep the formatter busy for ever.
      const std::int64_t lines = n < TXT_HEIGHT_MAX ? n : TXT_HEIGHT_MAX;
      for (std::int64_t i = 0; i < lines; ++i) tag_layout(cx, s, layout::blank_line);
    }
  } else if (name.is("alt") && s.alt_pending) {
    for (std::size_t i = 0; i < value.kept; ++i)
      txt_put_char(cx, s, static_cast<std::uint8_t>(value.text[i]));
  }
}

void end_tag(txtcx& cx, txt_stream& s) {
  s.tag_state = 0;
  if (s.pending_break == 1)
    tag_layout(cx, s, layout::line_end);
  else if (s.pending_break == 2)
    tag_layout(cx, s, layout::blank_line);
  s.pending_break = 0;
  s.alt_pending = false;
}

}  // namespace

void txt_tag_start(txtcx& cx, txt_stream& s, txt_cursor& cur) {
  bool closing = false;
  std::uint8_t b = cur.peek();
  if (b == '/' || b == '\\') {
    closing = true;
    cur.get();
  }
  bounded<TAG_NAME_MAX> name;
  while ((b = cur.peek()) != 0 && b != ' ' && b != '>') name.add(cur.get());
  tag_action(cx, s, name, closing);
  s.tag_state = 1;
}

void txt_tag_byte(txtcx& cx, txt_stream& s, txt_cursor& cur, std::uint8_t c) {
  switch (s.tag_state) {
    case 2:
      if (c == '\'') s.tag_state = 1;
      return;
    case 3:
      if (c == '"') s.tag_state = 1;
      return;
    default: break;
  }
  if (c == '"')
    s.tag_state = 3;
  else if (c == '\'')
    s.tag_state = 2;
  else if (c == '>')
    end_tag(cx, s);
  else if (is_letter(c))
    attribute(cx, s, cur, c);
}

void txt_entity(txtcx& cx, txt_stream& s, txt_cursor& cur) {
  std::size_t after_amp = cur.pos;
  if (cur.peek() == '#') {
    cur.get();
    std::uint32_t base = 10;
    if (cur.peek() == 'x' || cur.peek() == 'X') {
      base = 16;
      cur.get();
    }
    // A value past 32 bits is held at the largest one, which maps to no character.
    std::uint64_t value = 0;
    auto digit = [base](std::uint8_t c) {
      return base == 16 ? hex_value(c) : is_digit(c) ? c - '0' : -1;
    };
    for (int d = digit(cur.peek()); d >= 0; d = digit(cur.peek())) {
      cur.get();
      value = std::min<std::uint64_t>(value * base + static_cast<std::uint32_t>(d), 0xFFFFFFFFu);
    }
    if (cur.peek() == ';') cur.get();
    txt_put_code(cx, s, static_cast<std::uint32_t>(value));
    return;
  }
  char name[ENTITY_NAME_MAX];
  std::size_t len = 0;
  while (len < ENTITY_NAME_MAX && is_alnum(cur.peek())) name[len++] = static_cast<char>(cur.get());
  int row = txt_entity_find(name, len);
  if (cur.peek() == ';') cur.get();
  if (row < 0) {
    txt_put_char(cx, s, '&');
    cur.pos = after_amp;  // the rest is shown as ordinary text
    return;
  }
  if (cx.txt_expansion_len[row] != 0) {
    txt_put_text_raw(cx, s, cx.txt_expansion[row], cx.txt_expansion_len[row]);
  } else {
    const char* text = txt_default_map(txt_entity_code(row));
    txt_put_text_raw(cx, s, text, std::strlen(text));
  }
}

void txt_put_code(txtcx& cx, txt_stream& s, std::uint32_t code) {
  int row = txt_entity_first_row(code);
  if (row >= 0 && cx.txt_expansion_len[row] != 0) {
    txt_put_text_raw(cx, s, cx.txt_expansion[row], cx.txt_expansion_len[row]);
    return;
  }
  const char* text = txt_default_map(code);
  txt_put_text_raw(cx, s, text, std::strlen(text));
}

void txt_set_expansion(txtcx& cx, std::uint32_t code, const char* text, std::size_t len) {
  int row = txt_entity_first_row(code);
  if (row < 0) return;
  len = std::min<std::size_t>(len, TXT_EXPANSION_MAX);
  std::memcpy(cx.txt_expansion[row], text, len);
  cx.txt_expansion_len[row] = static_cast<std::uint8_t>(len);
}

// Every entity text a map file may carry fits a row.
static_assert(TXT_EXPANSION_MAX >= CHMAP_ENTITY_MAX);

void txt_set_chmap(txtcx& cx, chmapcx& cm) {
  cx.txt_chmap = &cm;
  cm.chmap_entity_ctx = &cx;
  cm.chmap_entity = [](void* ctx, std::uint32_t code, const char* text, std::size_t len) {
    txt_set_expansion(*static_cast<txtcx*>(ctx), code, text, len);
  };
}

}  // namespace lumo
