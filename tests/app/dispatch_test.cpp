/*
 * Drives the command dispatcher through an in-memory host and checks the name table, the reading
 * and refusing of arguments, the need for a state, and the thread and order in which answers come.
 * A call passes a name and a payload to dispatch_command, and its Responder delivers a JSON answer
 * that the fixture hands back as an Answer. Arguments are read before the state is looked up, so
 * tests without a state can check argument handling up to that lookup. Tests that need real
 * results call register_state first.
 */
#include "app/dispatch.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/argument_readers.h"
#include "app/command_table.h"
#include "app_test_support.h"
#include "db/database.h"
#include "mpv/mpv_controller.h"
#include "platform/capabilities.h"
#include "platform/child_process.h"
#include "support/ceiling.h"
#include "support/mpv_waits.h"

namespace tamber::app {
namespace {

using nlohmann::json;
using testing::MemoryHost;
using testing::TempTree;

// The default value, with matched false, stands for a name the dispatcher did not take, and also
// for a call that got no answer in time. answered_on tells an answer given on the calling thread
// from one given on a worker.
struct Answer {
  bool matched = false;
  bool ok = false;
  std::string json;
  std::thread::id answered_on;

  // The rejection text (the answer is a JSON string).
  std::string text() const { return json::parse(json).get<std::string>(); }
};

class DispatchTest : public ::testing::Test {
 protected:
  // Any body that does run works in the temporary tree, never the real home.
  void SetUp() override { tree_.apply_to_process(); }

  void register_state() {
    auto db_path = tree_.data_dir() / "library.sqlite";
    // SQLite creates a missing database file but not a missing folder, so the folder comes first.
    std::filesystem::create_directories(tree_.data_dir());
    // A failed assertion leaves only this helper: no state is registered, and the calling test
    // carries on.
    ASSERT_TRUE(db::init_database(db_path).ok());
    auto controller = mpv::new_mpv_controller(tree_.data_dir() / "mpv.sock", EqualizerPreset::flat, {}, std::nullopt);
    host_.manage_state(std::make_shared<AppState>(db_path, std::make_shared<platform::MemorySecretStore>(),
                                                  std::make_shared<Guarded<PlaybackSyncState>>(), std::move(controller)));
  }

  // Turns the callback into a blocking call. The promise is shared with the responder because an
  // async command may still answer after the wait below has given up, when this frame is gone.
  Answer call(const std::string& name, CommandPayload payload) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    CommandCall c{name, std::move(payload), std::make_shared<Responder>([promise](CommandAnswer a) {
                    // The thread is read inside the callback, which runs wherever the command
                    // answers; reading it after the wait would always give the test's own thread.
                    promise->set_value({true, a.ok, a.json, std::this_thread::get_id()});
                  })};
    // False means the name matched no command. The responder is not called then, so waiting on the
    // future would only run into the ceiling.
    if (!dispatch_command(host_, c)) return {};
    // The wait is bounded, so a lost answer becomes a failure naming the command and not a test
    // run that hangs.
    if (future.wait_for(tamber::testing::kWaitCeiling) != std::future_status::ready) {
      ADD_FAILURE() << name << " was never answered";
      return {};
    }
    return future.get();
  }
  Answer call(const std::string& name, const std::string& body = "{}") {
    return call(name, CommandPayload::json(body));
  }

  // The wording is spelled out here and not taken from the dispatcher, so a change to it there
  // fails these tests.
  static std::string rejected(const std::string& name, const std::string& key, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + name + "`: " + reason;
  }
  // The command is named twice. For play_track and path the full text is: invalid args `path` for
  // command `play_track`: command play_track missing required key path.
  static std::string missing(const std::string& name, const std::string& key) {
    return rejected(name, key, "command " + name + " missing required key " + key);
  }

