// os_sys: system services: support files on the search path, the swap file's temporary name,
// file-name helpers, directory listing, the clock, sleeping and ending the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace lumo {

constexpr std::size_t OS_MAXPATH = 4096;     // room for any path the services build
constexpr const char* OS_SEARCH_PATH_VAR = "MORV";

// Finds a support file: the name itself (current directory), then the program's directory,
// then each directory of "MORV" (";"-separated, empty elements skipped). Writes the name found
// into `out` and returns 1, or returns 0. Candidates longer than the buffer are passed over.
int os_locate_file(const char* name, std::size_t namelen, const char* program_path, char* out,
                   std::size_t outsize);

// Deletes the file; failures are ignored.
void os_delete_file(const char* name);

}  // namespace lumo
