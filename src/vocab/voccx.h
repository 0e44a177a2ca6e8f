// voccx: the parser context, the one record that holds all parser state: the links to the
// other contexts, the vocabulary and object tables (operations in vocab/voc.h), the timed-event
// tables, the game's interface slots, pronouns and the last command. Beside it, the fixed
// property numbers the parser evaluates, the layout of verb-template entries and the parser
// flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "cache/mcm.h"
#include "vocab/vocidx.h"

namespace lumo {

struct errcx;
struct runcx;     // the interpreter context
struct np_entry;  // a noun-phrase entry of the command parser
struct voc_rel;   // vocab/voc.h
struct voc_obj;   // vocab/voc.h

// ---- property numbers the parser and command execution evaluate ----

// Parts of speech: the vocabulary property that declared a word.
constexpr std::uint16_t PN_VERB = 2;
constexpr std::uint16_t PN_NOUN = 3;
constexpr std::uint16_t PN_ADJECTIVE = 4;
constexpr std::uint16_t PN_PREP = 5;
constexpr std::uint16_t PN_ARTICLE = 6;
constexpr std::uint16_t PN_PLURAL = 7;

constexpr std::uint16_t PN_SHORT_NAME = 8;        // prints a short name
constexpr std::uint16_t PN_THE_NAME = 9;          // prints the name with a definite article
constexpr std::uint16_t PN_DOBJ_DEFAULTS = 10;    // verb: (actor, prep, iobj) -> list
constexpr std::uint16_t PN_IOBJ_DEFAULTS = 11;    // verb: (actor, prep) -> list
constexpr std::uint16_t PN_LOCATION = 13;         // actor: -> location
constexpr std::uint16_t PN_VALUE = 14;            // strObj, numObj: the typed string or number
constexpr std::uint16_t PN_ROOM_CHECK = 15;       // location: (actor, verb, dobj, prep, iobj)
constexpr std::uint16_t PN_ACTOR_CHECK = 16;      // actor: (verb, dobj, prep, iobj)
constexpr std::uint16_t PN_TEMPLATE_SHORT = 18;   // verb: template list, 10-byte entries
constexpr std::uint16_t PN_DEFAULT_PREP = 19;     // verb: -> preposition for a missing iobj
constexpr std::uint16_t PN_DOBJ_OK = 21;          // verb: (actor, obj, seq) -> logical
constexpr std::uint16_t PN_IOBJ_OK = 22;          // verb: (actor, obj, seq) -> logical
constexpr std::uint16_t PN_ME_ALLOWS = 24;        // me: (verb) -> logical
constexpr std::uint16_t PN_STATUS_LINE = 25;      // location of me: prints the status line
constexpr std::uint16_t PN_VISIBLE = 27;          // object: (actor) -> logical
constexpr std::uint16_t PN_CANT_REACH = 28;       // verb (4 arguments) or object (1)
constexpr std::uint16_t PN_IS_HIM = 29;           // object: -> logical
constexpr std::uint16_t PN_IS_HER = 30;           // object: -> logical
constexpr std::uint16_t PN_VERB_ACTION = 31;      // verb: (actor)
constexpr std::uint16_t PN_DOBJ_SCOPE = 32;       // verb: (actor, prep, iobj) -> list or nil
constexpr std::uint16_t PN_IOBJ_SCOPE = 33;       // verb: (actor, prep, dobj) -> list or nil
constexpr std::uint16_t PN_IOBJ_GENERIC = 34;     // iobj: (actor, verb, dobj, prep)
constexpr std::uint16_t PN_DOBJ_GENERIC = 35;     // dobj: (actor, verb, iobj, prep)
constexpr std::uint16_t PN_PAIR_PREP = 36;        // verb: -> prep for two bare noun phrases
constexpr std::uint16_t PN_MULTI_REFUSE = 37;     // verb: (prep or nil) -> true refuses
constexpr std::uint16_t PN_ACTOR_OK = 41;         // object: -> logical
constexpr std::uint16_t PN_ACTOR_PREFERRED = 42;  // object: -> logical
constexpr std::uint16_t PN_EQUIVALENT = 43;       // object: -> logical
constexpr std::uint16_t PN_A_NAME = 44;           // prints the name with an indefinite article
constexpr std::uint16_t PN_MULTI_NAME = 45;       // prints the name used before ": "
constexpr std::uint16_t PN_TEMPLATE_LONG = 46;    // verb: template list, 16-byte entries
constexpr std::uint16_t PN_ANY_INDEX = 47;        // object: (index) -> number
constexpr std::uint16_t PN_NUMBERED = 48;         // object: (actor, verb, number or nil)
constexpr std::uint16_t PN_DOBJ_UNKNOWN = 50;     // verb: parseUnknownDobj hook
constexpr std::uint16_t PN_IOBJ_UNKNOWN = 51;     // verb: parseUnknownIobj hook
constexpr std::uint16_t PN_DOBJ_CHECK = 52;       // dobj: (actor, verb, iobj, prep)
constexpr std::uint16_t PN_IOBJ_CHECK = 53;       // iobj: (actor, verb, dobj, prep)

// ---- verb templates ----

// Offsets within one template entry (a template value is a u8 count, then the entries). The
// short form has 10-byte entries and no flags; the long form 16-byte entries, of which bytes
// 11 to 15 are not read. All fields are little-endian.
constexpr std::size_t TPL_PREP = 0;         // preposition object; MCMONINV: one-object form
constexpr std::size_t TPL_VERIFY_IOBJ = 2;  // property: the indirect object's verify method
constexpr std::size_t TPL_ACTION_IOBJ = 4;  // property: the indirect object's action method
constexpr std::size_t TPL_VERIFY_DOBJ = 6;  // property: the direct object's verify method
constexpr std::size_t TPL_ACTION_DOBJ = 8;  // property: the direct object's action method
constexpr std::size_t TPL_FLAGS = 10;       // long form only; the short form counts as 0
constexpr std::size_t TPL_ENTRY_MAX = 16;   // room for an entry of either form

constexpr std::uint8_t TPL_DOBJ_FIRST = 0x01;  // resolve the direct object before the indirect

// ---- parser flags (voc_flags) ----

constexpr std::uint8_t VF_SKIP_REST = 0x01;  // drop the rest of the command line
constexpr std::uint8_t VF_TRACE = 0x04;      // print the parser's trace lines

// ---- undo ----

// Sub-kinds of the parser's records in the undo log (the first payload byte).
constexpr std::uint8_t UNDO_VOC_SLOT = 1;          // a timed-event slot's previous contents
constexpr std::uint8_t UNDO_VOC_NEW = 2;           // an object created at run time
constexpr std::uint8_t UNDO_VOC_DELETE = 3;        // an object deleted at run time
constexpr std::uint8_t UNDO_VOC_WORD_ADDED = 4;    // u8 flags, u8 part of speech, u16 object,
constexpr std::uint8_t UNDO_VOC_WORD_DELETED = 5;  //   then the word as a counted block
constexpr std::uint8_t UNDO_VOC_ME = 6;            // the previous player object

// The undo log as the parser sees it. `record` writes one parser record whose payload is `head`
// followed by `tail` (either may be empty); it may signal (a record bigger than the whole log),
// and the change it precedes is then not made. `has_savepoint` tells whether the log holds a
// savepoint (slot records are written only then). Neither callback may use the parser context.
struct voc_undo {
  void* ctx = nullptr;
  bool (*has_savepoint)(void* ctx) = nullptr;
  void (*record)(void* ctx, bytes head, bytes tail) = nullptr;
};

// ---- timed events ----

constexpr int VOC_DAEMONS = 100;  // the capacities the driver asks for
constexpr int VOC_FUSES = 100;
constexpr int VOC_NOTIFIERS = 200;

// One daemon, fuse or notifier slot.
struct voc_slot {
  mcmon owner = MCMONINV;   // function (daemons, fuses) or object (notifiers); none: free
  std::uint8_t argtyp = 0;  // the argument passed to a daemon's or fuse's function: a value
  std::int32_t argval = 0;  //   type and its 32-bit payload; not set for notifiers
  std::uint16_t prop = 0;   // the notifier's property; 0 for daemons and fuses
  std::int32_t turns = 0;   // turns left; 65535: a notifier that runs every turn
};

// ---- memory ----

// Releases memory taken with mcm_alloc_checked.
struct voc_free_fn {
  void operator()(void* p) const noexcept { mcm_free_checked(p); }
};
template <class T>
using voc_mem = std::unique_ptr<T, voc_free_fn>;

constexpr std::uint32_t VOC_NONE = 0xFFFFFFFF;  // no word entry, no relation
constexpr std::uint32_t VOC_BLOCK_SIZE = 8192;  // word blocks and object-record blocks
constexpr int VOC_HASH_SIZE = 256;              // hash chains
constexpr int VOC_REL_PAGES = 16;               // relation pages
constexpr int VOC_OBJ_PAGES = 128;              // object-table pages
constexpr int VOC_OBJ_BLOCKS = 32;              // object-record blocks

// ---- the context ----

constexpr std::size_t VOC_THEM_MAX = 200;  // objects "them" can stand for
constexpr std::size_t VOC_REQ_COUNT = 19;  // game-interface slots

// Create empty and set up with voc_init; not copyable. Everything it allocates it releases.
struct voccx {
  // links
  errcx* voccxerr = nullptr;
  mcmcl* voccxmem = nullptr;  // the cache client
  runcx* voccxrun = nullptr;  // the interpreter context
  voc_undo voccxundo;         // the undo log; `record` none when undo is off

