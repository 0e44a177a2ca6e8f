// fio_format: the layout of a game file, shared by the game-file reader and the writer.
//
// A game file is a 48-byte header followed by a chain of named resources; each resource names
// the position of the next one and the chain ends with "$EOF". All integers are little-endian.
// A "position" is an offset from the start of the game data: 0 for a standalone file, the first
// payload byte of the "MGAM" block when the game is appended to the executable. Object bodies
// themselves are object records (objects/obj.h) or byte code (vm/opc.h).
//
// Constants and small layout helpers only: no reading or writing code lives here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lumo {

// ---- file header ----

// "MORV2 bin", line feed, carriage return, 0x1a (so that typing the file on a console stops
// early), then a zero byte.
inline constexpr std::string_view FIO_SIGNATURE{"MORV2 bin\n\r\x1a\0", 13};

constexpr std::size_t FIO_HDR_SIG_OFS = 0;
constexpr std::size_t FIO_HDR_SIG_LEN = 13;
constexpr std::size_t FIO_HDR_VER_OFS = 13;
constexpr std::size_t FIO_HDR_VER_LEN = 7;     // six characters and a zero byte
constexpr std::size_t FIO_HDR_FLAGS_OFS = 20;  // u16
constexpr std::size_t FIO_HDR_FIXED_LEN = 22;  // signature, version and flags: read first
constexpr std::size_t FIO_HDR_TIME_OFS = 22;
constexpr std::size_t FIO_HDR_TIME_LEN = 26;  // build timestamp text, compared on restore
constexpr std::size_t FIO_HDR_SIZE = 48;
static_assert(FIO_SIGNATURE.size() == FIO_HDR_SIG_LEN);
static_assert(FIO_HDR_TIME_OFS + FIO_HDR_TIME_LEN == FIO_HDR_SIZE);

// The accepted version texts (without their zero byte).
inline constexpr std::string_view FIO_VERSION_CURRENT{"v2.2.0"};
inline constexpr std::string_view FIO_VERSION_OLD0{"v2.0.0"};
inline constexpr std::string_view FIO_VERSION_OLD1{"v2.0.1"};

// True for the two older versions, whose games ignore the deleted flag of property entries.
constexpr bool fio_version_is_old(std::string_view v) {
  return v == FIO_VERSION_OLD0 || v == FIO_VERSION_OLD1;
}
constexpr bool fio_version_is_known(std::string_view v) {
  return v == FIO_VERSION_CURRENT || fio_version_is_old(v);
}

// Header flags.
constexpr std::uint16_t FIO_FLAG_SCRAMBLED = 0x0008;  // object bodies, word texts and tables
constexpr std::uint16_t FIO_FLAG_FST = 0x0020;        // directory in "FST"; "OBJ" holds bodies

// ---- scrambling ----

// Without an "XSI" resource these are the seed and increment; they match the game compiler's.
constexpr std::uint8_t FIO_SCRAMBLE_SEED = 0x3F;
constexpr std::uint8_t FIO_SCRAMBLE_INC = 0x40;

// Scrambles or unscrambles (the same operation) one table, one object body or one word text:
// each byte is xor-ed with a running key that starts at the seed and grows by the increment,
// modulo 256, after every byte.
constexpr void fio_scramble(std::span<std::uint8_t> buf, std::uint8_t seed, std::uint8_t inc) {
  std::uint8_t key = seed;
  for (std::uint8_t& b : buf) {
    b = static_cast<std::uint8_t>(b ^ key);
    key = static_cast<std::uint8_t>(key + inc);
  }
}

// ---- resources ----

// Resource header: u8 name length n, n name bytes, u32 position of the next resource.
constexpr std::size_t fio_res_head_size(std::size_t name_len) { return 1 + name_len + 4; }
constexpr std::size_t FIO_RES_NAME_MAX = 255;