  // Declared before host_, so it is destroyed after it: the state the host holds has its database
  // and socket paths inside this tree.
  TempTree tree_;
  MemoryHost host_;
};

TEST(CommandTable, HoldsTheSixtySixNamesOnceEach) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 66u);
  std::set<std::string_view> names;
  int sync = 0;
  for (const auto& entry : table) {
    // The set refuses a name it already holds, so a duplicate entry fails here with its name.
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    // The bounds are the lengths of real names: play_track has 10 characters and
    // refresh_album_metadata_from_musicbrainz has 39. A shorter or longer new name means changing
    // them.
    EXPECT_GE(entry.name.size(), 10u);
    EXPECT_LE(entry.name.size(), 39u);
    // Compared by address: the lookup has to return the table's own entry, not an equal copy.
    EXPECT_EQ(find_command(entry.name), &entry);
    // The comparison adds 1 for a sync entry and 0 otherwise. With 48 of 66 sync, 18 commands are
    // left that are not, so moving a command between modes changes this count.
    sync += entry.mode == CommandMode::kSync;
  }
  EXPECT_EQ(sync, 48);
}

TEST_F(DispatchTest, NearMissNamesAreLeftToTheShell) {
  // Each name misses by one kind of slip: letter case, a letter short or extra, a space or newline
  // at an end, a hyphen for the underscore, nothing at all, or just the start of longer names.
  for (const char* name : {"Play_track", "PLAY_TRACK", "play_trac", "play_trackk", "play_track ", " play_track", "",
                           "play-track", "play_track\n", "bootstrap"}) {
    SCOPED_TRACE(name);
    CommandCall c{name, CommandPayload::json(R"({"path":"/a"})"), std::make_shared<Responder>(nullptr)};
    EXPECT_FALSE(dispatch_command(host_, c));
    // An untouched responder is what lets the shell give its own answer to a name the dispatcher
    // declined.
    EXPECT_FALSE(c.responder->answered());
  }
  // The name is quoted as it came, without trimming, which is why two spaces stand before "not
  // found".
  EXPECT_EQ(command_not_found_text("play_track "), "Command play_track  not found");
}

// Every name dispatches to its own runner: with an empty object, a command
// with a required argument names that argument; the others name themselves
// when they find no state (so no body runs here, whichever are wired).
TEST_F(DispatchTest, EveryCommandReadsItsFirstArgumentThenTheState) {
  // Only the argument read first is listed: an empty object lacks both fromIndex and toIndex for
  // move_queue_index, and the refusal names fromIndex. A new command with a required argument
  // needs an entry here, or the loop below expects it to get as far as the state.
  const std::map<std::string, std::string> first_required = {
      {"open_external_url", "url"}, {"play_track", "path"}, {"play_queue", "paths"}, {"append_queue", "paths"},
      {"insert_queue_at", "paths"}, {"remove_queue_index", "index"}, {"move_queue_index", "fromIndex"},
      {"play_queue_index", "index"}, {"seek_playback", "positionSeconds"}, {"set_playback_volume", "volumePercent"},
      {"set_playback_muted", "muted"}, {"set_audio_device", "deviceName"}, {"set_repeat_mode", "repeatMode"},
      {"save_playback_session", "session"}, {"sync_playback_session", "session"}, {"record_play", "path"},
      {"update_now_playing_metadata", "metadata"}, {"update_now_playing_playback", "playback"},
      {"save_settings", "settings"}, {"scan_library", "folder"}, {"remove_library_root", "folder"},
      {"create_playlist", "name"}, {"rename_playlist", "playlistId"}, {"delete_playlist", "playlistId"},
      {"append_tracks_to_playlist", "playlistId"}, {"replace_playlist_tracks", "playlistId"},
      {"remove_playlist_track", "playlistId"}, {"move_playlist_track", "playlistId"}, {"set_track_rating", "path"},
      {"set_track_favorite", "path"}, {"save_track_bpm", "path"}, {"adjust_track_bpm", "path"},
      {"set_album_primary_genre", "album"}, {"save_album_genre", "album"}, {"save_album_source_tags", "album"},
      {"download_offline_tracks", "trackPaths"}, {"remove_offline_tracks", "trackPaths"},
      {"refresh_album_metadata_from_musicbrainz", "album"}, {"get_album_info", "album"},
      {"refresh_album_info", "album"}, {"get_artist_info", "name"}, {"refresh_artist_info", "name"},
      {"get_artist_image", "name"}, {"peek_artist_image", "name"}, {"refresh_artist_image", "name"},
      {"upload_custom_artist_image", "name"}, {"restore_automatic_artist_image", "name"},
      {"get_cover_art", "trackPath"},
  };
  for (const auto& entry : command_table()) {
    const std::string name(entry.name);
    SCOPED_TRACE(name);
    Answer a = call(name);
    ASSERT_TRUE(a.matched);
    if (auto it = first_required.find(name); it != first_required.end()) {
      // open_external_url and update_now_playing_playback need no state either, but with an empty
      // object the missing argument stops them here first.
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.text(), missing(name, it->second));
    } else if (name == "get_runtime_info") {
      EXPECT_TRUE(a.ok);  // takes no state
    } else {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.text(), rejected(name, "state", state_not_registered_text(name)));
    }
  }
}

