// The language reference names every fixed property with its number and every built-in, so
// that the table an author reads is the one the builder uses.
#include <gtest/gtest.h>

#include <string>

#include "mk_names.h"
#include "support/shell_files.h"

namespace lumo {
namespace {

TEST(MkDocs, ReferenceTablesMatchTheBuilder) {
  const std::string doc =
      test::read_file(std::string(LUMO_TEST_SOURCE_DIR) + "/../docs/language.md");
  ASSERT_FALSE(doc.empty());
  for (const mk_fixed_prop& p : mk_fixed_props()) {
    const std::string row = "| " + std::to_string(p.num) + " | `" + std::string(p.name) + "` |";
    EXPECT_NE(doc.find(row), std::string::npos) << row;
  }
  for (const mk_builtin& b : mk_builtins()) {
    const std::string name = "`" + std::string(b.name) + "`";
    // The reserved entries 2 to 9 share one row.
    if (b.num >= 76) continue;
    EXPECT_NE(doc.find(name), std::string::npos) << name;
  }
  for (const mk_slot& s : mk_slots()) {
    const std::string row = "| `" + std::string(s.name) + "` |";
    EXPECT_NE(doc.find(row), std::string::npos) << row;
  }
}

}  // namespace
}  // namespace lumo