inline constexpr std::string_view FIO_RES_XSI{"XSI"};            // u8 seed, u8 increment
inline constexpr std::string_view FIO_RES_OBJ{"OBJ"};            // object records
inline constexpr std::string_view FIO_RES_FST{"FST"};            // directory records
inline constexpr std::string_view FIO_RES_INH{"INH"};            // inheritance records
inline constexpr std::string_view FIO_RES_VOC{"VOC"};            // vocabulary records
inline constexpr std::string_view FIO_RES_REQ{"REQ"};            // game interface words
inline constexpr std::string_view FIO_RES_FMTSTR{"FMTSTR"};      // u16 length, format strings
inline constexpr std::string_view FIO_RES_CMPD{"CMPD"};          // u16 length, compound words
inline constexpr std::string_view FIO_RES_SPECWORD{"SPECWORD"};  // u16 length, special words
inline constexpr std::string_view FIO_RES_SYMTAB{"SYMTAB"};      // debugger symbols
inline constexpr std::string_view FIO_RES_SRC{"SRC"};            // debugger source records
inline constexpr std::string_view FIO_RES_PREINIT{"PREINIT"};    // u16 preinit function
inline constexpr std::string_view FIO_RES_ERRMSG{"ERRMSG"};      // messages for msg_init
inline constexpr std::string_view FIO_RES_EXTCNT{"EXTCNT"};      // external-function count
inline constexpr std::string_view FIO_RES_XFCN{"XFCN"};          // embedded external code
inline constexpr std::string_view FIO_RES_PRPCNT{"PRPCNT"};      // u16 property count
inline constexpr std::string_view FIO_RES_CHRSET{"CHRSET"};      // character-set identification
inline constexpr std::string_view FIO_RES_HTMLRES{"HTMLRES"};    // multimedia for a graphical host
inline constexpr std::string_view FIO_RES_EOF{"$EOF"};           // end of the chain

// The loader reads a resource through a window of this many bytes (the largest block it
// allocates in one piece): a smaller resource in one read, a larger one in several.
constexpr std::size_t FIO_WHOLE_READ_MAX = 65279;

// ---- "OBJ" and "FST" records ----

// Record types.
constexpr std::uint8_t FIO_OBJ_FUNCTION = 1;  // body: byte code
constexpr std::uint8_t FIO_OBJ_OBJECT = 2;    // body: object record
constexpr std::uint8_t FIO_OBJ_FIXED_A = 7;   // body loaded at once, never scrambled ("OBJ" only)
constexpr std::uint8_t FIO_OBJ_FIXED_B = 8;   // the same
constexpr std::uint8_t FIO_OBJ_EXTERN = 10;   // names an external function; number = table index

// Common to every record: u8 type, u16 object number.
constexpr std::size_t FIO_REC_TYPE_OFS = 0;
constexpr std::size_t FIO_REC_NUM_OFS = 1;

// Types 1 and 2 in "OBJ": u16 allocation size, u16 stored size s, then s bytes of body. A
// function is read back with its allocation size, an object with its stored size, so a
// function's two sizes are equal.
constexpr std::size_t FIO_OBJREC_ALLOC_OFS = 3;
constexpr std::size_t FIO_OBJREC_SIZE_OFS = 5;
constexpr std::size_t FIO_OBJREC_HEAD = 7;

// Types 7 and 8: u16 size s, then s bytes of body.
constexpr std::size_t FIO_FIXREC_SIZE_OFS = 3;
constexpr std::size_t FIO_FIXREC_HEAD = 5;

// Type 10 (in "OBJ" and in "FST"): u8 name length, then the name.
constexpr std::size_t FIO_EXTREC_LEN_OFS = 3;
constexpr std::size_t FIO_EXTREC_HEAD = 4;

