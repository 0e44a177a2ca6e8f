// mk_names: the tables.
#include "mk_names.h"

#include <algorithm>

#include "vm/run.h"
#include "vm/sup.h"
#include "vocab/voccx.h"

namespace lumo {

namespace {

// The verification method of the actor phrase ("bob, ..."), which the sentence parser names
// by number only.
constexpr std::uint16_t PROP_VERIFY_ACTOR = 20;

// Lookup tables that tie each name the language offers to the number or code the run-time knows it
// by, in four groups: properties, built-in functions, game-interface slots and special words. The
// tables are constant and live as long as the program, so the spans and pointers handed out stay
// valid and no call order matters. The properties are handed out only as a whole table; the other
// three groups also have a search by name, all through find_by_name(), which gives a null pointer
// for an unknown name. Checks at compile time stop the build when rows and numbers no longer
// agree.
constexpr mk_fixed_prop FIXED[] = {
    {"verb", PN_VERB, "vocabulary: verbs"},
    {"noun", PN_NOUN, "vocabulary: nouns"},
    {"adjective", PN_ADJECTIVE, "vocabulary: adjectives"},
    {"preposition", PN_PREP, "vocabulary: prepositions"},
    {"article", PN_ARTICLE, "vocabulary: articles"},
    {"plural", PN_PLURAL, "vocabulary: plurals"},
    {"short_name", PN_SHORT_NAME, "prints the short name"},
    {"the_name", PN_THE_NAME, "prints the name with a definite article"},
    {"direct_defaults", PN_DOBJ_DEFAULTS,
     "verb: (actor, prep, indirect) -> default direct objects"},
    {"indirect_defaults", PN_IOBJ_DEFAULTS, "verb: (actor, prep) -> default indirect objects"},
    {"location", PN_LOCATION, "where the object is; an actor's room"},
    {"value", PN_VALUE, "the string or number object: what the player typed"},
    {"room_check", PN_ROOM_CHECK, "room: (actor, verb, direct, prep, indirect)"},
    {"actor_check", PN_ACTOR_CHECK, "actor: (verb, direct, prep, indirect)"},
    {"contents", PRP_CONTENTS, "the objects whose location this is (built on first use)"},
    {"short_templates", PN_TEMPLATE_SHORT, "verb: templates of the short form"},
    {"default_prep", PN_DEFAULT_PREP, "verb: -> preposition for a missing indirect object"},
    {"verify_actor", PROP_VERIFY_ACTOR, "actor phrase: verification of the actor"},
    {"direct_ok", PN_DOBJ_OK, "verb: (actor, object, seq) -> direct object acceptable"},
    {"indirect_ok", PN_IOBJ_OK, "verb: (actor, object, seq) -> indirect object acceptable"},
    {"allows_verb", PN_ME_ALLOWS, "player: (verb) -> nil stops the command"},
    {"status_line", PN_STATUS_LINE, "room of the player: prints the status line"},
    {"visible_to", PN_VISIBLE, "object: (actor) -> visible"},
    {"cannot_reach", PN_CANT_REACH, "verb: (actor, directs, indirects, prep); object: (actor)"},
    {"pronoun_him", PN_IS_HIM, "object: -> answers to \"him\""},
    {"pronoun_her", PN_IS_HER, "object: -> answers to \"her\""},
    {"action", PN_VERB_ACTION, "verb: (actor), for a command without objects"},
    {"direct_scope", PN_DOBJ_SCOPE, "verb: (actor, prep, indirect) -> candidates or nil"},
    {"indirect_scope", PN_IOBJ_SCOPE, "verb: (actor, prep, direct) -> candidates or nil"},
    {"indirect_generic", PN_IOBJ_GENERIC, "indirect object: (actor, verb, direct, prep)"},
    {"direct_generic", PN_DOBJ_GENERIC, "direct object: (actor, verb, indirect, prep)"},
    {"pair_prep", PN_PAIR_PREP, "verb: -> preposition for two bare noun phrases"},
    {"refuses_many", PN_MULTI_REFUSE, "verb: (prep or nil) -> true refuses several objects"},
    {"on_create", PN_ON_NEW, "evaluated on an object made by new"},
    {"on_delete", PN_ON_DELETE, "evaluated on an object before delete"},
    {"can_be_actor", PN_ACTOR_OK, "object: -> may be addressed as an actor"},
    {"preferred_actor", PN_ACTOR_PREFERRED, "object: -> preferred as an actor"},
    {"interchangeable", PN_EQUIVALENT, "object: -> indistinguishable from its kind"},
    {"a_name", PN_A_NAME, "prints the name with an indefinite article"},
    {"multi_name", PN_MULTI_NAME, "prints the name shown before \": \""},
    {"templates", PN_TEMPLATE_LONG, "verb: templates of the long form"},
    {"pick_index", PN_ANY_INDEX, "object: (index) -> number"},
    {"by_number", PN_NUMBERED, "object: (actor, verb, number or nil) -> object or nil"},
    {"direct_unknown", PN_DOBJ_UNKNOWN, "verb: (actor, prep, indirect, words) for unknown words"},
    {"indirect_unknown", PN_IOBJ_UNKNOWN, "verb: (actor, prep, direct, words) for unknown words"},
    {"direct_check", PN_DOBJ_CHECK, "direct object: (actor, verb, indirect, prep)"},
    {"indirect_check", PN_IOBJ_CHECK, "indirect object: (actor, verb, direct, prep)"},
};

// Goes into `hi`, where mk_builtin::accepts() reads a negative value as no upper limit. With
// systemInfo (lo 1, hi MORE) a call with 0 arguments is refused and one with 1 or 7 is accepted.
constexpr int MORE = -1;
// Goes into `alt` when there is no second count: no real argument count equals -1, so the
// comparison in accepts() cannot match. askfile has lo 1, hi 1, alt 3, so it takes 1 or 3
// arguments but not 2; restart takes 0 or 2.
constexpr int NONE = -1;

// Number order; the names are the ones game code calls them by.
constexpr mk_builtin BUILTINS[] = {
    {"say", 0, 1, 2, NONE},
    {"car", 1, 1, 1, NONE},
    {"cdr", 2, 1, 1, NONE},
    {"length", 3, 1, 1, NONE},
    {"randomize", 4, 0, 0, NONE},
    {"rand", 5, 1, 1, NONE},
    {"substr", 6, 3, 3, NONE},
    {"cvtstr", 7, 1, 1, NONE},
    {"cvtnum", 8, 1, 1, NONE},
    {"upper", 9, 1, 1, NONE},
    {"lower", 10, 1, 1, NONE},
    {"caps", 11, 0, 0, NONE},
    {"find", 12, 2, 2, NONE},
    {"getarg", 13, 1, 1, NONE},
    {"datatype", 14, 1, 1, NONE},
    {"setdaemon", 15, 2, 2, NONE},
    {"setfuse", 16, 3, 3, NONE},
    {"setversion", 17, 1, 1, NONE},
    {"notify", 18, 3, 3, NONE},
    {"unnotify", 19, 2, 2, NONE},
    {"yorn", 20, 0, 0, NONE},
    {"remfuse", 21, 2, 2, NONE},
    {"remdaemon", 22, 2, 2, NONE},
    {"incturn", 23, 0, 1, NONE},
    {"quit", 24, 0, 0, NONE},
    {"save", 25, 1, 1, NONE},
    {"restore", 26, 1, 1, NONE},
    {"logging", 27, 1, 1, NONE},
    {"input", 28, 0, 0, NONE},
    {"setit", 29, 1, 2, NONE},
    {"askfile", 30, 1, 1, 3},
    {"setscore", 31, 1, 2, NONE},
    {"firstobj", 32, 0, 1, NONE},
    {"nextobj", 33, 1, 2, NONE},
    {"isclass", 34, 2, 2, NONE},
    {"restart", 35, 0, 0, 2},
    {"debugTrace", 36, 0, 0, 2},
    {"undo", 37, 0, 0, NONE},
    {"defined", 38, 2, 2, NONE},
    {"proptype", 39, 2, 2, NONE},
    {"outhide", 40, 1, 1, NONE},
    {"runfuses", 41, 0, 0, NONE},
    {"rundaemons", 42, 0, 0, NONE},
    {"gettime", 43, 0, 1, NONE},
    {"getfuse", 44, 2, 2, NONE},
    {"intersect", 45, 2, 2, NONE},
    {"inputkey", 46, 0, 0, NONE},
    {"objwords", 47, 1, 1, NONE},
    {"addword", 48, 3, 3, NONE},
    {"delword", 49, 3, 3, NONE},
    {"getwords", 50, 2, 2, NONE},
    {"nocaps", 51, 0, 0, NONE},
    {"skipturn", 52, 1, 1, NONE},
    {"clearscreen", 53, 0, 0, NONE},
    {"firstsc", 54, 1, 1, NONE},
    {"verbinfo", 55, 1, 2, NONE},
    {"fopen", 56, 2, 2, NONE},
    {"fclose", 57, 1, 1, NONE},
    {"fwrite", 58, 2, 2, NONE},
    {"fread", 59, 1, 1, NONE},
    {"fseek", 60, 2, 2, NONE},
    {"fseekeof", 61, 1, 1, NONE},
    {"ftell", 62, 1, 1, NONE},
    {"outcapture", 63, 1, 1, NONE},
    {"systemInfo", 64, 1, MORE, NONE},
    {"morePrompt", 65, 0, 0, NONE},
    {"parserSetMe", 66, 1, 1, NONE},
    {"parserGetMe", 67, 0, 0, NONE},
    {"reSearch", 68, 2, 2, NONE},
    {"reGetGroup", 69, 1, 1, NONE},
    {"inputevent", 70, 0, 1, NONE},
    {"timeDelay", 71, 1, 1, NONE},
    {"g_pause", 72, 0, MORE, NONE},
    {"g_effect", 73, 0, MORE, NONE},
    {"g_sound", 74, 0, MORE, NONE},
    {"__reserved_func_0", 75, 0, MORE, NONE},
    {"__reserved_func_2", 76, 0, MORE, NONE},
    {"__reserved_func_3", 77, 0, MORE, NONE},
    {"__reserved_func_4", 78, 0, MORE, NONE},
    {"__reserved_func_5", 79, 0, MORE, NONE},
    {"__reserved_func_6", 80, 0, MORE, NONE},
    {"__reserved_func_7", 81, 0, MORE, NONE},
    {"__reserved_func_8", 82, 0, MORE, NONE},
    {"__reserved_func_9", 83, 0, MORE, NONE},
};

// Proves that the row index equals the function number, so mk_builtins()[n] is the row of function
// n. If the row of cdr were dropped, index 2 would hold length with number 3 and the check would
// fail; a repeated or swapped number fails the same way.
constexpr bool builtins_in_order() {
  for (std::size_t i = 0; i < std::size(BUILTINS); ++i)
    if (BUILTINS[i].num != i) return false;
  return true;
}
// The count is needed beside the order check: with the last rows missing, the remaining ones would
// still be in order. 84 rows in order means the numbers 0 to 83 without a gap. A new function has
// to be added at the end and the count raised with it.
static_assert(builtins_in_order() && std::size(BUILTINS) == 84);

using K = mk_slot_kind;
// Every command is carried out for the player character `me` (its location, what it allows):
// without it the run-time cannot carry out a single command. The other slots are either
// called only when present or needed only by some commands.
constexpr mk_slot SLOTS[] = {
    {"me", FIO_REQ_ME, K::object, true},
    {"actor_verb", FIO_REQ_ACTOR_VERB, K::object, false},
    {"strObj", FIO_REQ_STROBJ, K::object, false},
    {"numObj", FIO_REQ_NUMOBJ, K::object, false},
    {"empty_fn", FIO_REQ_EMPTY_FN, K::function, false},
    {"again_verb", FIO_REQ_AGAIN_VERB, K::object, false},
    {"init_fn", FIO_REQ_INIT_FN, K::function, false},
    {"preparse_fn", FIO_REQ_PREPARSE_FN, K::function, false},
    {"parse_error_fn", FIO_REQ_PARSE_ERROR_FN, K::function, false},
    {"prompt_fn", FIO_REQ_PROMPT_FN, K::function, false},
    {"disambig_fn", FIO_REQ_DISAMBIG_FN, K::function, false},
    {"no_handler_fn", FIO_REQ_NO_HANDLER_FN, K::function, false},
    {"default_announce_fn", FIO_REQ_DEFAULT_ANNOUNCE_FN, K::function, false},
    {"ask_obj_fn", FIO_REQ_ASK_OBJ_FN, K::function, false},
    {"preparseCmd", FIO_REQ_PREPARSECMD, K::function, false},
    {"ask_obj_actor_fn", FIO_REQ_ASK_OBJ_ACTOR_FN, K::function, false},
    {"parse_error_param_fn", FIO_REQ_PARSE_ERROR_PARAM_FN, K::function, false},
    {"after_read_fn", FIO_REQ_AFTER_READ_FN, K::function, false},
    {"restore_fn", FIO_REQ_RESTORE_FN, K::function, false},
};
// Ties the number of rows to the number of slot words in the file format, so a slot added there
// without a name here stops the build. Only the count is compared: which constant stands in which
// row is up to the table.
static_assert(std::size(SLOTS) == FIO_REQ_WORDS);

// Maps the kind written after `special` to its one-character code, for example "of" to 'O' and
// "then" to '.'. The kind "and" is also a reserved word of the language, which is why the parser
// reads this name straight from the token and not through its name() method.
constexpr mk_special SPECIALS[] = {
    {"of", 'O'},     {"and", ','}, {"then", '.'}, {"all", 'A'}, {"both", 'B'},
    {"except", 'X'}, {"one", 'N'}, {"ones", 'P'}, {"it", 'I'},  {"them", 'T'},
    {"him", 'M'},    {"her", 'R'}, {"any", 'Y'},
};

// Looks at every row because the table is not required to be in number order. MK_FIRST_FREE_PROP
// is 54, so 53 is the highest number a fixed property may have.
constexpr bool fixed_below_free() {
  for (const mk_fixed_prop& f : FIXED)
    if (f.num >= MK_FIRST_FREE_PROP) return false;
  return true;
}
// An overlap would give a property named by the source the same number as one the run-time
// evaluates, and the two would become one property. When a higher fixed number is added,
// MK_FIRST_FREE_PROP has to rise above it.
static_assert(fixed_below_free(), "the builder's own numbers start above the fixed ones");

// Exact, case-sensitive search from front to back; with equal names the first row would win. T
// cannot be deduced from a plain array, so callers pass the span from the matching accessor. The
// result points into the table itself, not into the span object, and so outlives the call.
template <typename T>
const T* find_by_name(std::span<const T> table, std::string_view name) {
  const auto it =
      std::find_if(table.begin(), table.end(), [&](const T& e) { return e.name == name; });
  // The end iterator must not be dereferenced, so a miss is turned into a null pointer first;
  // `&*it` then turns the iterator into a plain pointer to the row.
  return it == table.end() ? nullptr : &*it;
}

}  // namespace

// The view covers the whole table, including the `use` texts meant for the documentation.
std::span<const mk_fixed_prop> mk_fixed_props() { return FIXED; }

// This is a range test on numbers, so it relies on the vocabulary properties being numbered next
// to each other, with PN_VERB lowest and PN_PLURAL highest. Another property numbered between them
// would count as a part of speech too.
bool mk_is_part_of_speech(std::uint16_t prop) { return prop >= PN_VERB && prop <= PN_PLURAL; }

// Rows come in number order, as checked at compile time, so the span can be indexed by function
// number as well as searched.
std::span<const mk_builtin> mk_builtins() { return BUILTINS; }
// Gives null for a name that is no built-in function; callers have to test the result before
// calling accepts() on it.
const mk_builtin* mk_find_builtin(std::string_view name) {
  return find_by_name(mk_builtins(), name);
}

// Callers can walk this span to find the slots marked `required`; in the table that is `me` alone.
std::span<const mk_slot> mk_slots() { return SLOTS; }
// Gives null for an unknown slot name. The row found also tells through `kind` whether the slot
// takes an object or a function.
const mk_slot* mk_find_slot(std::string_view name) { return find_by_name(mk_slots(), name); }

std::span<const mk_special> mk_specials() { return SPECIALS; }
// Searches by the kind's name, not by the words a game assigns to it: "except" finds the row with
// code 'X', while a game's own word for it finds nothing unless it is spelled like one of the
// names.
const mk_special* mk_find_special(std::string_view name) {
  return find_by_name(mk_specials(), name);
}

}  // namespace lumo
