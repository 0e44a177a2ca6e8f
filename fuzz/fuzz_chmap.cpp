// Fuzz target: the character-map reader. The input is the map file; whatever it installed
// (tables, entity expansions) is then used: every byte printed through the output table,
// entities printed through the formatter, and a typed line through the input table.
#include <cstring>
#include <memory>

#include "charmap/chmap.h"
#include "fuzz.h"
#include "output/txt.h"

namespace lumo {

namespace {

// Entities by name and by number, among them code points a map may expand and some no row
// of the entity table holds.
constexpr char ENTITIES[] =
    "<br>&mdash;&ndash;&eacute;&copy;&lt;&amp;&#8212;&#233;&#1;&#65535;&#x2014;&nbsp;&hellip;";

}  // namespace

bool fuzz_chmap(bytes in) {
  const fuzz_file f(in);
  auto txt = std::make_unique<txtcx>();
  fuzz_quiet_formatter(*txt);
  txt_set_width(*txt, TXT_WIDTH_DEFAULT);
  chmapcx cm;
  txt_set_chmap(*txt, cm);
  const int rc = chmap_load(cm, f.path());
  fuzz_check(rc >= CHMAP_OK && rc <= CHMAP_ERR_ENTY_TEXT, "chmap_load: unknown result");
  fuzz_check(std::memchr(cm.chmap_id, 0, sizeof cm.chmap_id) &&
                 std::memchr(cm.chmap_name, 0, sizeof cm.chmap_name),
             "chmap_load: identifier or name not terminated");

  char all[256];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i == 0 ? ' ' : i);
  txt_print_len(*txt, all, sizeof all);
  txt_print(*txt, "\\H+");
  txt_print(*txt, ENTITIES);
  txt_flush(*txt, 1);
  chmap_translate_input(cm, all, sizeof all);
  return rc == CHMAP_OK;
}

}  // namespace lumo
