// errnum: the numbers of the message table that lumo signals, reports or catches, one name
// each, in the order of the table (errors/msg.cpp holds their texts). Every error travels as
// an err_signal of the facility "MORV" carrying one of these.
#pragma once

namespace lumo {

constexpr int ERR_NO_MEMORY = 1;              // "fatal: out of memory" (also a 33rd
                                              // object-record block)
constexpr int MCS_ERR_SEEK = 2;               // "fatal: error seeking in file"
constexpr int MCS_ERR_READ = 3;               // "fatal: error reading from file"
constexpr int MCM_ERR_REALLOC_LOCKED = 5;     // resizing a locked object
constexpr int MCS_ERR_SWAP_FULL = 6;          // the swap file reached its limit
constexpr int MCS_ERR_WRITE = 7;              // "fatal: error writing file"
constexpr int MCS_ERR_TOO_MANY_SEGMENTS = 8;  // the swap page table is full
constexpr int MCM_ERR_NUMBER_IN_USE = 9;      // a client object number already in use
constexpr int MCM_ERR_MAPPING_FULL = 10;      // the client mapping table is full
constexpr int MCM_ERR_NO_MEMORY = 11;         // no memory, even after swapping
constexpr int MCM_ERR_NO_MEMORY_RESIZE = 12;  // no memory to expand an object
constexpr int ERR_SWAP_OPEN = 13;             // "unable to open swap file"
constexpr int MCM_ERR_NO_HEADER = 14;         // no new object header
constexpr int MCM_ERR_NOT_FOUND = 15;         // an object to load that the cache cannot find
constexpr int MCM_ERR_FREE_LOCKED = 16;       // freeing a locked object
constexpr int OBJU_ERR_TOO_BIG = 200;         // a record larger than the whole undo log
constexpr int OBJU_ERR_NO_MORE = 201;         // nothing left to undo
constexpr int OBJU_ERR_INCOMPLETE = 202;      // no savepoint left to undo back to
constexpr int VOC_ERR_REDEFINED = 450;        // a second record for an object
constexpr int VOC_ERR_TOO_MANY_RELS = 451;    // a 17th relation page
constexpr int SUP_ERR_OVERFLOW = 502;         // a contents list past 65535 bytes
constexpr int BIF_ERR_TOO_MANY = 505;         // a table longer than the interpreter's array
constexpr int FIO_ERR_SAVE_OPEN = 600;        // "unable to open game for writing": no file
                                              // could be created beside the target
constexpr int FIO_ERR_SAVE_WRITE = 601;       // "error writing to game file"
constexpr int FIO_ERR_OPEN = 606;             // "unable to open game for reading"
constexpr int FIO_ERR_READ = 607;             // "error reading game file"; also an object
                                              // record the vocabulary cannot hold (object
                                              // number 32768 or above, more than 255
                                              // superclasses, a superclass list cut short)
constexpr int FIO_ERR_HEADER = 608;           // "file has invalid header - not a MORV game file"
constexpr int FIO_ERR_RESOURCE = 609;         // "unknown resource type in .gam file"
constexpr int FIO_ERR_OBJTYPE = 610;          // "unknown object type in OBJ resource"
constexpr int FIO_ERR_VERSION = 611;          // "file saved by different (incompatible) version"
constexpr int OBJ_ERR_BAD_RECORD = 612;       // "error loading object on demand": a damaged
                                              // object or record, a superclass graph that
                                              // loops back on itself, a template list longer
                                              // than its value
constexpr int FIO_ERR_TOO_BIG = 613;          // "object too big for load region (internal error)"
constexpr int FIO_ERR_EXTERN = 614;           // "did not expect external function"
constexpr int CHMAP_MSG_NOT_FOUND = 700;      // automatic character map missing (reported only)
constexpr int RUN_ERR_CANCEL = 990;           // the user asked to cancel
constexpr int RUN_ERR_STACK_OVERFLOW = 1001;
constexpr int ERR_HEAP_OVERFLOW = 1002;  // "heap overflow": the heap is full, or a
                                         // value would pass a 16-bit length field
constexpr int RUN_ERR_NUMBER = 1003;     // "numeric value required"
constexpr int RUN_ERR_UNDERFLOW = 1004;
constexpr int RUN_ERR_LOGICAL = 1005;
constexpr int LST_ERR_ORDER = 1006;       // ordering of anything but two numbers or two
                                          // strings
constexpr int LST_ERR_BAD_STRING = 1007;  // "string value required" (also ordering a string
                                          // against another type)
constexpr int RUN_ERR_ADD = 1008;         // invalid datatypes for binary '+'
constexpr int RUN_ERR_SUBTRACT = 1009;    // invalid datatypes for binary '-'
constexpr int RUN_ERR_OBJECT = 1010;
constexpr int RUN_ERR_FUNCTION = 1011;
constexpr int RUN_ERR_PROPERTY = 1012;
constexpr int RUN_ERR_EXIT = 1013;
constexpr int RUN_ERR_ABORT = 1014;
constexpr int RUN_ERR_ASKDO = 1015;
constexpr int RUN_ERR_ASKIO = 1016;
constexpr int ERR_QUIT = 1017;                  // "'quit' executed": the game ends (quit, or
                                                // input ended)
constexpr int ERR_RESTART = 1018;               // the game starts again
constexpr int LST_ERR_BAD_LIST = 1020;          // "list value required"
constexpr int LST_ERR_INDEX_LOW = 1021;         // "index value too low (must be >= 1)"
constexpr int LST_ERR_INDEX_HIGH = 1022;        // "index value too high (must be <= length(list))"
constexpr int BIF_ERR_TYPE = 1023;              // "invalid type for built-in function"
constexpr int BIF_ERR_VALUE = 1024;             // "invalid value for built-in function "%s""
constexpr int BIF_ERR_ARGC = 1025;              // "wrong number of arguments to built-in"
constexpr int RUN_ERR_ARGC = 1026;              // wrong number of arguments to user function
constexpr int EXE_ERR_BAD_ARG = 1027;           // string/list not allowed for fuse/daemon arg
constexpr int EXE_ERR_SET_TABLE = 1028;         // internal error in setfuse/setdaemon/notify
constexpr int EXE_ERR_TOO_MANY_FUSES = 1029;    // "too many fuses"
constexpr int EXE_ERR_TOO_MANY_DAEMONS = 1030;  // "too many daemons"
constexpr int EXE_ERR_TOO_MANY_NOTIFIERS = 1031;  // "too many notifiers"
constexpr int EXE_ERR_REMOVE_TABLE = 1035;        // internal error in remfuse/remdaemon/unnotify
constexpr int RUN_ERR_DEMAND_LOOP = 1036;
constexpr int SUP_WARN_UNDEFINED = 1037;     // a class list names an object without a record
constexpr int BIF_ERR_TEXT_OVERFLOW = 1038;  // a string too long for a platform text buffer
constexpr int RUN_ERR_INVALID = 1039;        // invalid opcode; also code that runs off its body
constexpr int RUN_ERR_NO_OBJECT = 1040;      // property evaluated for non-existent object
constexpr int RUN_ERR_XFN_LOAD = 1041;
constexpr int RUN_ERR_XFN_RUN = 1042;
constexpr int OBJ_ERR_CIRCULAR_SYNONYM = 1043;  // "circular synonym"
constexpr int RUN_ERR_DIVIDE = 1044;
constexpr int RUN_ERR_NOT_NEW = 1045;      // only objects allocated with 'new' can be deleted
constexpr int RUN_ERR_BAD_SUPER = 1046;    // invalid superclass for 'new'
constexpr int VOC_ERR_STACK = 1047;        // "fatal: out of space in parser stack"
constexpr int BIF_ERR_FILE_HANDLE = 1048;  // "invalid file handle"
constexpr int TRD_ERR_USAGE = 1500;        // ends the run without an error line
constexpr int ERR_STACK_SIZE = 1505;       // "stack size too large - cannot exceed %u"
constexpr int ERR_CHARMAP = 1507;          // "-ctab" names no valid map
constexpr int RUN_ERR_FRAME_LOCAL = 2013;
constexpr int RUN_ERR_SPECULATIVE = 2020;

}  // namespace lumo
