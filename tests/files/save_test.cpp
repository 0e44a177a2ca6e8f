// Saved games: what a save holds comes back by a restore, in a fresh runtime and over a game
// played on; the same state saves to the same bytes; games appended to the executable and old
// files without the player; the game name a saved game records; damaged and foreign files, and
// players who cannot act, fail with their number and change nothing, as does a restore that
// fails half-way; a failed save keeps the saved game it would replace.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>

#include "save_support.h"

namespace lumo {
namespace {

using namespace savetest;

struct SaveTest : save_fixture {
  // Loads and plays the game, saves it and plays on; returns the saved game.
  std::vector<std::uint8_t> save_then_play_on(game_env& e) {
    load(e);
    play(e);
    EXPECT_EQ(save(e, file), 0);
    std::vector<std::uint8_t> b = bytes_of(file);
    play_on(e);
    return b;
  }
  // The same, returning the state that was saved.
  game_state saved_state_then_play_on(game_env& e) {
    load(e);
    play(e);
    game_state saved = state_of(e);
    EXPECT_EQ(save(e, file), 0);
    play_on(e);
    return saved;
  }
};

TEST_F(SaveTest, RestoreGivesTheSavedStateOverLaterPlayAndInAFreshRuntime) {
  game_env e;
  const game_state saved = saved_state_then_play_on(e);
  // Over what was played since; a second restore in a row changes nothing more.
  ASSERT_NE(state_of(e), saved);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(restore(e, file), 0);
    EXPECT_EQ(state_of(e), saved) << "round " << round;
  }