// Types 1 and 2 in "FST": u16 allocation size, u16 not used by the reader (the writer puts the
// stored size there), u32 position of the object's "OBJ" record.
constexpr std::size_t FIO_FSTREC_ALLOC_OFS = 3;
constexpr std::size_t FIO_FSTREC_SPARE_OFS = 5;
constexpr std::size_t FIO_FSTREC_POS_OFS = 7;
constexpr std::size_t FIO_FSTREC_SIZE = 11;

// ---- "INH" records ----

// u8 flags (the parser's object-record flags), u16 object, u16 location, u16 inherited
// location, u16 superclass count k, then k u16 superclasses.
constexpr std::size_t FIO_INHREC_FLAGS_OFS = 0;
constexpr std::size_t FIO_INHREC_OBJ_OFS = 1;
constexpr std::size_t FIO_INHREC_LOC_OFS = 3;
constexpr std::size_t FIO_INHREC_ILOC_OFS = 5;
constexpr std::size_t FIO_INHREC_COUNT_OFS = 7;
constexpr std::size_t FIO_INHREC_HEAD = 9;
constexpr std::size_t fio_inhrec_size(std::size_t count) { return FIO_INHREC_HEAD + 2 * count; }

// ---- "VOC" records ----

// u16 first-word length a, u16 second-word length b, u16 part of speech, u16 object, u16
// relation flags, then a + b bytes of text (scrambled as one piece in a scrambled game).
constexpr std::size_t FIO_VOCREC_LEN1_OFS = 0;
constexpr std::size_t FIO_VOCREC_LEN2_OFS = 2;
constexpr std::size_t FIO_VOCREC_POS_OFS = 4;
constexpr std::size_t FIO_VOCREC_OBJ_OFS = 6;
constexpr std::size_t FIO_VOCREC_FLAGS_OFS = 8;
constexpr std::size_t FIO_VOCREC_HEAD = 10;

// ---- "REQ": game interface words ----

// Word k of the payload goes to game-interface slot k.
enum fio_req : std::uint8_t {
  FIO_REQ_ME = 0,
  FIO_REQ_ACTOR_VERB = 1,
  FIO_REQ_STROBJ = 2,
  FIO_REQ_NUMOBJ = 3,
  FIO_REQ_EMPTY_FN = 4,
  FIO_REQ_AGAIN_VERB = 5,
  FIO_REQ_INIT_FN = 6,
  FIO_REQ_PREPARSE_FN = 7,
  FIO_REQ_PARSE_ERROR_FN = 8,
  FIO_REQ_PROMPT_FN = 9,
  FIO_REQ_DISAMBIG_FN = 10,
  FIO_REQ_NO_HANDLER_FN = 11,
  FIO_REQ_DEFAULT_ANNOUNCE_FN = 12,
  FIO_REQ_ASK_OBJ_FN = 13,
  FIO_REQ_PREPARSECMD = 14,
  FIO_REQ_ASK_OBJ_ACTOR_FN = 15,
  FIO_REQ_PARSE_ERROR_PARAM_FN = 16,
  FIO_REQ_AFTER_READ_FN = 17,
  FIO_REQ_RESTORE_FN = 18,
};
constexpr std::size_t FIO_REQ_WORDS = 19;
constexpr std::size_t FIO_REQ_MIN_BYTES = 18;  // words 0 to 8 are always read
constexpr std::size_t FIO_REQ_MAX_BYTES = 38;  // bytes past these are ignored

// The payload length from which word `k` is read; shorter payloads leave the word absent.
// Words were added in groups as the format grew, so the steps are uneven.
constexpr std::size_t fio_req_min_bytes(std::size_t k) {
  if (k <= 8) return FIO_REQ_MIN_BYTES;
  if (k == 9) return 20;
  if (k <= 12) return 26;
  if (k == 13) return 28;
  if (k == 14) return 30;
  if (k == 15) return 32;
  if (k == 16) return 34;
  return FIO_REQ_MAX_BYTES;
}
static_assert(fio_req_min_bytes(FIO_REQ_WORDS - 1) == FIO_REQ_MAX_BYTES);

