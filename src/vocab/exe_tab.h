// exe_tab: the timed-event tables of the parser context (daemons, fuses and notifiers) by
// number, and the undo records of their slots. The tables are worked by the timed events
// (exec/exe.h) and saved with the game (files/fio_save.h); a slot's record is applied through
// the word and object store's undo client (vocab/voc_undo.h).
#pragma once

#include <cstddef>
#include <span>

#include "base/bytes.h"
#include "vocab/voccx.h"

namespace lumo {

// The three tables, by number (also their number in an undo record).
constexpr int EXE_DAEMONS = 1;
constexpr int EXE_FUSES = 2;
constexpr int EXE_NOTIFIERS = 3;

// A slot as the undo log keeps it: u16 owner, 2 bytes 0, u8 argument type, 3 bytes 0,
// i32 argument, u16 property, 2 bytes 0, i32 turns.
constexpr std::size_t EXE_SLOT_BYTES = 20;
// The whole parser record: u8 UNDO_VOC_SLOT, u8 table, u8 0, u16 index, the slot.
constexpr std::size_t EXE_SLOT_RECORD = 5 + EXE_SLOT_BYTES;

// The slots of a table, empty for a number that names none of the three.
std::span<voc_slot> exe_table(voccx& cx, int table);

// Records slot `idx` of `table` in the undo log, when the parser context has one that holds a
// savepoint. Errors: the undo log's.
void exe_undo_slot(voccx& cx, int table, std::size_t idx);

// Writes a recorded slot back (the undo client's apply of UNDO_VOC_SLOT). `record` is the whole
// parser record. Errors: 612 for a record that names no slot.
void exe_apply_slot_record(voccx& cx, bytes record);

}  // namespace lumo