  // the game's compound-word and special-word tables (none: the game has none)
  voc_mem<std::uint8_t[]> voccxcpp;
  std::size_t voccxcpl = 0;
  voc_mem<std::uint8_t[]> voccxspp;
  std::size_t voccxspl = 0;

  // vocabulary: chain heads and word entries (word references: block * 8192 + offset)
  std::uint32_t voccxhsh[VOC_HASH_SIZE];
  std::vector<voc_mem<std::uint8_t[]>> voccxwbk;  // 8192-byte word blocks, in order
  std::uint32_t voccxwof = VOC_BLOCK_SIZE;        // first free byte of the last block
  std::uint32_t voccxwfr = VOC_NONE;              // freed word entries, the newest first
  // relations: pages of 2000, addressed by index
  voc_mem<voc_rel[]> voccxrel[VOC_REL_PAGES];
  std::uint32_t voccxrnx = 0;         // next index never used
  std::uint32_t voccxrfr = VOC_NONE;  // freed relations, the newest first
  // where to find things without walking the chains (vocab/vocidx.h): the entries by their
  // words, the relations by entry, object, part of speech and REL_CLASS bit, and the entry each
  // relation index belongs to
  voc_index voccxwix;
  voc_index voccxrix;
  std::vector<std::uint32_t> voccxrwd;
  // object table: pages of 256 record references, and the blocks records are carved from
  voc_mem<voc_obj*[]> voccxinh[VOC_OBJ_PAGES];
  voc_mem<std::uint8_t[]> voccxibk[VOC_OBJ_BLOCKS];
  int voccxibn = 0;                         // record blocks allocated
  std::uint32_t voccxiof = VOC_BLOCK_SIZE;  // first free byte of the last block
  std::vector<voc_obj*> voccxifr;           // freed records, the newest last

