import { useMemo, useState } from "react";
import { ArtistPortrait } from "../../artwork/tiles";
import { counts_label, type ArtistMode, type ArtistSummary } from "../../library";
import { useNavigationStore } from "../../state/navigation";
import { useCore } from "../../state/payload";
import { useLibraryIndex } from "../albums/libraryIndex";
import { VirtualGrid } from "../albums/VirtualGrid";
import { ARTIST_SORTS, browse_artists } from "./model";

type Layout = "list" | "grid";

// The browser's choices last for the window's life, as the other view states do.
const browse = { mode: "album" as ArtistMode, layout: "list" as Layout, sort: "artist", search: "" };

export function ArtistsView() {
  const navigate = useNavigationStore();
  const offlineMode = useCore((s) => s.offlineMode);
  const { artists } = useLibraryIndex();
  const [mode, setMode] = useState(browse.mode);
  const [layout, setLayout] = useState(browse.layout);
  const [sort, setSort] = useState(browse.sort);
  const [search, setSearch] = useState(browse.search);
  const shown = useMemo(() => browse_artists(artists[mode], search, sort), [artists, mode, search, sort]);
  const imageMode = offlineMode ? "cache_only" : "deferred";
  const albumMode = mode === "album";

  const tile = (artist: ArtistSummary) => (
    <button type="button" className="card artist-card" onClick={() => navigate.openArtist(artist.artist, mode)}>
      <ArtistPortrait name={artist.artist} size="lg" fallbackTrackPath={artist.samplePath} imageMode={imageMode} />
      <span className="card-title">{artist.artist}</span>
      <span className="card-meta">{counts_label(artist.albumCount, artist.count)}</span>
    </button>
  );
  const row = (artist: ArtistSummary) => (
    <button type="button" className="artist-row" onClick={() => navigate.openArtist(artist.artist, mode)}>
      <ArtistPortrait name={artist.artist} fallbackTrackPath={artist.samplePath} imageMode={imageMode} />
      <span className="artist-row-text">
        <span className="artist-row-name">{artist.artist}</span>
        <span className="caption">{counts_label(artist.albumCount, artist.count)}</span>
      </span>
      <span className="artist-row-chevron" aria-hidden="true">
        ›
      </span>
    </button>
  );

  return (
    <section className="view artists-view">
      <header className="view-header">
        <div>
          <p className="eyebrow">{albumMode ? "Album artists" : "All artists"}</p>
          <h1 className="view-title">Artists</h1>
        </div>
        <div className="artists-toolbar">
          <input
            type="search"
            className="search-input"
            aria-label="Search artists"
            placeholder={albumMode ? "Search album artists…" : "Search artists…"}
            value={search}
            onChange={(e) => {
              browse.search = e.target.value;
              setSearch(e.target.value);
            }}
          />
          <label className="toolbar-field">
            <span className="field-label">Show</span>
            <select
              value={mode}
              onChange={(e) => {
                browse.mode = e.target.value as ArtistMode;
                setMode(browse.mode);
              }}
            >
              <option value="album">Album artists</option>
              <option value="all">All artists</option>
            </select>
          </label>
          <label className="toolbar-field">
            <span className="field-label">Sort</span>
            <select
              value={sort}
              onChange={(e) => {
                browse.sort = e.target.value;
                setSort(e.target.value);
              }}
            >
              {ARTIST_SORTS.map(([key, label]) => (
                <option key={key} value={key}>
                  {label}
                </option>
              ))}
            </select>
          </label>
        </div>
      </header>
      <div className="section-head">
        <h2 className="section-title">{shown.length} shown</h2>
        <div className="segmented" role="group" aria-label="Artist layout">
          {(["list", "grid"] as const).map((choice) => (
            <button
              key={choice}
              type="button"
              aria-pressed={layout === choice}
              className={layout === choice ? "is-active" : undefined}
              onClick={() => {
                browse.layout = choice;
                setLayout(choice);
              }}
            >
              {choice === "list" ? "List view" : "Grid view"}
            </button>
          ))}
        </div>
      </div>
      {shown.length === 0 ? (
        <div className="empty">
          <span className="empty-icon" aria-hidden="true">
            ☻
          </span>
          {search.trim() ? (
            <>
              <p className="empty-title">No matching artists</p>
              <p>Try a different search than “{search.trim()}”.</p>
            </>
          ) : (
            <>
              <p className="empty-title">{albumMode ? "No album artists" : "No artists"}</p>
              <p>
                {albumMode
                  ? "No album artists are available from your imported library yet."
                  : "No artists are available from your imported library yet."}
              </p>
            </>
          )}
        </div>
      ) : layout === "grid" ? (
        <VirtualGrid
          key="grid"
          items={shown}
          itemKey={(a) => a.artist}
          renderItem={tile}
          minColumnWidth={170}
          gap={18}
          estimateRowHeight={(w) => Math.min(w - 24, 180) + 70}
          label="Artists"
        />
      ) : (
        <VirtualGrid
          key="list"
          items={shown}
          itemKey={(a) => a.artist}
          renderItem={row}
          minColumnWidth={100000}
          gap={4}
          estimateRowHeight={() => 60}
          className="artist-list"
          label="Artists"
        />
      )}
    </section>
  );
}
