// os_sys: system services: support files on the search path, the executable's own file and its
// appended blocks, the swap file's temporary name, file-name helpers, directory listing, the
// clock, sleeping and ending the process.
//
// None of these services signals an error: each reports failure by its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace lumo {

constexpr std::size_t OS_MAXPATH = 4096;  // room for any path the services build
constexpr const char* OS_SEARCH_PATH_VAR = "MORV";
constexpr const char* OS_DEFAULT_EXE = "LMX";  // the executable's name when none is known

// Finds a support file: the name itself (current directory), then the program's directory,
// then each directory of "MORV" (";"-separated, empty elements skipped). Writes the name found
// into `out` and returns 1, or returns 0. Candidates longer than the buffer are passed over.
int os_locate_file(const char* name, std::size_t namelen, const char* program_path, char* out,
                   std::size_t outsize);

// The path of the running executable. The first argument of a program found through PATH
// carries no directory, so the path comes from /proc/self/exe; only when that cannot be read
// is `argv0` used, and "LMX" when there is no `argv0` either.
std::string os_exe_path(const char* argv0);

// Opens the executable `path` ("LMX" when none) for reading and walks its appended-block
// trailer chain from the end of the file for the block tagged with the four bytes `tag`.
// Returns the file positioned at the block's first payload byte, or none (file closed) when
// the file cannot be opened, the chain is broken or the block's own header does not confirm
// it. The caller closes the file.
std::FILE* os_find_exe_block(const char* path, const char* tag);

// Creates the swap file and at once removes its name from the file system, so that the file
// goes with the returned stream and no end of the process, however abrupt, leaves it behind.
// With `name`, that file is created; a name that already exists (or is a symbolic link)
// fails with errno EEXIST or ELOOP, so that no file of the player's is ever emptied.
// Without, a name "SW%06ld.%03d" is generated, trying the counters 0 to 99, in the first
// directory that takes it among: TEMPDIR, TMPDIR, TEMP, TMP (each only when it names an
// existing directory), the system's temporary directory, the current directory. Every name
// is created exclusively, readable and writable by its owner only. The name used goes to
// `outname`, for messages; a given name that does not fit there fails. Returns the file open
// for binary reading and writing, or none.
std::FILE* os_create_temp(const char* name, char* outname, std::size_t outsize);

// True when `c` ends a directory part of a name: "/", "\" and ":".
bool os_is_separator(char c);

// The part of `name` after its last separator (the whole name when it has none).
const char* os_file_name_part(const char* name);

// Appends "." and `ext` unless the file-name part of `name` already holds a ".".
void os_add_default_ext(std::string& name, const char* ext);

// Appends "." and `ext`.
void os_add_ext(std::string& name, const char* ext);

// Cuts `name` at the last "." of its file-name part; a name without one is unchanged.
void os_remove_ext(std::string& name);

// A directory listing in progress.
struct os_dir;

// Starts listing `dir` (the current directory when empty) for entries whose names match the
// shell pattern `pattern` ("*", every entry, when none). Writes the first entry's name (cut to
// `size` - 1 bytes) and whether it is a directory, and returns the listing; returns none when
// the directory cannot be read or nothing matches.
os_dir* os_dir_open(const char* dir, const char* pattern, char* name, std::size_t size,
                    bool* is_dir);

// The next entry of the listing, as os_dir_open reports it; at the end the listing is closed
// and none is returned.
os_dir* os_dir_next(os_dir* d, char* name, std::size_t size, bool* is_dir);

// Closes a listing before its end (none is accepted).
void os_dir_close(os_dir* d);

// Milliseconds of a monotonic clock (since the system started), wrapping at 32 bits.
std::uint32_t os_clock_ms();

// Waits `ms` milliseconds.
void os_sleep(std::uint32_t ms);

// The current calendar time in seconds since 1 January 1970, also stored in `out` when given.
std::int64_t os_time(std::int64_t* out);

// Gives the terminal back and ends the process with `code`.
[[noreturn]] void os_terminate(int code);

}  // namespace lumo
