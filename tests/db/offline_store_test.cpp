/*
 * Checks the table of offline downloads: insert or replace by reference, single and list reads,
 * and deletion. Raw inserts supply values the upsert would not produce, to show which ones are
 * read as a default and which fail the read.
 */
#include "db/offline_store.h"

#include <gtest/gtest.h>

#include "db/temp_db.h"

namespace tamber::db {
namespace {

using testing::DbTest;

// Members of a braced initialiser are evaluated left to right, so the local path copies the time
// before the last member moves it away. Reordering the fields could break that.
OfflineDownload download(std::string ref, std::string at, AudioQuality quality = AudioQuality::original) {
  return OfflineDownload{std::move(ref), "/cache/" + at + ".flac", "audio/flac", quality, 1234, std::move(at)};
}

class OfflineStoreTest : public DbTest {};

TEST_F(OfflineStoreTest, ListsNewestFirstThenByReference) {
  EXPECT_TRUE(load_offline_downloads(path_)->empty());
  EXPECT_FALSE(load_offline_download(path_, "tamber-track:1")->has_value());
  ASSERT_TRUE(upsert_offline_download(path_, download("tamber-track:b", "2026-01-02T00:00:00Z")).ok());
  // Reference a goes in after b with the same time, so insertion order can't pass for the
  // tie-break by reference.
  ASSERT_TRUE(upsert_offline_download(path_, download("tamber-track:a", "2026-01-02T00:00:00Z")).ok());
  ASSERT_TRUE(upsert_offline_download(path_, download("tamber-track:c", "2026-01-03T00:00:00Z",
                                                      AudioQuality::streaming))
                  .ok());
  auto list = load_offline_downloads(path_);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].track_path, "tamber-track:c");
  EXPECT_EQ((*list)[0].quality, AudioQuality::streaming);
  EXPECT_EQ((*list)[1].track_path, "tamber-track:a");
  EXPECT_EQ((*list)[2].track_path, "tamber-track:b");

  // Same reference, later time, two optional fields cleared: the upsert must overwrite the old
  // values with nothing, not keep them.
  auto replaced = download("tamber-track:a", "2026-02-01T00:00:00Z");
  replaced.content_type.reset();
  replaced.file_size.reset();
  ASSERT_TRUE(upsert_offline_download(path_, replaced).ok());
  EXPECT_EQ(**load_offline_download(path_, "tamber-track:a"), replaced);
  ASSERT_TRUE(delete_offline_download(path_, "tamber-track:a").ok());
  // Deleting a row that is already gone succeeds too.
  ASSERT_TRUE(delete_offline_download(path_, "tamber-track:a").ok());
  EXPECT_EQ(load_offline_downloads(path_)->size(), 2u);
}

TEST_F(OfflineStoreTest, NormalisesStoredValuesAndFailsWholeOnABadRow) {
  // The quality is matched by case, so 'Streaming' reads as original, and the negative size reads
  // as 0.
  exec("INSERT INTO offline_downloads (track_path, local_path, quality, file_size, downloaded_at) "
       "VALUES ('tamber-track:x', '/x', 'Streaming', -5, 't')");
  auto one = load_offline_download(path_, "tamber-track:x");
  ASSERT_TRUE(one.ok() && one->has_value());
  EXPECT_EQ((*one)->quality, AudioQuality::original);
  EXPECT_EQ((*one)->file_size, 0u);
  // A required column of the wrong type fails the single read and the whole list.
  exec("INSERT INTO offline_downloads (track_path, local_path, downloaded_at) VALUES ('tamber-track:y', '/y', X'35')");
  EXPECT_FALSE(load_offline_download(path_, "tamber-track:y").ok());
  EXPECT_FALSE(load_offline_downloads(path_).ok());
}

}  // namespace
}  // namespace tamber::db
