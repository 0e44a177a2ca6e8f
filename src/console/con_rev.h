// con_rev: the review record: everything written to the text window, kept as lines in a ring
// so that review mode can scroll back through text that has left the window, and so that the
// window can be painted again after the file prompt, a clear or a resize.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo {

struct concx;

constexpr std::size_t REV_SIZE = 16384;  // bytes of the record

// The record: lines ended by newline bytes, the highlight codes 1 and 2 kept in them; 0 bytes
// fill the free part of the ring, so the line being recorded ends at a 0 byte and the oldest
// kept line always starts right after one. Positions are offsets into `rev_buf`.
struct con_review {
  std::vector<std::uint8_t> rev_buf;  // empty: no record (plain mode)
  std::size_t rev_head = 0;           // where the next byte is written
  int rev_column = 0;                 // columns used on the line being recorded
  int rev_lines = 0;                  // complete lines in the record
  bool rev_viewing = false;           // review mode is on
  bool rev_moved = false;             // the view left the live position while reviewing
  bool rev_titled = false;            // the status line shows review mode while reviewing
  std::size_t rev_view = 0;           // the line shown at the window's top while reviewing
  std::size_t rev_view_bottom = 0;    // the line shown at the window's bottom while reviewing
  std::size_t rev_live_top = 0;       // the line at the window's top at the live position
  int rev_view_line = 0;              // lines older than the top line while reviewing
  int rev_rows = 0, rev_columns = 0;  // the window's size the view was laid out for
};

// Allocates the record (zeroed). Returns false, having written "\nSorry, there is no memory
// for review mode.\n\n", when the memory cannot be had; review mode is then unavailable.
bool rev_create(concx& cx, std::size_t size);
void rev_release(concx& cx);

// Appends text written to the window (also the line the editor shows). A line is ended at the
// window's width; a carriage return drops the line being recorded; the oldest lines give way
// whole.
void rev_record(concx& cx, const char* text, std::size_t len);

// A position of the record to go back to with rev_truncate: the editor records the partly
// typed line before review mode and takes it back afterwards.
std::size_t rev_mark(const concx& cx);
void rev_truncate(concx& cx, std::size_t mark);

// Toggles review mode: 0 when it was entered or left, 1 when it cannot be entered (no record,
// or less than a windowful in it). With `redraw_status` the status line shows "(Review Mode)"
// while reviewing and is drawn again afterwards.
int rev_enter_leave(concx& cx, bool redraw_status);
// Review mode's keys, until Esc or F1 leaves it.
void rev_loop(concx& cx);

// Clears the window and draws the record's lines from the one starting at `line`, one per row.
void rev_paint(concx& cx, std::size_t line);
// Clears the window and draws the newest lines so that the line being recorded stands on the
// bottom row, as the window showed them (after the file prompt, a clear or a resize).
void rev_paint_live(concx& cx);

// Empties the record: every byte 0, nothing to review.
void rev_clear(concx& cx);

}  // namespace lumo
