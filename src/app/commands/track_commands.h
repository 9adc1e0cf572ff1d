#pragma once
// Edits of one track: plays, rating, favourite and BPM, through the library
// source the settings choose. Each answers the fresh state (record_play:
// nothing).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/invocation.h"
#include "shared/model/bootstrap.h"
#include "shared/model/enums.h"
#include "shared/answer_text.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_record_play(const Invocation& c, std::string path);
CommandOutcome handle_set_track_rating(const Invocation& c, std::string path, std::optional<std::int64_t> rating);
CommandOutcome handle_set_track_favorite(const Invocation& c, std::string path, bool favorite);
CommandOutcome handle_save_track_bpm(const Invocation& c, std::string path, std::int64_t bpm, MetadataEditMode mode);
CommandOutcome handle_adjust_track_bpm(const Invocation& c, std::string path, TrackBpmAdjustment adjustment);

Status record_play(AppState& state, const std::string& path);
Result<AnswerText> set_track_rating(AppState& state, const std::string& path, std::optional<std::int64_t> rating);
Result<AnswerText> set_track_favorite(AppState& state, const std::string& path, bool favorite);
// The value is raised to at least 1. In write_to_files mode the file of a
// library track gets the value and any override is cleared; a path that is no
// library track answers "Track not found" and no file is written.
Result<AnswerText> save_track_bpm(AppState& state, const std::string& path, std::int64_t bpm, MetadataEditMode mode);
Result<AnswerText> adjust_track_bpm(AppState& state, const std::string& path, TrackBpmAdjustment adjustment);

}  // namespace tamber::app
