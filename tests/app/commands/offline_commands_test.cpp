// The offline-copy list.

#include "app/commands/offline_commands.h"

#include <gtest/gtest.h>

#include "playback_fixture.h"

namespace tamber::app {
namespace {


TEST_F(PlaybackCommands, OfflineListForgetsCopiesWhoseFilesAreGone) {
  const std::string kept = tone("kept.wav");
  for (auto [ref, file, at] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"tamber-track:a", kept, "2026-01-01T00:00:00Z"},
           {"tamber-track:b", "/gone/b.wav", "2026-01-03T00:00:00Z"},
           {"tamber-track:c", kept, "2026-01-02T00:00:00Z"}})
    ASSERT_TRUE(db::upsert_offline_download(db_path_, {ref, file, "audio/wav", AudioQuality::streaming, 10, at}).ok());
  auto listed = list_offline_downloads(db_path_);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].track_path, "tamber-track:c");
  EXPECT_EQ((*listed)[1].track_path, "tamber-track:a");
  EXPECT_EQ(db::load_offline_downloads(db_path_)->size(), 2u);
}

}  // namespace
}  // namespace tamber::app
