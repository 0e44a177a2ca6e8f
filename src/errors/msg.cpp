// msg: the built-in message table, found by binary search.
#include "errors/msg.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "console/os_sys.h"
#include "errors/err.h"

namespace lumo {

namespace {

// Maps an error number to its fixed English text, and also finds and opens an external message
// file on request. The table is built into the program and its order is checked at compile time,
// which lets the search rely on it without any setup at run time. Copying a text into a caller's
// buffer goes through the same search and puts a stock text in place of a missing one. The texts
// come back raw, with directives such as "%s" still in them, so filling in arguments is a separate
// step for err_expand. Opening the file and initialising the module leave the table untouched, so
// lookups give the same results before, after or without them.
struct msg_entry {
  // Unsigned, so msg_text turns negative numbers away before it converts and compares.
  std::uint32_t number;
  // Points to a string literal, which lives as long as the program: callers may keep the pointer
  // and must not free it.
  const char* text;
};

// Sorted by number in strictly ascending order: the lookup depends on it.
constexpr msg_entry msg_table[] = {
    {1, "fatal: out of memory"},
    {2, "fatal: error seeking in file"},
    {3, "fatal: error reading from file"},
    {4, "fatal: no more page slots"},
    {5, "attempting to reallocate a locked object"},
    {6, "fatal: swapfile limit reached - out of virtual memory"},
    {7, "fatal: error writing file"},
    {8, "fatal: exceeded swap page table limit"},
    {9, "requested client object number already in use"},
    {10, "fatal: client mapping table is full"},
    {11, "fatal: no memory, even after swapping/garbage collection"},
    {12, "fatal: no memory to resize (expand) an object"},
    {13, "unable to open swap file"},
    {14, "can't get a new object header"},
    {15, "mcm cannot find object to load (internal error)"},
    {16, "attempting to free a locked object (internal error)"},
    {200, "operation is too big for undo log"},
    {201, "no more undo information"},
    {202, "incomplete undo (no previous savepoint)"},
    {450, "vocabulary being redefined for object"},
    {451, "fatal: too many vocabulary word relations (internal limit)"},
    {502, "overflow trying to build contents list"},
    {505, "too many built-in functions (internal error)"},
    {600, "unable to open game for writing"},
    {601, "error writing to game file"},
    {602, "too many sc's for writing in fiowrt"},
    {603, "undefined function \"%s\""},
    {604, "undefined object \"%s\""},
    {605, "undefined symbols found"},
    {606, "unable to open game for reading"},
    {607, "error reading game file"},
    {608, "file has invalid header - not a MORV game file"},
    {609, "unknown resource type in .gam file"},
    {610, "unknown object type in OBJ resource"},
    {611, "file saved by different (incompatible) version"},
    {612, "error loading object on demand"},
    {613, "object too big for load region (internal error)"},
    {614, "did not expect external function"},
    {615, "compiler cannot write this file version"},
    {616, "this file version cannot be used with a -ctab setting"},
    {617, "resource file \"%s\" has an invalid header"},
    {700, "character table file \"%s\" not found for internal character set \"%s\""},
    {990, "user requested cancel of current operation"},
    {1001, "stack overflow"},
    {1002, "heap overflow"},
    {1003, "numeric value required"},
    {1004, "stack underflow"},
    {1005, "logical value required"},
    {1006, "invalid datatypes for magnitude comparison"},
    {1007, "string value required"},
    {1008, "invalid datatypes for binary '+' operator"},
    {1009, "invalid datatypes for binary '-' operator"},
    {1010, "object value required"},
    {1011, "function pointer required"},
    {1012, "property pointer value required"},
    {1013, "'exit' statement executed"},
    {1014, "'abort' statement executed"},
    {1015, "'askdo' statement executed"},
    {1016, "'askio' executed; preposition is object #%d"},
    {1017, "'quit' executed"},
    {1018, "'reset' executed"},
    {1020, "list value required"},
    {1021, "index value too low (must be >= 1)"},
    {1022, "index value too high (must be <= length(list))"},
    {1023, "invalid type for built-in function"},
    {1024, "invalid value for built-in function \"%s\""},
    {1025, "wrong number of arguments to built-in"},
    {1026, "wrong number of arguments to user function \"%s\""},
    {1027, "string/list not allowed for fuse/daemon arg"},
    {1028, "internal error in setfuse/setdaemon/notify"},
    {1029, "too many fuses"},
    {1030, "too many daemons"},
    {1031, "too many notifiers"},
    {1032, "fuse not found in remfuse"},
    {1033, "daemon not found in remdaemon"},
    {1034, "notifier not found in unnotify"},
    {1035, "internal error in remfuse/remdaemon/unnotify"},
    {1036, "load-on-demand loop: property not being set (internal)"},
    {1037, "undefined object \"%s\" in class list"},
    {1038, "c-string conversion overflows buffer (internal limit)"},
    {1039, "invalid opcode (internal error)"},
    {1040, "property evaluated for non-existent object"},
    {1041, "unable to load external function \"%s\""},
    {1042, "error executing external function \"%s\""},
    {1043, "circular synonym"},
    {1044, "divide by zero"},
    {1045, "only objects allocated with 'new' can be deleted"},
    {1046, "invalid superclass for 'new'"},
    {1047, "fatal: out of space in parser stack"},
    {1048, "invalid file handle"},
    {1500, "invalid command-line usage"},
    {1501, "error opening input file"},
    {1502, "game not compiled for debugging - use -ds option"},
    {1503, "unable to create error logging file"},
    {1504, "parse pool + local sizes too large - total cannot exceed %u"},
    {1505, "stack size too large - cannot exceed %u"},
    {1506, "error creating string capture file"},
    {1507, "character map file not found or invalid"},
    {2013, "inactive frame (expression value not available)"},
    {2020, "speculative evaluation failed (runtime)"},
    {3099, "usage: %s [options] file"},
    {3100, "usage: lumo [options] file"},
    {3101, "options:"},
    {3102, "  -ctab file    use character mapping table file"},
    {3103, "  -ctab-        do not use any character mapping file"},
    {3104, "  -i file       read commands from file"},
    {3105, "  -o file       write commands to file"},
    {3106, "  -l file       log all output to file"},
    {3107, "  -m size       maximum cache size (in bytes)"},
    {3108, "  -mh size      heap size (default 65535 bytes)"},
    {3109, "  -ms size      stack size (default 512 elements)"},
    {3110, "  -p            [toggle] pause after play"},
    {3111, "  -r savefile   restore saved game position from savefile"},
    {3112, "  -s level      set I/O safety level (-s? for help)"},
    {3113, "  -tf file      use file for swapping (default: SWnnnnnn.nnn in $TMPDIR)"},
    {3114, "  -ts size      maximum swapfile size (default: unlimited)"},
    {3115, "  -tp           (-)[toggle] preload all objects"},
    {3116, "  -t-           disable swapping (enabled by default)"},
    {3117, "  -u size       set undo to size (0 to disable; default 60000)"},
    {3118, ""},
    {3119, "toggle options: add + to enable, - to disable, nothing to toggle"},
    {3120, "  -double       [toggle] two spaces after a sentence end (default: on)"},
    {3121, "  -plain        plain console: standard input and output, no full screen"},
    {3122, "  -h, --help    print this text"},
    {3123, "  --version     print the version of lumo and of the game files it plays"},
    {3150, "-s (file I/O safety level) suboptions:"},
    {3151, "  -s0    (default) minimum safety - read and write in any directory"},
    {3152, "  -s1    read in any directory, write in current directory"},
    {3153, "  -s2    read-only access in any directory"},
    {3154, "  -s3    read-only access in current directory only"},
    {3155, "  -s4    maximum safety - no file I/O allowed"},
    {3156, "(These options apply only to explicit file operations by the game,"},
    {3157, "not to saving and restoring games.)"},
    {4001, "warning: graphics resource file \"%s\" not found"},
    {4002, "can't find room \"%s\" (it's used in the resource file)"},
    {4003, "can't find object \"%s\" (it's used in a hot spot resource)"},
    {4004, "can't find object \"%s\" (it's used in an icon resource)"},
};

// Compares each entry with the one before it. Being constexpr, it can run inside the static_assert
// below and costs nothing at run time.
constexpr bool msg_table_sorted() {
  // Starts at 1 because each step looks back at i - 1. The test is >=, so a repeated number fails
  // as well as one out of order; with duplicates, which text the search returned would depend on
  // where its midpoints fell.
  for (std::size_t i = 1; i < std::size(msg_table); ++i)
    if (msg_table[i - 1].number >= msg_table[i].number) return false;
  return true;
}
// Stops the build when a new entry is put in the wrong place. Without it, a 1019 added after 1020
// would compile, and the search could then miss numbers that are in the table.
static_assert(msg_table_sorted(), "the message table must be sorted by number");

}  // namespace

// Halves the range until the number is hit or nothing is left. For 1019, which has no entry, the
// range closes between 1018 and 1020 and the result is nullptr.
const char* msg_text(int number) {
  // Must come before the cast: -1 would become 4294967295 and be searched for as a large positive
  // number.
  if (number < 0) return nullptr;
  auto wanted = static_cast<std::uint32_t>(number);
  // An entry at `lo` may still match, one at `hi` may not. Starting `hi` at the table size
  // therefore includes the last entry, and lo == hi means nothing is left.
  std::size_t lo = 0, hi = std::size(msg_table);  // the half-open range still to search
  while (lo < hi) {
    // `mid` is always below `hi`, so it is a valid index even when a single entry remains.
    std::size_t mid = lo + (hi - lo) / 2;
    if (msg_table[mid].number == wanted) return msg_table[mid].text;
    // Both branches drop `mid` from the range, which guarantees that the loop ends. Setting `lo`
    // to `mid` instead would repeat forever once one entry with a smaller number was left.
    if (msg_table[mid].number < wanted)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

// Cuts a long text instead of failing and does not tell the caller so. With outsize 6, "stack
// overflow" gives n = 5 and leaves "stack" plus the terminator.
void msg_lookup(char* out, std::size_t outsize, int number) {
  // With no room even for the terminator, `out` is left untouched. The check also keeps outsize -
  // 1 below from wrapping to a huge size.
  if (outsize == 0) return;
  const char* text = msg_text(number);
  // Tests the pointer, not the length, so an entry with an empty text still counts as found.
  if (!text) text = "unknown error";
  std::size_t n = std::strlen(text);
  if (n > outsize - 1) n = outsize - 1;
  std::memcpy(out, text, n);
  // memcpy copied only the n text bytes, so the terminator is written here; n is at most outsize -
  // 1, which keeps it inside the buffer.
  out[n] = '\0';
}

// The caller owns the returned stream and has to close it. nullptr means either that the file was
// not located or that it was located but could not be opened.
std::FILE* msg_open_file(const char* program_path) {
  char path[OS_MAXPATH];
  // An array rather than a pointer, so that sizeof gives the length at compile time: 12 bytes with
  // the terminator, and 11 are passed on as the name's length.
  static constexpr char name[] = "morverr.msg";
  if (!os_locate_file(name, sizeof name - 1, program_path, path, sizeof path)) return nullptr;
  return std::fopen(path, "rb");
}

// Does nothing with either argument, so passing nullptr is fine. It does not close the stream,
// which stays with the caller.
void msg_init(errcx&, std::FILE*) {}

}  // namespace lumo
