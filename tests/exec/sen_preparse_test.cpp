// The game rewriting commands: the raw line through preparse_fn, and each command's words
// through preparseCmd, whose list is read in the command's place (a string typed in quotes
// comes back as one), dropped with nil, refused when it is not a list of strings or too long,
// and stopped when it rewrites a second time in one sentence.
#include <gtest/gtest.h>

#include "sen_env.h"

namespace lumo::sentest {
namespace {

TEST(SenPreparse, RawLine) {
  play_all({
      {"sen_hooks", {"hello"}, "\n>hello\n[1 words: look]You look around.\n\n"},
      {"sen_hooks", {"shh"}, "\n>shh\n\n"},
  });
}

TEST(SenPreparse, CommandsRewritten) {
  play_all({
      {"sen_hooks", {"grab lamp"}, "\n>grab lamp\n[2 words: grab]\n\n[2 words: take]Taken.\n\n"},
      // After the rewritten command the sentence goes on where it was.
      {"sen_hooks",
       {"grab key, take coin"},
       "\n>grab key, take coin\n[2 words: grab]\n\n[2 words: take]Taken.\n\n"
       "[2 words: take]Taken.\n\n"},
      // A sentence the parser cannot read is offered too.
      {"sen_hooks",
       {"take up"},
       "\n>take up\n[2 words: take][1 words: inventory]Carrying: axe\n\n"},
      {"sen_hooks",
       {"yell \"hi there\""},
       "\n>yell \"hi there\"\n[2 words: yell]\n\n[2 words: say]You say \"hi there\".\n\n"},
      {"sen_hooks",
       {"hush. look"},
       "\n>hush. look\n[1 words: hush]\n\n[1 words: look]You look around.\n\n"},
  });
}

TEST(SenPreparse, RewritesRefused) {
  play_all({
      {"sen_hooks",
       {"spin"},
       "\n>spin\n[1 words: spin]\n\n[1 words: spin]Internal game error: preparseCmd loop\n\n"},
      {"sen_hooks",
       {"bad"},
       "\n>bad\n[1 words: bad]Internal game error: preparseCmd returned an invalid list\n\n"},
      {"sen_hooks",
       {"long"},
       "\n>long\n[1 words: long]Internal game error: preparseCmd command too long\n\n"},
      // A rewrite naming a word nobody knows fails quietly instead of being read again and
      // again (the line typed has no unknown word for the dialogue to ask about).
      {"sen_hooks",
       {"zap", "look"},
       "\n>zap\n[1 words: zap]\n\n[2 words: take]\n\n>look\n[1 words: look]You look around.\n\n"},
  });
}

}  // namespace
}  // namespace lumo::sentest
