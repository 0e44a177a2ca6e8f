// txt_capture: hiding (output suppressed but noticed), capture of the screen stream into a
// cache object, and the transcript written through the log stream.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/con_cp437.h"
#include "output/txt_markup.h"

namespace lumo {

namespace {
// Also the size of the first allocation. The object grows only when it is full: with 256 bytes
// held, the next byte makes it 512.
constexpr std::size_t CAPTURE_STEP = 256;  // the capture object grows by this much
}  // namespace

txtcx::~txtcx() { txt_log_close(*this); }

// ---- hiding ----

void txt_hide_start(txtcx& cx) {
  cx.txt_shown = false;
  // Cleared at the start so that txt_hide_end answers for this stretch alone.
  cx.txt_seen = false;
}

bool txt_hide_end(txtcx& cx) {
  cx.txt_shown = true;
  return cx.txt_seen;
}

void txt_hide_state(const txtcx& cx, bool& hiding, bool& seen) {
  hiding = !cx.txt_shown;
  seen = cx.txt_seen;
}

void txt_mark_seen(txtcx& cx) { cx.txt_seen = true; }

// ---- capture ----

void txt_capture_set(txtcx& cx, mcmcl& cache, bool on) {
  txt_stream& s = cx.txt_screen;
  if (on && s.capture_object == MCMONINV) {
    mcmon obj = MCMONINV;
    std::uint8_t* p = mcm_alloc(cache, CAPTURE_STEP, &obj);
    // The guard takes over the lock that came with the allocation and drops it at the end of the
    // block, so the object stays unlocked between captured bytes.
    mcm_lock_guard release(cache, obj, p, mcm_adopt_lock);
    s.capture_object = obj;
    s.capture_cache = &cache;
  }
  s.capturing = on;
}

// Only the length goes back to 0; the object keeps its size and is filled again from the start.
void txt_capture_reset(txtcx& cx) { cx.txt_screen.capture_len = 0; }

mcmon txt_capture_object(const txtcx& cx) { return cx.txt_screen.capture_object; }

std::uint32_t txt_capture_length(const txtcx& cx) { return cx.txt_screen.capture_len; }

void txt_capture_byte(txtcx&, txt_stream& s, std::uint8_t c) {
  if (!s.capture_cache || s.capture_object == MCMONINV) return;
  mcm_lock_guard obj(*s.capture_cache, s.capture_object);
  // capture_len is the index of the next free byte, so a length equal to the size means full.
  // get() is called after the resize, so that the pointer belongs to the grown object.
  if (s.capture_len >= obj.size()) obj.resize(s.capture_len + CAPTURE_STEP);
  obj.get()[s.capture_len++] = c;
  obj.touch();
}

// Captured line ends are two bytes, a backslash and a letter, so the test looks at the last pair.
// Nothing captured counts as an empty line; a single byte does not.
bool txt_capture_line_empty(txtcx&, txt_stream& s) {
  if (s.capture_len == 0) return true;
  if (s.capture_len < 2 || !s.capture_cache) return false;
  mcm_lock_guard obj(*s.capture_cache, s.capture_object);
  const std::uint8_t* end = obj.get() + s.capture_len;
  return end[-2] == '\\' && (end[-1] == 'n' || end[-1] == 'b');
}

// A handle is an offset into one shared buffer. If "ab" is held when an inner capture begins, its
// handle is 2; after "cd" it receives "cd", and the outer take with handle 0 receives "abcd". A
// handle at or past the end gives an empty `out`.
void txt_capture_take(txtcx& cx, std::uint32_t handle, std::vector<char>& out) {
  txt_stream& s = cx.txt_screen;
  out.clear();
  if (s.capture_cache && s.capture_object != MCMONINV && handle < s.capture_len) {
    mcm_lock_guard obj(*s.capture_cache, s.capture_object);
    const char* p = reinterpret_cast<const char*>(obj.get());
    out.assign(p + handle, p + s.capture_len);
  }
  if (handle == 0) {
    s.capturing = false;
    s.capture_len = 0;
  }
}

// ---- transcript ----

void txt_log_device(txt_stream& s, const char* text, std::size_t len) {
  auto& cx = *static_cast<txtcx*>(s.device_ctx);
  // The transcript is read as the screen is: UTF-8, control bytes as pictures.
  if (cx.txt_log_file && cx.txt_live) cp437_write_utf8(cx.txt_log_file, text, len);
}

int txt_log_open(txtcx& cx, const char* name) {
  txt_log_close(cx);
  // strncpy adds no terminator when the name fills the space, hence the next line. A long name is
  // cut only in this copy; fopen gets all of it.
  std::strncpy(cx.txt_log_name, name, TXT_LOG_NAME_SIZE - 1);
  cx.txt_log_name[TXT_LOG_NAME_SIZE - 1] = 0;
  cx.txt_log_file = std::fopen(name, "w");
  if (!cx.txt_log_file) return 1;
  // Reached only once the file is open, so a failed open leaves the log stream as it was. Markup
  // is copied from the screen so that both streams read the same text alike.
  txt_stream_reset(cx.txt_log, txt_log_device, &cx);
  cx.txt_log.is_log = true;
  cx.txt_log.markup = cx.txt_screen.markup;
  return 0;
}

int txt_log_close(txtcx& cx) {
  if (cx.txt_log_file) std::fclose(cx.txt_log_file);
  // A null pointer marks the transcript as closed, which makes repeated calls harmless: opening, a
  // failed flush and the destructor all come through here.
  cx.txt_log_file = nullptr;
  return 0;
}

bool txt_log_is_open(const txtcx& cx) { return cx.txt_log_file != nullptr; }

void txt_log_raw(txtcx& cx, const char* text, bool line_end) {
  if (!cx.txt_log_file) return;
  cp437_write_utf8(cx.txt_log_file, text, std::strlen(text));
  if (line_end) std::fputc('\n', cx.txt_log_file);
}

int txt_log_flush(txtcx& cx) {
  if (!cx.txt_log_file) return 0;
  // Cleared so that an old error is not reported. If fflush succeeds but ferror remembers an
  // earlier failed write, errno may still be 0, and EIO is returned instead.
  errno = 0;
  if (std::fflush(cx.txt_log_file) == 0 && !std::ferror(cx.txt_log_file)) return 0;
  // Saved before closing, because fclose may change errno.
  const int err = errno ? errno : EIO;
  txt_log_close(cx);
  return err;
}

}  // namespace lumo