// What each plain kind accepts, read straight from an argument body.
TEST(ArgumentReaders, AcceptTheirKindsAndOptionalNoneAlike) {
  // The readers are called without the dispatcher, so the command name "c" is a mere label and
  // need not be in the table.
  auto args = [](const char* body) { return CommandArgs(json::parse(body)); };
  EXPECT_EQ(*read_index("c", "index", args(R"({"index":2})")), 2u);
  // The JSON library reads -0 as a signed integer, so a minus sign alone must not cause a refusal;
  // the value is zero and fits.
  EXPECT_EQ(*read_index("c", "index", args(R"({"index":-0})")), 0u);
  // This is the largest 64-bit unsigned value, which a detour through a signed integer or a double
  // would not keep.
  EXPECT_EQ(*read_index("c", "index", args(R"({"index":18446744073709551615})")), 18446744073709551615u);
  EXPECT_EQ(*read_integer("c", "bpm", args(R"({"bpm":-120})")), -120);
  // The lowest 64-bit signed value; its positive counterpart does not fit, so it cannot be read as
  // a negated positive number.
  EXPECT_EQ(*read_integer("c", "bpm", args(R"({"bpm":-9223372036854775808})")), INT64_MIN);
  // A whole number is accepted where a floating one is wanted. The reverse does not hold: an index
  // of 2.0 is refused in the cases further down.
  EXPECT_EQ(*read_number("c", "positionSeconds", args(R"({"positionSeconds":30})")), 30.0);
  EXPECT_EQ(*read_number("c", "positionSeconds", args(R"({"positionSeconds":30.25})")), 30.25);
  EXPECT_TRUE(*read_boolean("c", "muted", args(R"({"muted":true})")));
  EXPECT_EQ(*read_string("c", "path", args(R"({"path":"a\"b\n"})")), "a\"b\n");
  // Keys the command does not ask for are ignored, whatever their value.
  EXPECT_EQ(*read_string("c", "path", args(R"({"path":"/a","extra":[1,2]})")), "/a");
  EXPECT_EQ(*read_string_list("c", "paths", args(R"({"paths":[]})")), std::vector<std::string>{});
  EXPECT_EQ(*read_string_list("c", "paths", args(R"({"paths":["/b","/a"]})")),
            (std::vector<std::string>{"/b", "/a"}));
  // Optional kinds: null and a missing key mean none; "" is a value.
  for (const char* body : {R"({"rating":null})", "{}", "[]", "null", R"("rating")"}) {
    SCOPED_TRACE(body);
    // The last three bodies are not objects at all. They count as having no keys, so an optional
    // argument reads as none and causes no refusal.
    EXPECT_EQ(*read_optional_integer("c", "rating", args(body)), std::nullopt);
    EXPECT_EQ(*read_optional_string("c", "rating", args(body)), std::nullopt);
  }
  EXPECT_EQ(*read_optional_integer("c", "rating", args(R"({"rating":4})")), 4);
  EXPECT_EQ(*read_optional_string("c", "albumArtist", args(R"({"albumArtist":""})")), std::string());
}

