// msg: the message table (one fixed English text per error number) and the message file.
#pragma once

#include <cstddef>
#include <cstdio>

namespace lumo {

struct errcx;

// The text of `number`, or nullptr when the table has none.
const char* msg_text(int number);

// Copies the text of `number` (at most outsize - 1 bytes and a terminator) into `out`;
// a number that is not in the table gives "unknown error".
void msg_lookup(char* out, std::size_t outsize, int number);

// Opens the message file "morverr.msg" found beside the program or on the search path, for
// binary reading; nullptr when there is none. Its contents are not used: every text is built in.
std::FILE* msg_open_file(const char* program_path);

// Initialises the message module with the open message file (which may be nullptr).
void msg_init(errcx& ec, std::FILE* msg_file);

}  // namespace lumo