// The game-interface slots' names (the parser context's fields), in word order.
inline constexpr std::string_view FIO_REQ_NAMES[FIO_REQ_WORDS] = {
    "me",
    "actor_verb",
    "strObj",
    "numObj",
    "empty_fn",
    "again_verb",
    "init_fn",
    "preparse_fn",
    "parse_error_fn",
    "prompt_fn",
    "disambig_fn",
    "no_handler_fn",
    "default_announce_fn",
    "ask_obj_fn",
    "preparseCmd",
    "ask_obj_actor_fn",
    "parse_error_param_fn",
    "after_read_fn",
    "restore_fn",
};

// ---- tables, small resources and external functions ----

// "FMTSTR", "CMPD" and "SPECWORD": u16 length L, then L bytes of table.
constexpr std::size_t FIO_TABLE_HEAD = 2;
constexpr std::size_t FIO_TABLE_MAX = 0xFFFF;

// "XSI": u8 seed, u8 increment.
constexpr std::size_t FIO_XSI_SIZE = 2;

// "PREINIT": u16 function object. "PRPCNT": u16 property count.
constexpr std::size_t FIO_PREINIT_SIZE = 2;
constexpr std::size_t FIO_PRPCNT_SIZE = 2;

// "EXTCNT": u16 number of external functions, optionally followed by the u32 position of a
// separate section of "XFCN" resources (a chain of its own, ended by "$EOF") that the reader
// visits right after "FST". The position is read when the payload has at least
// FIO_EXTCNT_SECTION_SIZE bytes.
constexpr std::size_t FIO_EXTCNT_SIZE = 2;
constexpr std::size_t FIO_EXTCNT_SECTION_SIZE = 6;

// "XFCN": u16 code length, u8 name length, the name, then the code.
constexpr std::size_t FIO_XFCN_CODE_LEN_OFS = 0;
constexpr std::size_t FIO_XFCN_NAME_LEN_OFS = 2;
constexpr std::size_t FIO_XFCN_HEAD = 3;

// External-function table entry: a 40-byte zero-terminated name, then a 4-byte entry point.
constexpr std::size_t FIO_XFN_ENTRY_SIZE = 44;
constexpr std::size_t FIO_XFN_NAME_SIZE = 40;
constexpr std::size_t FIO_XFN_NAME_MAX = FIO_XFN_NAME_SIZE - 1;

// "CHRSET": 4-byte character-set identifier, u16 name length (at most 40), the name.
constexpr std::size_t FIO_CHRSET_ID_LEN = 4;
constexpr std::size_t FIO_CHRSET_NAMELEN_OFS = 4;
constexpr std::size_t FIO_CHRSET_HEAD = 6;
constexpr std::size_t FIO_CHRSET_NAME_MAX = 40;

// ---- saved games ----

// A saved game: an optional game-name block, the header, object records, the daemon, fuse and
// notifier tables, vocabulary records and, from "v2.2.1" on, the player object. All integers
// little-endian; every list ends with a record whose object or slot number is 0xFFFF.

// Game-name block (absent for a game appended to the executable): the signature, u16 length L,
// L bytes of the game file name as it was given, no terminator.
inline constexpr std::string_view FIO_SAVE_NAME_SIGNATURE{"MORV2 save/g\n\r\x1a\0", 16};
constexpr std::size_t FIO_SAVE_NAME_LEN_OFS = 16;
constexpr std::size_t FIO_SAVE_NAME_HEAD = 18;
static_assert(FIO_SAVE_NAME_SIGNATURE.size() == FIO_SAVE_NAME_LEN_OFS);