// Refusals come before the state and the body, so they are checked through
// the handler itself.
TEST_F(DispatchTest, ArgumentsAreRefusedWithExactTextsFirstBadOneWinning) {
  struct Case {
    const char* command;
    const char* body;
    std::string refusal;
  };
  // A value of the wrong kind is an "invalid type", while an integer outside the range is an
  // "invalid value": 9223372036854775808 is one more than the largest i64. A floating index is
  // refused even when whole, and 2e0 is quoted as 2.0 because the text shows the parsed number.
  // For a list, the bad element is named and not the list. When two arguments are bad, as in the
  // first move_queue_index case and in create_playlist, the one read first is reported.
  const std::vector<Case> cases = {
      {"play_queue_index", R"({"index":2.0})",
       rejected("play_queue_index", "index", "invalid type: floating point `2.0`, expected u64")},
      {"play_queue_index", R"({"index":2.5})",
       rejected("play_queue_index", "index", "invalid type: floating point `2.5`, expected u64")},
      {"play_queue_index", R"({"index":2e0})",
       rejected("play_queue_index", "index", "invalid type: floating point `2.0`, expected u64")},
      {"play_queue_index", R"({"index":-1})",
       rejected("play_queue_index", "index", "invalid value: integer `-1`, expected u64")},
      {"play_queue_index", R"({"index":"2"})",
       rejected("play_queue_index", "index", "invalid type: string \"2\", expected u64")},
      {"play_queue_index", R"({})", missing("play_queue_index", "index")},
      {"save_track_bpm", R"({"path":"/a","bpm":120.5,"mode":"tamber_only"})",
       rejected("save_track_bpm", "bpm", "invalid type: floating point `120.5`, expected i64")},
      {"save_track_bpm", R"({"path":"/a","bpm":9223372036854775808,"mode":"tamber_only"})",
       rejected("save_track_bpm", "bpm", "invalid value: integer `9223372036854775808`, expected i64")},
      {"save_track_bpm", R"({"path":"/a","bpm":120,"mode":"both"})",
       rejected("save_track_bpm", "mode", "unknown variant `both`, expected `tamber_only` or `write_to_files`")},
      {"seek_playback", R"({"positionSeconds":"30"})",
       rejected("seek_playback", "positionSeconds", "invalid type: string \"30\", expected f64")},
      {"set_playback_muted", R"({"muted":1})",
       rejected("set_playback_muted", "muted", "invalid type: integer `1`, expected a boolean")},
      {"set_playback_muted", R"({"muted":"true"})",
       rejected("set_playback_muted", "muted", "invalid type: string \"true\", expected a boolean")},
      {"set_track_rating", R"({"path":"/a","rating":"4"})",
       rejected("set_track_rating", "rating", "invalid type: string \"4\", expected i64")},
      {"set_album_primary_genre", R"({"album":"A","albumArtist":5})",
       rejected("set_album_primary_genre", "albumArtist", "invalid type: integer `5`, expected a string")},
      {"play_queue", R"({"paths":["/a",3]})",
       rejected("play_queue", "paths", "invalid type: integer `3`, expected a string")},
      {"play_queue", R"({"paths":"/a"})",
       rejected("play_queue", "paths", "invalid type: string \"/a\", expected a sequence")},
      {"play_queue", R"({"paths":null})", rejected("play_queue", "paths", "invalid type: null, expected a sequence")},
      {"play_track", R"({"path":null})", rejected("play_track", "path", "invalid type: null, expected a string")},
      {"play_track", R"({"path":{"x":1}})", rejected("play_track", "path", "invalid type: map, expected a string")},
      {"move_queue_index", R"({"fromIndex":-1,"toIndex":"x"})",
       rejected("move_queue_index", "fromIndex", "invalid value: integer `-1`, expected u64")},
      {"move_queue_index", R"({"fromIndex":1,"toIndex":"x"})",
       rejected("move_queue_index", "toIndex", "invalid type: string \"x\", expected u64")},
      {"create_playlist", R"({"name":1,"trackPaths":5})",
       rejected("create_playlist", "name", "invalid type: integer `1`, expected a string")},
      // Keys match exactly: another case or the snake_case spelling is missing.
      {"play_track", R"({"Path":"/a"})", missing("play_track", "path")},
      {"remove_playlist_track", R"({"playlist_id":"1","index":0})", missing("remove_playlist_track", "playlistId")},
      // A body that is not an object has no keys.
      {"play_track", R"(["/a"])", missing("play_track", "path")},
      {"play_track", R"("/a")", missing("play_track", "path")},
      // Records and enumerations go through the model's readers.
      {"set_repeat_mode", R"({"repeatMode":1})",
       rejected("set_repeat_mode", "repeatMode", "invalid type: integer `1`, expected string or map")},
      {"update_now_playing_playback", R"({"playback":{}})",
       rejected("update_now_playing_playback", "playback", "missing field `playing`")},
      {"update_now_playing_metadata", R"({"metadata":null})",
       rejected("update_now_playing_metadata", "metadata", "invalid type: null, expected struct NowPlayingMetadata")},
      // Async commands read the same way, later, on a worker.
      {"get_album_info", R"({"album":7})",
       rejected("get_album_info", "album", "invalid type: integer `7`, expected a string")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body);
    Answer a = call(c.command, c.body);
    // Stops the test here because an unmatched answer holds empty text, and text() would throw
    // when parsing it.
    ASSERT_TRUE(a.matched);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text(), c.refusal);
  }
}