  // timed events
  voc_mem<voc_slot[]> voccxdmn;  // daemons
  int voccxdmc = 0;
  voc_mem<voc_slot[]> voccxfus;  // fuses
  int voccxfuc = 0;
  voc_mem<voc_slot[]> voccxalm;  // notifiers
  int voccxalc = 0;

  // game interface ("REQ"), in slot order; MCMONINV when absent
  mcmon me = MCMONINV;                    // the player character, changed by parserSetMe
  mcmon actor_verb = MCMONINV;            // verb an actor phrase is resolved under
  mcmon strObj = MCMONINV;                // stands for a quoted string
  mcmon numObj = MCMONINV;                // stands for a number
  mcmon empty_fn = MCMONINV;              // called for an empty command or answer
  mcmon again_verb = MCMONINV;            // repeats the last command
  mcmon init_fn = MCMONINV;               // called when a game starts
  mcmon preparse_fn = MCMONINV;           // called with the raw command line
  mcmon parse_error_fn = MCMONINV;        // replaces parser messages: (number, text)
  mcmon prompt_fn = MCMONINV;             // prints the prompt: (kind)
  mcmon disambig_fn = MCMONINV;           // asks the which-one question itself
  mcmon no_handler_fn = MCMONINV;         // an object does not handle the verb
  mcmon default_announce_fn = MCMONINV;   // announces an object chosen by default
  mcmon ask_obj_fn = MCMONINV;            // asks for a missing object
  mcmon preparseCmd = MCMONINV;           // called with the words of each command
  mcmon ask_obj_actor_fn = MCMONINV;      // asks for a missing object, told the actor
  mcmon parse_error_param_fn = MCMONINV;  // replaces parser messages, with their parameters
  mcmon after_read_fn = MCMONINV;         // called after each command line is read
  mcmon restore_fn = MCMONINV;            // restores a saved game named at start-up

