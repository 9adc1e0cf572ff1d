#pragma once
// Alternative search texts for MusicBrainz: an album title with its edition
// labels stripped off one by one, and an artist credit with the single names
// inside it. Most specific first; pure, never fail.

#include <string>
#include <string_view>
#include <vector>

namespace tamber::album_metadata {

// True when the text names an edition ("Deluxe Edition", "2011 Remaster"):
// a plain substring test on the trimmed, ASCII-lower-cased text.
bool is_edition_label(std::string_view text);

// The trimmed title, then each successively shortened form; empty for a blank
// title.
std::vector<std::string> album_title_variants(std::string_view title);

// The trimmed credit, then the names split off it breadth-first; entries are
// distinct under ASCII case folding. Empty for a blank credit.
std::vector<std::string> split_artist_names(std::string_view credit);

}  // namespace tamber::album_metadata