// Without state, a command whose arguments were all read names the state:
// the arguments passed.
TEST_F(DispatchTest, WellFormedArgumentsReachTheStateLookup) {
  // A rating left out and an artist sent as null are both fine, since those arguments are
  // optional. clear_queue reads no arguments, so a body that is an array or null does not trouble
  // it, and the optional path of apply_volume_leveling_for_track reads as none from an array.
  const std::pair<const char*, const char*> cases[] = {
      {"play_queue_index", R"({"index":2})"},
      {"save_album_genre", R"({"album":"A","albumArtist":"","trackPaths":[],"genre":null,"mode":"tamber_only"})"},
      {"set_track_rating", R"({"path":"/a"})"},
      {"create_playlist", R"({"name":"Mix","trackPaths":[],"rule":null})"},
      {"set_repeat_mode", R"({"repeatMode":"all"})"},
      {"clear_queue", "[]"},
      {"clear_queue", "null"},
      {"apply_volume_leveling_for_track", "[]"},
      {"get_album_info", R"({"album":"A","artist":null})"},
  };
  for (const auto& [command, body] : cases) {
    SCOPED_TRACE(std::string(command) + " " + body);
    EXPECT_EQ(call(command, body).text(), rejected(command, "state", state_not_registered_text(command)));
  }
}

TEST_F(DispatchTest, BytesPayloadIsRefusedAtTheFirstJsonArgument) {
  const CommandPayload raw = CommandPayload::bytes(std::string("\x01\x02", 2));
  // A command without JSON arguments is not troubled by it.
  EXPECT_EQ(call("clear_queue", raw).text(), rejected("clear_queue", "state", state_not_registered_text("clear_queue")));
  // The refusal tells this apart from a missing key. That matters most for the optional path
  // below: a missing key would read as none there, but a bytes payload is still refused.
  EXPECT_EQ(call("play_track", raw).text(),
            rejected("play_track", "path",
                     "command play_track expected a value for key path but the IPC call used a bytes payload"));
  // Optional arguments too.
  EXPECT_EQ(call("apply_volume_leveling_for_track", raw).text(),
            rejected("apply_volume_leveling_for_track", "path",
                     "command apply_volume_leveling_for_track expected a value for key path but the IPC call used a "
                     "bytes payload"));
}