// Header: signature, version text with its zero byte, the game file's build timestamp.
inline constexpr std::string_view FIO_SAVE_SIGNATURE{"MORV2 save\n\r\x1a\0", 14};
constexpr std::size_t FIO_SAVE_SIG_LEN = 14;
constexpr std::size_t FIO_SAVE_VER_LEN = 7;
constexpr std::size_t FIO_SAVE_HDR_SIZE = FIO_SAVE_SIG_LEN + FIO_SAVE_VER_LEN + FIO_HDR_TIME_LEN;
static_assert(FIO_SAVE_SIGNATURE.size() == FIO_SAVE_SIG_LEN);
inline constexpr std::string_view FIO_SAVE_VERSION{"v2.2.1"};      // written; carries `me`
inline constexpr std::string_view FIO_SAVE_VERSION_OLD{"v2.2.0"};  // read; no `me`

// The integrity block after the end of a saved game (readers before it ignore bytes after the
// end): the tag, then the CRC-32 (IEEE, as zlib computes it) of every byte from the header's
// signature to the block (the game-name block before the header is not summed). A saved game whose
// block does not match is damaged; one without is read as before.
inline constexpr std::string_view FIO_SAVE_SUM_TAG{"SUMC"};
constexpr std::size_t FIO_SAVE_SUM_SIZE = 8;

// Marks the end of the object records, each timed-event table and the vocabulary records.
constexpr std::uint16_t FIO_SAVE_END = 0xFFFF;

// Object record head: u8 kind, u16 object, u16 a, u16 b, then the data. Kind 1 (made during
// play): a = its free offset, the number of bytes that follow (its record from the start); b
// not used. Kind 0 (changed since loaded): a = its property count, b = the number of bytes
// that follow (everything from its initial free offset: the entries added since loading and,
// for an indexed object, the index).
constexpr std::uint8_t FIO_SAVE_OBJ_CHANGED = 0;
constexpr std::uint8_t FIO_SAVE_OBJ_NEW = 1;
constexpr std::size_t FIO_SAVE_OBJ_KIND_OFS = 0;
constexpr std::size_t FIO_SAVE_OBJ_NUM_OFS = 1;
constexpr std::size_t FIO_SAVE_OBJ_A_OFS = 3;
constexpr std::size_t FIO_SAVE_OBJ_B_OFS = 5;
constexpr std::size_t FIO_SAVE_OBJ_HEAD = 7;

// Timed-event record: u16 slot index, u16 owner, u8 argument type, 4 bytes of argument (a
// number for type 1; an object, function or property number and 2 unused bytes for types 2,
// 10 and 13; unused otherwise), u16 property, u16 turns.
constexpr std::size_t FIO_SAVE_SLOT_IDX_OFS = 0;
constexpr std::size_t FIO_SAVE_SLOT_OWNER_OFS = 2;
constexpr std::size_t FIO_SAVE_SLOT_TYPE_OFS = 4;
constexpr std::size_t FIO_SAVE_SLOT_ARG_OFS = 5;
constexpr std::size_t FIO_SAVE_SLOT_PROP_OFS = 9;
constexpr std::size_t FIO_SAVE_SLOT_TURNS_OFS = 11;
constexpr std::size_t FIO_SAVE_SLOT_SIZE = 13;

// Vocabulary record head: u8 part of speech, u8 relation flags, u16 first-word length a, u16
// second-word length b, u16 object; then a + b bytes of text.
constexpr std::size_t FIO_SAVE_VOC_POS_OFS = 0;
constexpr std::size_t FIO_SAVE_VOC_FLAGS_OFS = 1;
constexpr std::size_t FIO_SAVE_VOC_LEN1_OFS = 2;
constexpr std::size_t FIO_SAVE_VOC_LEN2_OFS = 4;
constexpr std::size_t FIO_SAVE_VOC_OBJ_OFS = 6;
constexpr std::size_t FIO_SAVE_VOC_HEAD = 8;

// The player object that ends a "v2.2.1" file: u16.
constexpr std::size_t FIO_SAVE_ME_SIZE = 2;

}  // namespace lumo
