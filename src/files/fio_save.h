// fio_save: saved games. A saved game holds only what differs from the game file: objects made
// during play (whole), the property entries other objects gained since they were loaded, the
// three timed-event tables, the words added or deleted during play and the player object.
// Restoring returns the game to its game-file state first and then applies those differences.
//
// Both directions are all or nothing as far as the file is concerned. Saving builds the whole
// saved game in memory, writes it to a new file beside the target and renames that over the
// target only when every write succeeded, so a failed save leaves the previous saved game as it
// was. Restoring reads and checks the whole file against the game in play before it changes
// anything, so a damaged or foreign file fails with the game untouched.
//
// Layout constants: files/fio_format.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "errors/errnum.h"
#include "files/fio.h"

namespace lumo {

struct bifcx;
struct voccx;

// Why a save or restore failed (the numbers of the message table). Saving: FIO_ERR_SAVE_OPEN
// (600) no file could be created beside the target; FIO_ERR_SAVE_WRITE (601) writing failed.
// Restoring: FIO_ERR_OPEN (606) the file cannot be opened; FIO_ERR_HEADER (608) it is no saved
// game; FIO_ERR_VERSION (611) it has an unknown version or belongs to another build of the
// game; FIO_ERR_READ (607) it ends early or its contents do not fit the game in play.

// The extension a save name without one receives when the executable stores none ("SAVX").
constexpr const char* FIO_SAVE_EXT = "SAV";

// Writes a saved game of the game in play to `fname`; `game_name` is the game file's name as
// given to the program, or none for a game appended to the executable (no game-name block is
// written then). `ld` is the game's load record (its timestamp goes into the file). Returns 0
// on success, 1 on failure, with `err` (when given) receiving the reason, 600 or 601; a file
// that was there before is unchanged after a failure. Saving the same state twice writes the
// same bytes. Errors signalled (not file failures): those of locking objects.
int fio_save(voccx& vcx, const fiolcx& ld, const char* fname, const char* game_name,
             int* err = nullptr);

// The game in play as the bytes fio_save writes without a game name: equal bytes, equal games.
// Errors: those of locking objects.
std::vector<std::uint8_t> fio_saved_bytes(voccx& vcx, const fiolcx& ld);

// Restores the saved game `fname` into the game in play, whose load record is `ld`, as one
// step. Returns 0 on success; 1 on failure, with `err` (when given) receiving the reason, and
// then the game is as it was (it saves to the same bytes): 606, 607, 608, 611, 607 also for a
// player who could not act (not an object in play, a class, or without the check of every
// command that the game's own player has), or the number of an error met while applying the
// file (running out of memory, a table full). A "v2.2.0" file carries no player object: `me`
// becomes the game file's. The undo log is the caller's to clear. Errors signalled: those of
// taking the game back after such a failure.
int fio_restore(voccx& vcx, const fiolcx& ld, const char* fname, int* err = nullptr);

// Why a saved game is refused: the reason's number (0 for none) as fio_restore gives it, or
// the number of an error met while looking at the game's objects; with FIO_ERR_OPEN, the
// system's error number of the failed open.
struct fio_refusal {
  int number = 0;
  int os_error = 0;
};

// Reads and checks the saved game `fname` as fio_restore does, applying it on trial only: what
// fio_restore would refuse it for in the game in play, or no refusal. The game is as it was
// afterwards (it saves to the same bytes). Errors signalled: those of taking the game back.
fio_refusal fio_restore_check(voccx& vcx, const fiolcx& ld, const char* fname);

// Looks at the start of the saved game `fname` without a game in play: no refusal when it
// begins as a saved game; else FIO_ERR_OPEN, FIO_ERR_HEADER (it is no saved game) or
// FIO_ERR_READ (it ends inside its first blocks). `game` receives the game file name that a
// whole game-name block records, and none without one (a game appended to the executable).
fio_refusal fio_saved_game_head(const char* fname, std::optional<std::string>& game);

// The game file name that the saved game `fname` records, or none when the file cannot be
// read, has no game-name block or ends inside it.
std::optional<std::string> fio_saved_game_name(const char* fname);
// The same into `buf` of `size` bytes: returns 1 with the name (cut to `size` - 1 bytes and
// terminated), or 0.
int fio_saved_game_name(const char* fname, char* buf, std::size_t size);

}  // namespace lumo