TEST_F(DispatchTest, CommandsWithoutStateRunBeforeSetupAndTheOthersAreRefused) {
  Answer a = call("play_queue", R"({"paths":[]})");
  EXPECT_EQ(a.text(), rejected("play_queue", "state", state_not_registered_text("play_queue")));
  // Arguments are still read first.
  EXPECT_EQ(call("play_queue", "{}").text(), missing("play_queue", "paths"));

  Answer info = call("get_runtime_info");
  ASSERT_TRUE(info.ok);
  // Compared as text, so key order and spacing count as well, and raising either version means
  // changing this line.
  EXPECT_EQ(info.json, R"({"app_version":"0.1.2","loudness_analysis_version":2})");
  // A command with nothing to report answers the JSON text null.
  EXPECT_EQ(call("update_now_playing_playback", R"({"playback":{"playing":false}})").json, "null");
  EXPECT_TRUE(call("open_external_url", R"({"url":"https://example.org"})").ok);
}

TEST_F(DispatchTest, OpenExternalUrlTrimsAndAcceptsOnlyHttp) {
  struct Case {
    const char* body;
    const char* opened;  // null: refused
  };
  const Case cases[] = {
      {R"({"url":"  https://example.org/a \n"})", "https://example.org/a"},
      {"{\"url\":\"\xC2\xA0http://example.org/b\xE3\x80\x80\"}", "http://example.org/b"},
      {R"({"url":"ftp://example.org"})", nullptr},
      {R"({"url":"HTTPS://example.org"})", nullptr},
      {R"x({"url":"javascript:alert(1)"})x", nullptr},
      {R"({"url":""})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Answer a = call("open_external_url", c.body);
    if (c.opened) {
      EXPECT_EQ(a.json, "null");
      // Calling back() on an empty vector is undefined, so the test stops here if nothing was
      // opened.
      ASSERT_FALSE(host_.opened_urls.empty());
      EXPECT_EQ(host_.opened_urls.back(), c.opened);
    } else {
      EXPECT_EQ(a.text(), "Only http:// and https:// URLs can be opened");
    }
  }
  // Set after the loop, so the cases above run with a host that opens what it is given. The host's
  // own reason has to reach the caller behind the fixed prefix.
  host_.url_failure = "No URL handler is installed";
  EXPECT_EQ(call("open_external_url", R"({"url":"https://example.org"})").text(),
            "Failed to open external URL: No URL handler is installed");
}

TEST_F(DispatchTest, AsyncCommandsAnswerLaterOnAWorker) {
  Answer a = call("get_artist_info", R"({})");
  ASSERT_TRUE(a.matched);
  // Even a refusal comes from the worker, because an async command reads its arguments there and
  // not on the thread that dispatched it.
  EXPECT_NE(a.answered_on, std::this_thread::get_id());
  EXPECT_EQ(a.text(), missing("get_artist_info", "name"));

  Answer sync = call("get_missing_library_roots");
  // No state is registered, so this answer is a refusal too; what counts is that a sync command
  // gives it on the calling thread.
  EXPECT_EQ(sync.answered_on, std::this_thread::get_id());
}

TEST_F(DispatchTest, StartUpCommandsAnswerTheLocalPayload) {
  register_state();
  Answer startup = call("bootstrap_app_state");
  ASSERT_TRUE(startup.ok) << startup.json;
  auto payload = json::parse(startup.json);
  EXPECT_EQ(payload["startup_notice"], nullptr);
  EXPECT_EQ(payload["offline_mode"], false);
  // The database was created just now and nothing has been scanned, so the library is empty, and
  // its track list is an empty array and not null.
  EXPECT_EQ(payload["bootstrap"]["library"]["track_count"], 0);
  EXPECT_EQ(payload["bootstrap"]["library"]["tracks"], json::array());

  Answer cached = call("bootstrap_cached_app_state");
  // The two answers must agree as text, down to key order, and not just in their parsed values.
  EXPECT_EQ(cached.json, startup.json);
  Answer bare = call("bootstrap_app");
  ASSERT_TRUE(bare.ok);
  // bootstrap_app answers the inner object alone, without the notice and the offline flag around
  // it.
  EXPECT_EQ(json::parse(bare.json), payload["bootstrap"]);
}

TEST_F(DispatchTest, ArgumentsThatAreNotJsonAreRefusedInPlainText) {
  // The first body breaks off in the middle, the second holds a number too large for a double, and
  // the third is half of a surrogate pair without its partner. The name is known in each case, so
  // the command counts as matched and answers a refusal.
  for (const char* body : {"{\"path\":", R"({"path":1e400})", "\"\\ud800\""}) {
    SCOPED_TRACE(body);
    Answer a = call("play_track", body);
    ASSERT_TRUE(a.matched);
    EXPECT_FALSE(a.ok);
    // Searching backwards from position 0 can only match at the start, so this checks the prefix;
    // the reason after it is left open.
    EXPECT_EQ(a.text().rfind("The arguments of command play_track are not JSON: ", 0), 0u) << a.text();
    // The JSON library starts its messages with its own exception name, which must not show up in
    // a text meant for the user.
    EXPECT_EQ(a.text().find("json.exception"), std::string::npos) << a.text();
  }
}

// The commands that reach mpv run one at a time in the order sent, though the
// dispatcher hands each on without waiting for the one before: they answer in
// that order, and the state read last sees the pause sent after the play.
TEST_F(DispatchTest, PlayerCommandsRunInTheOrderSent) {
  register_state();
  tamber::testing::widen_mpv_waits();
  const auto tone = tree_.root() / "music" / "tone.wav";
  std::filesystem::create_directories(tone.parent_path());
  // Needs ffmpeg on the path. The tone lasts 30 seconds, so it does not end by itself while the
  // three commands run.
  auto made = platform::run_captured({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "sine=frequency=440:sample_rate=8000:duration=30", "-y", tone.string()});
  ASSERT_TRUE(made.ok() && made->exit_code == 0);

  // The callbacks may run on another thread, so the mutex guards both order and state, here and in
  // the checks below.
  std::mutex mutex;
  std::vector<std::string> order;
  json state;
  auto send = [&](const std::string& name, const json& args) {
    // The name is copied because the parameter is a reference that is gone once send returns,
    // possibly before the answer comes. The rest is captured by reference and lives in the test's
    // own frame.
    CommandCall c{name, CommandPayload::json(args.dump()), std::make_shared<Responder>([&, name](CommandAnswer a) {
                    std::lock_guard lock(mutex);
                    order.push_back(name);
                    if (name == "get_playback_state") state = json::parse(a.json);
                  })};
    ASSERT_TRUE(dispatch_command(host_, c));
  };
  send("play_track", {{"path", tone.string()}});
  send("pause_playback", json::object());
  send("get_playback_state", json::object());
  // Waits for all three answers before looking at the order; the lock is taken anew on each try,
  // so callbacks can get in between.
  EXPECT_TRUE(testing::eventually([&] {
    std::lock_guard lock(mutex);
    return order.size() == 3;
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"play_track", "pause_playback", "get_playback_state"}));
    EXPECT_EQ(state["paused"], true) << state;
  }
  // Ends the player this test started, which would otherwise go on playing the tone, and then
  // undoes the widened waits for the tests that follow.
  mpv::kill_registered_mpv_processes();
  tamber::testing::restore_mpv_waits();
}

}  // namespace
}  // namespace tamber::app
