// exe_tab: the timed-event tables and their slots' undo records.
#include "vocab/exe_tab.h"

#include "errors/err.h"
#include "objects/obj.h"

namespace lumo {

namespace {

[[noreturn]] void bad_record(voccx& cx) {
  err_throw(*cx.voccxerr, ERR_FAC_MORV, OBJ_ERR_BAD_RECORD);
}

void encode_slot(std::uint8_t* p, const voc_slot& s) {
  // Clears the gaps at bytes 2-3, 5-7 and 14-15 as well, so equal slots give equal bytes.
  for (std::size_t i = 0; i < EXE_SLOT_BYTES; ++i) p[i] = 0;
  st_u16(p + 0, s.owner);
  p[4] = s.argtyp;
  st_i32(p + 8, s.argval);
  st_u16(p + 12, s.prop);
  st_i32(p + 16, s.turns);
}

voc_slot decode_slot(const std::uint8_t* p) {
  voc_slot s;
  s.owner = ld_u16(p + 0);
  s.argtyp = p[4];
  s.argval = ld_i32(p + 8);
  s.prop = ld_u16(p + 12);
  s.turns = ld_i32(p + 16);
  return s;
}

}  // namespace

std::span<voc_slot> exe_table(voccx& cx, int table) {
  auto span = [](voc_mem<voc_slot[]>& t, int n) {
    // A table with no storage gives an empty span, whatever its count says.
    return t ? std::span<voc_slot>(t.get(), static_cast<std::size_t>(n)) : std::span<voc_slot>();
  };
  switch (table) {
    case EXE_DAEMONS: return span(cx.voccxdmn, cx.voccxdmc);
    case EXE_FUSES: return span(cx.voccxfus, cx.voccxfuc);
    case EXE_NOTIFIERS: return span(cx.voccxalm, cx.voccxalc);
    default: return {};
  }
}

// Copies the slot as it stands now, so it must run before the slot is changed. Once a savepoint
// exists, `idx` must lie inside the table.
void exe_undo_slot(voccx& cx, int table, std::size_t idx) {
  const voc_undo& u = cx.voccxundo;
  if (!u.record || !u.has_savepoint || !u.has_savepoint(u.ctx)) return;
  std::uint8_t rec[EXE_SLOT_RECORD] = {UNDO_VOC_SLOT, static_cast<std::uint8_t>(table), 0};
  st_u16(rec + 3, static_cast<std::uint16_t>(idx));
  encode_slot(rec + 5, exe_table(cx, table)[idx]);
  u.record(u.ctx, bytes(rec), {});
}

void exe_apply_slot_record(voccx& cx, bytes record) {
  // The size is tested first, so an empty record is refused before its kind byte is read.
  if (record.size() != EXE_SLOT_RECORD || record[0] != UNDO_VOC_SLOT) bad_record(cx);
  std::span<voc_slot> t = exe_table(cx, record[1]);
  std::size_t idx = ld_u16(record.data() + 3);
  // An unknown table number is refused here too: its span is empty, so even index 0 fails.
  if (idx >= t.size()) bad_record(cx);
  t[idx] = decode_slot(record.data() + 5);
}

}  // namespace lumo