  // In a fresh runtime, as after starting again.
  game_env fresh;
  load(fresh);
  ASSERT_NE(state_of(fresh), saved);
  ASSERT_EQ(restore(fresh, file), 0);
  EXPECT_EQ(state_of(fresh), saved);
  // The replaced initial entry is hidden again: the lookup finds the saved value.
  mcm_lock_guard g(*fresh.cl, G_LAMP);
  const std::size_t at = obj_find_own_prop(*fresh.cl, G_LAMP, P_WEIGHT);
  ASSERT_NE(at, 0u);
  EXPECT_EQ(ld_i32(g.get() + at + PROP_HEADER_SIZE), 9);
}

TEST_F(SaveTest, SavingTwiceWithoutChangesWritesTheSameBytes) {
  game_env e;
  load(e);
  play(e);
  const std::string again = dir.file("again.sav");
  ASSERT_EQ(save(e, file), 0);
  ASSERT_EQ(save(e, again), 0);
  const std::vector<std::uint8_t> a = bytes_of(file);
  EXPECT_EQ(a, bytes_of(again));

  // The layout's two ends: the game-name block and header; the player last, then the
  // integrity block with the sum of the saved game from its header on.
  const std::size_t name = std::string_view("game.gam").size();
  ASSERT_GT(a.size(), FIO_SAVE_NAME_HEAD + name + FIO_SAVE_HDR_SIZE);
  EXPECT_EQ(std::string(a.begin(), a.begin() + 16), FIO_SAVE_NAME_SIGNATURE);
  EXPECT_EQ(ld_u16(&a[FIO_SAVE_NAME_LEN_OFS]), name);
  const std::size_t hdr = FIO_SAVE_NAME_HEAD + name;
  EXPECT_EQ(std::string(a.begin() + static_cast<std::ptrdiff_t>(hdr),
                        a.begin() + static_cast<std::ptrdiff_t>(hdr + FIO_SAVE_SIG_LEN + 7)),
            std::string(FIO_SAVE_SIGNATURE) + "v2.2.1" + '\0');
  const std::size_t end = a.size() - FIO_SAVE_SUM_SIZE;
  EXPECT_EQ(ld_u16(&a[end - 2]), G_ROBOT);
  EXPECT_EQ(std::string(a.begin() + static_cast<std::ptrdiff_t>(end),
                        a.begin() + static_cast<std::ptrdiff_t>(end + 4)),
            FIO_SAVE_SUM_TAG);
}

// The integrity block: a saved game whose bytes do not add up to its sum is refused as
// damaged, even where each record alone would pass; one without the block is read as before.
TEST_F(SaveTest, ASumThatDoesNotMatchRefusesTheSavedGame) {
  game_env e;
  const std::vector<std::uint8_t> whole = save_then_play_on(e);
  const game_state before = state_of(e);
  std::vector<std::uint8_t> changed = whole;
  changed[whole.size() - FIO_SAVE_SUM_SIZE - 2] ^= 1;  // the player: another object number
  put(file, changed);
  EXPECT_EQ(restore(e, file), FIO_ERR_READ);
  EXPECT_EQ(state_of(e), before);
  put(file, {whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(FIO_SAVE_SUM_SIZE)});
  EXPECT_EQ(restore(e, file), 0);
}

TEST_F(SaveTest, AppendedGameSavesWithoutAName) {
  const std::string exe = dir.file("exe");
  test::write_file(exe, "not really a program");
  const std::string bound = dir.file("bound");
  wr_bind_game(exe, bound, save_game());

  game_env played;
  played.load(bound, false, true);
  play(played);
  // A null name leaves the name block out, so the file starts directly with the save signature.
  ASSERT_EQ(save(played, file, nullptr), 0);
  const std::vector<std::uint8_t> b = bytes_of(file);
  EXPECT_EQ(std::string(b.begin(), b.begin() + FIO_SAVE_SIG_LEN), FIO_SAVE_SIGNATURE);
  EXPECT_FALSE(fio_saved_game_name(file.c_str()).has_value());

  game_env fresh;
  fresh.load(bound, false, true);
  ASSERT_EQ(restore(fresh, file), 0);
  EXPECT_EQ(state_of(fresh), state_of(played));
}

TEST_F(SaveTest, OldVersionKeepsThePlayerOfTheGameFile) {
  game_env e;
  load(e);
  play(e);
  game_state saved = state_of(e);
  // Saved without a name so that the header starts at offset 0 and the version text can be found
  // right after the signature.
  ASSERT_EQ(save(e, file, nullptr), 0);
  std::vector<std::uint8_t> b = bytes_of(file);
  std::copy_n("v2.2.0", 6, b.begin() + FIO_SAVE_SIG_LEN);
  // The 2.2.0 layout ends with the words, so the player field is cut off as well as the version
  // changed.
  b.resize(b.size() - FIO_SAVE_ME_SIZE);
  put(file, b);

  play_on(e);
  // `play_on` leaves the player at G_PLAYER, the very value expected below. Moving it to the robot
  // first proves that the restore sets it.
  e.vcx.me = G_ROBOT;
  ASSERT_EQ(restore(e, file), 0);
  saved.me = G_PLAYER;
  EXPECT_EQ(state_of(e), saved);
}

TEST_F(SaveTest, SavedGameName) {
  game_env e;
  load(e);
  // 300 characters need both bytes of the length field (300 is 0x012C), so a length cut to one
  // byte would give 44.
  const std::string longname(300, 'n');
  ASSERT_EQ(save(e, file, longname.c_str()), 0);
  EXPECT_EQ(fio_saved_game_name(file.c_str()), longname);
  char buf[5];
  // A buffer too small for the name still counts as success: 5 bytes take four characters and the
  // null.
  ASSERT_EQ(fio_saved_game_name(file.c_str(), buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "nnnn");

  // A file that ends inside its name, no file, and no name block: none.
  std::vector<std::uint8_t> b = bytes_of(file);
  // The length still says 300 but only 10 characters of the name are left.
  b.resize(FIO_SAVE_NAME_HEAD + 10);
  const std::string cut = dir.file("cut.sav");
  put(cut, b);
  EXPECT_EQ(fio_saved_game_name(cut.c_str(), buf, sizeof buf), 0);
  EXPECT_EQ(fio_saved_game_name(dir.file("none.sav").c_str(), buf, sizeof buf), 0);
  EXPECT_EQ(fio_saved_game_name(game.c_str(), buf, sizeof buf), 0);
}

TEST_F(SaveTest, SavedGameHeadSaysWhyAFileCannotStartAGame) {
  game_env e;
  load(e);
  ASSERT_EQ(save(e, file), 0);
  const std::vector<std::uint8_t> whole = bytes_of(file);
  const std::string unnamed = dir.file("unnamed.sav");
  ASSERT_EQ(save(e, unnamed, nullptr), 0);
  struct head_case {
    const char* what;
    std::string path;
    std::vector<std::uint8_t> bytes;  // written to `path` first, unless empty
    int number;
    std::optional<std::string> name;
  };
  const auto cut = [&](std::size_t n) {
    return std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
  };
  const std::size_t header = FIO_SAVE_NAME_HEAD + std::string_view("game.gam").size();
  const head_case cases[] = {
      {"a saved game", file, {}, 0, "game.gam"},
      {"one without a game name", unnamed, {}, 0, std::nullopt},
      {"a game file", game, {}, FIO_ERR_HEADER, std::nullopt},
      {"ends inside the name", dir.file("c1.sav"), cut(FIO_SAVE_NAME_HEAD + 3), FIO_ERR_READ,
       std::nullopt},
      {"ends inside the signature", dir.file("c2.sav"), cut(header + 5), FIO_ERR_READ, "game.gam"},
      {"no file", dir.file("none.sav"), {}, FIO_ERR_OPEN, std::nullopt},
      {"a directory", dir.path(), {}, FIO_ERR_OPEN, std::nullopt},
  };
  for (const head_case& c : cases) {
    if (!c.bytes.empty()) put(c.path, c.bytes);
    std::optional<std::string> name = "stale";
    const fio_refusal why = fio_saved_game_head(c.path.c_str(), name);
    EXPECT_EQ(why.number, c.number) << c.what;
    EXPECT_EQ(name, c.name) << c.what;
  }
  std::optional<std::string> name;
  EXPECT_EQ(fio_saved_game_head(dir.file("none.sav").c_str(), name).os_error, ENOENT);
  EXPECT_EQ(fio_saved_game_head(dir.path().c_str(), name).os_error, EISDIR);
}

// ---- damaged and foreign files ----

TEST_F(SaveTest, TruncatedFileFailsAtEveryLengthAndChangesNothing) {
  game_env e;
  const std::vector<std::uint8_t> whole = save_then_play_on(e);
  const game_state before = state_of(e);
  // Cut exactly before the integrity block, the file is a saved game of the form before it
  // had one (ASumThatDoesNotMatchRefusesTheSavedGame restores it); cut anywhere else, it fails.
  for (std::size_t len = 0; len < whole.size(); ++len) {
    if (len == whole.size() - FIO_SAVE_SUM_SIZE) continue;
    put(file, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(len)});
    const int err = restore(e, file);
    EXPECT_TRUE(err == FIO_ERR_READ || err == FIO_ERR_HEADER) << "length " << len << ": " << err;
    ASSERT_EQ(state_of(e), before) << "length " << len;
  }
}

TEST_F(SaveTest, FlippedByteEitherRestoresOrChangesNothing) {
  game_env e;
  const std::vector<std::uint8_t> whole = save_then_play_on(e);
  const std::set<int> numbered = {FIO_ERR_READ, FIO_ERR_HEADER, FIO_ERR_VERSION};
  int failures = 0;
  for (std::size_t at = 0; at < whole.size(); ++at) {
    std::vector<std::uint8_t> b = whole;
    b[at] ^= 0xFF;
    put(file, b);
    const game_state before = state_of(e);
    const int err = restore(e, file);
    if (err == 0) continue;  // a changed value, a word's text: still a sound saved game
    ++failures;
    EXPECT_TRUE(numbered.count(err)) << "offset " << at << ": " << err;
    ASSERT_EQ(state_of(e), before) << "offset " << at;
  }
  EXPECT_GT(failures, 0);
}

// A record of a made object: class G_THING, no properties.
std::vector<std::uint8_t> made_record(std::uint16_t nsc = 1) {
  std::vector<std::uint8_t> r(OBJ_HEADER_SIZE + 2 * nsc, 0);
  // Only the first superclass is filled in; further ones stay 0. Both free offsets point at the
  // end of the record, which is what makes it one without properties.
  st_u16(r.data() + OBJ_OFS_NSC, nsc);
  st_u16(r.data() + OBJ_OFS_FREE, static_cast<std::uint16_t>(r.size()));
  st_u16(r.data() + OBJ_OFS_INIT_FREE, static_cast<std::uint16_t>(r.size()));
  if (nsc) st_u16(r.data() + OBJ_HEADER_SIZE, G_THING);
  return r;
}

// A property entry holding a number, as a restore appends it.
std::vector<std::uint8_t> num_entry(std::uint16_t prop, std::int32_t n, std::uint16_t size = 4) {
  std::vector<std::uint8_t> e(PROP_HEADER_SIZE + 4, 0);
  st_u16(e.data() + PROP_OFS_NUM, prop);
  e[PROP_OFS_TYPE] = DAT_NUMBER;
  // `size` is only what the entry claims: four value bytes follow whatever it says, so 40 makes an
  // entry that runs past its data.
  st_u16(e.data() + PROP_OFS_SIZE, size);
  st_i32(e.data() + PROP_HEADER_SIZE, n);
  return e;
}

struct damage_case {
  const char* what;
  std::vector<std::uint8_t> file;
  int error;
};

TEST_F(SaveTest, DamagedOrForeignFileFailsWithItsNumberAndChangesNothing) {
  const auto rest = [](save_writer w) { return w.empty_rest().bytes(); };
  const std::vector<std::uint8_t> game_bytes = bytes_of(game);
  // Five superclasses announced, one present.
  std::vector<std::uint8_t> cut_supers = made_record(5);
  cut_supers.resize(OBJ_HEADER_SIZE + 2);
  const std::vector<damage_case> cases = {
      {"a sound file, for comparison",
       rest(save_writer().changed(G_BOX, 2, num_entry(P_NEW, 5)).made(7, made_record())), 0},
      {"empty file", {}, FIO_ERR_HEADER},
      {"a game file", game_bytes, FIO_ERR_HEADER},
      {"other version", rest(save_writer("v2.2.2")), FIO_ERR_VERSION},
      {"other build of the game", rest(save_writer(FIO_SAVE_VERSION, "Wed Apr 10 08:07:06 2024\n")),
       FIO_ERR_VERSION},
      {"changed object unknown to the game", rest(save_writer().changed(200, 1, {})), FIO_ERR_READ},
      {"changed object that is a function", rest(save_writer().changed(G_FN, 0, {})), FIO_ERR_READ},
      {"changed object beyond the table", rest(save_writer().changed(40000, 0, {})), FIO_ERR_READ},
      {"object twice", rest(save_writer().changed(G_BOX, 1, {}).changed(G_BOX, 1, {})),
       FIO_ERR_READ},
      {"entry running past the record",
       rest(save_writer().changed(G_BOX, 2, num_entry(P_NEW, 5, 40))), FIO_ERR_READ},
      {"fewer properties than loaded", rest(save_writer().changed(G_BOX, 0, {})), FIO_ERR_READ},
      {"index cut short", rest(save_writer().changed(G_LAMP, 3, {1, 2, 3, 4})), FIO_ERR_READ},
      {"made object over a game object", rest(save_writer().made(G_BOX, made_record())),
       FIO_ERR_READ},
      {"made object too short", rest(save_writer().made(7, std::vector<std::uint8_t>(10, 0))),
       FIO_ERR_READ},
      {"made object missing superclasses", rest(save_writer().made(7, cut_supers)), FIO_ERR_READ},
      {"daemon slot beyond the table",
       save_writer()
           .end_objects()
           .slot(VOC_DAEMONS, G_FN, DAT_NIL, 0)
           .end_tables()
           .end_words()
           .me(G_PLAYER)
           .bytes(),
       FIO_ERR_READ},
      {"notifier slot beyond the table",
       save_writer()
           .end_objects()
           .end_table()
           .end_table()
           .slot(VOC_NOTIFIERS, G_LAMP, 0, 0)
           .end_table()
           .end_words()
           .me(G_PLAYER)
           .bytes(),
       FIO_ERR_READ},
      {"slot twice",
       save_writer()
           .end_objects()
           .slot(3, G_FN, DAT_NIL, 0)
           .slot(3, G_FN, DAT_NIL, 0)
           .end_tables()
           .end_words()
           .me(G_PLAYER)
           .bytes(),
       FIO_ERR_READ},
      {"daemon argument a string",
       save_writer()
           .end_objects()
           .slot(0, G_FN, DAT_STRING, 0)
           .end_tables()
           .end_words()
           .me(G_PLAYER)
           .bytes(),
       FIO_ERR_READ},
      {"empty word",
       save_writer()
           .end_objects()
           .end_tables()
           .word(PN_NOUN, REL_ADDED, G_BOX, "")
           .end_words()
           .me(G_PLAYER)
           .bytes(),
       FIO_ERR_READ},
      {"word longer than a word can be",
       save_writer()
           .end_objects()
           .end_tables()
           .word(PN_NOUN, REL_ADDED, G_BOX, std::string(256, 'w'))
           .end_words()
           .me(G_PLAYER)
           .bytes(),
       FIO_ERR_READ},
      {"no player in a game that has one",
       save_writer().end_objects().end_tables().end_words().me(MCMONINV).bytes(), FIO_ERR_READ},
      {"a player that does not exist",
       save_writer().end_objects().end_tables().end_words().me(300).bytes(), FIO_ERR_READ},
      {"word of an unknown object",
       save_writer()
           .end_objects()
           .end_tables()
           .word(PN_NOUN, REL_ADDED, 300, "thing")
           .end_words()
           .me(G_PLAYER)
           .bytes(),
       FIO_ERR_READ},
      {"word length past the end",
       save_writer()
           .end_objects()
           .end_tables()
           .word_lengths(PN_NOUN, REL_ADDED, G_BOX, 200, 0)
           .text("short")
           .bytes(),
       FIO_ERR_READ},
      {"unknown player", save_writer().end_objects().end_tables().end_words().me(300).bytes(),
       FIO_ERR_READ},
      {"another player who can act",
       save_writer().end_objects().end_tables().end_words().me(G_ROBOT).bytes(), 0},
      {"a player that is a class",
       save_writer().end_objects().end_tables().end_words().me(G_THING).bytes(), FIO_ERR_READ},
      {"a player that is a function",
       save_writer().end_objects().end_tables().end_words().me(G_FN).bytes(), FIO_ERR_READ},
      {"a player without the check every command passes",
       save_writer().end_objects().end_tables().end_words().me(G_BOX).bytes(), FIO_ERR_READ},
      {"a player given that check by the file",
       save_writer()
           .changed(G_BOX, 2, num_entry(PN_ME_ALLOWS, 1))
           .end_objects()
           .end_tables()
           .end_words()
           .me(G_BOX)
           .bytes(),
       0},
  };
  game_env e;
  load(e);
  play(e);
  play_on(e);
  for (const damage_case& c : cases) {
    const game_state before = state_of(e);
    put(file, c.file);
    // The check before a restore refuses what the restore refuses, and changes nothing.
    EXPECT_EQ(fio_restore_check(e.vcx, e.ld, file.c_str()).number, c.error) << c.what;
    ASSERT_EQ(state_of(e), before) << c.what;
    EXPECT_EQ(restore(e, file), c.error) << c.what;
    if (c.error) {
      EXPECT_EQ(state_of(e), before) << c.what;
    }
  }
  EXPECT_EQ(restore(e, dir.file("missing.sav")), FIO_ERR_OPEN);
}

// A restore that fails while it applies an accepted file (here the cache's allocator failing
// at each of its requests in turn) is taken back whole: the game is as it was before.
TEST_F(SaveTest, ARestoreThatFailsWhileApplyingLeavesTheGameAsItWas) {
  game_env e;
  const game_state saved = saved_state_then_play_on(e);
  int failures = 0;
  for (std::uint64_t n = 1;; ++n) {
    ASSERT_LT(n, 1000u) << "the restore never got past its failures";
    const game_state before = state_of(e);
    e.cx->mcmcxfailat = e.cx->mcmcxallocs + n;
    const int why = restore(e, file);
    const bool failed_before_the_end = e.cx->mcmcxallocs >= e.cx->mcmcxfailat;
    e.cx->mcmcxfailat = 0;
    if (!failed_before_the_end) {
      ASSERT_EQ(why, 0);
      EXPECT_EQ(state_of(e), saved);
      break;
    }
    ++failures;
    EXPECT_NE(why, 0) << "request " << n;
    EXPECT_EQ(state_of(e), before) << "request " << n;
  }
  EXPECT_GT(failures, 0);
}

// ---- failed saves ----

std::set<std::string> names_in(const std::string& path) {
  std::set<std::string> s;
  for (const auto& f : std::filesystem::directory_iterator(path)) s.insert(f.path().filename());
  return s;
}

TEST_F(SaveTest, FailedWriteKeepsThePreviousSavedGame) {
  game_env e;
  load(e);
  ASSERT_EQ(save(e, file), 0);
  const std::vector<std::uint8_t> previous = bytes_of(file);
  // Changes the state so that the new save would differ from the old one; otherwise equal bytes
  // below would prove nothing.
  play(e);

  // A file-size limit makes the write itself fail, whoever runs the test.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the old value can be set again without privileges.
  small.rlim_cur = 64;
  // The default action of SIGXFSZ ends the process. Ignored, it lets the write return an error, so
  // this must come before the limit is set.
  void (*handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked after the limit is lifted, because the limit holds for the
  // whole process, including test output sent to a file.
  const int err = save(e, file);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, handler);

  EXPECT_EQ(err, FIO_ERR_SAVE_WRITE);
  EXPECT_EQ(bytes_of(file), previous);
  // Nothing half-written may stay beside the game and the previous save.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"game.gam", "pos.sav"}));
  // No file can be made in a directory that does not exist.
  EXPECT_EQ(save(e, dir.file("no/such.sav")), FIO_ERR_SAVE_OPEN);
}

TEST_F(SaveTest, ReplacingKeepsLinksPermissionsAndDevices) {
  game_env e;
  load(e);
  ASSERT_EQ(save(e, file), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const std::string link = dir.file("link.sav");
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  play(e);
  ASSERT_EQ(save(e, link), 0);

  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const std::string direct = dir.file("direct.sav");
  ASSERT_EQ(save(e, direct), 0);
  EXPECT_EQ(bytes_of(file), bytes_of(direct));

  // A device or a pipe is refused at once: never replaced, never waited on.
  EXPECT_EQ(save(e, "/dev/null"), FIO_ERR_SAVE_OPEN);
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  const std::string fifo = dir.file("fifo.sav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(save(e, fifo), FIO_ERR_SAVE_OPEN);
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // A saved game the player may not write is refused, not replaced (root may write anything).
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(direct.c_str(), 0440), 0);
    const std::vector<std::uint8_t> before = bytes_of(direct);
    play(e);
    EXPECT_EQ(save(e, direct), FIO_ERR_SAVE_OPEN);
    EXPECT_EQ(bytes_of(direct), before);
  }
}

// A save killed while it wrote leaves nothing behind (the new file has no name until it is
// whole); the temporary files of saves interrupted where unnamed files cannot be made are
// removed by the next save, and only those: a file of the same form that holds no saved game
// stays.
TEST_F(SaveTest, TemporaryFilesOfInterruptedSavesAreRemovedByTheNextSave) {
  game_env e;
  load(e);
  ASSERT_EQ(save(e, file), 0);
  const std::vector<std::uint8_t> saved = bytes_of(file);
  const std::string stale = dir.file(".sav.a1b2c3"), other = dir.file(".sav.notes1");
  test::write_file(stale, std::string(saved.begin(), saved.begin() + 40));
  test::write_file(other, "my notes");
  ASSERT_EQ(save(e, file), 0);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"game.gam", "pos.sav", ".sav.notes1"}));
  EXPECT_EQ(bytes_of(file), saved);
}

}  // namespace
}  // namespace lumo