  mcmon me_initial = MCMONINV;  // the player character the game file names
  mcmon preinit_fn = MCMONINV;  // the start-up function, called again by restart

  // pronouns
  mcmon it_obj = MCMONINV;
  mcmon him_obj = MCMONINV;
  mcmon her_obj = MCMONINV;
  std::uint16_t them_count = 0;
  mcmon them_list[VOC_THEM_MAX] = {};

  // the last command, for "again"
  mcmon last_actor = MCMONINV;
  mcmon last_verb = MCMONINV;  // MCMONINV: there is none
  mcmon last_dobj = MCMONINV;
  mcmon last_iobj = MCMONINV;
  mcmon last_prep = MCMONINV;
  bool last_tpl_long = false;  // `last_tpl` is a long-form entry
  std::uint8_t last_tpl[TPL_ENTRY_MAX] = {};

  // the noun-phrase lists of the command being executed
  np_entry* cur_dobj_phrases = nullptr;
  np_entry* cur_iobj_phrases = nullptr;

  std::uint8_t voc_flags = 0;      // VF_*
  std::int32_t unknown_count = 0;  // unknown words in the command being parsed
  bool redo_cmd = false;           // the command buffer holds a command to run next

  voccx() {
    for (std::uint32_t& h : voccxhsh) h = VOC_NONE;
  }
  voccx(const voccx&) = delete;
  voccx& operator=(const voccx&) = delete;
  voccx(voccx&&) = default;
  voccx& operator=(voccx&&) = default;
};

// The game-interface slots in "REQ" order: word k of the resource goes to VOC_REQ_SLOTS[k].
inline constexpr mcmon voccx::*VOC_REQ_SLOTS[VOC_REQ_COUNT] = {
    &voccx::me,
    &voccx::actor_verb,
    &voccx::strObj,
    &voccx::numObj,
    &voccx::empty_fn,
    &voccx::again_verb,
    &voccx::init_fn,
    &voccx::preparse_fn,
    &voccx::parse_error_fn,
    &voccx::prompt_fn,
    &voccx::disambig_fn,
    &voccx::no_handler_fn,
    &voccx::default_announce_fn,
    &voccx::ask_obj_fn,
    &voccx::preparseCmd,
    &voccx::ask_obj_actor_fn,
    &voccx::parse_error_param_fn,
    &voccx::after_read_fn,
    &voccx::restore_fn,
};

// Game-interface slot `k` (0 to VOC_REQ_COUNT - 1).
inline mcmon& voc_req_slot(voccx& cx, std::size_t k) { return cx.*VOC_REQ_SLOTS[k]; }

// Forgets a deleted object: each pronoun naming it is unset, "them" is emptied when it holds
// it, and the last command can no longer be repeated when it used it in any role.
void voc_forget_object(voccx& cx, mcmon obj);

}  // namespace lumo
