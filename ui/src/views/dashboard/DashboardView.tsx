import { useMemo, useRef, type CSSProperties } from "react";
import { useActions } from "../../actions/ActionsProvider";
import backdropImage from "../../assets/bg.jpg";
import { useCoverArt } from "../../artwork/hooks";
import { ArtistPortrait, CoverTile } from "../../artwork/tiles";
import { format_added_ago, format_duration, greeting, seasonal_tracks } from "../../library";
import type { Track } from "../../library/types";
import { usePlayer, usePlayerState } from "../../playback/usePlayback";
import { useFeedback } from "../../state/feedback";
import { useMixes } from "../../state/mixes";
import { useNavigation, useNavigationStore } from "../../state/navigation";
import { useCore } from "../../state/payload";
import { AlbumCard } from "../albums/AlbumCard";
import { useLibraryIndex } from "../albums/libraryIndex";
import { useAlbumActions } from "../albums/useAlbumActions";
import { artist_mix } from "../artists/model";
import { featured_albums, mix_sections, quick_picks, recent_albums, section_columns, top_artists } from "./model";

function SectionHead({ title, children }: { title: string; children?: React.ReactNode }) {
  return (
    <div className="section-head">
      <h2 className="section-title">{title}</h2>
      <div className="section-head-actions">{children}</div>
    </div>
  );
}

export function DashboardView() {
  const player = usePlayer();
  const current = usePlayerState((_, v) => v.currentTrack) as Track | null;
  const playing = usePlayerState((s) => s.playing);
  const navigate = useNavigationStore();
  const { roots } = useActions();
  const index = useLibraryIndex();
  const albumActions = useAlbumActions();
  const payload = useCore((s) => s.payload)!;
  const offlineMode = useCore((s) => s.offlineMode);
  const today = useMixes((m) => m.today);
  const smartMixes = useMixes((m) => m.smartMixes);
  const tracks = index.tracks;
  const backend = payload.settings.library_source === "tamber_backend";
  const busy = useFeedback((f) => f.busyLabel !== null);
  // Taken again when the local day changes, so the in-season list follows the date.
  const now = useMemo(() => new Date(), [today]); // eslint-disable-line react-hooks/exhaustive-deps
  // A new day draws new quick picks only when it changed the in-season tracks.
  const lastSeasonal = useRef<Track[]>([]);
  const seasonal = useMemo(() => {
    const next = seasonal_tracks(tracks, now);
    const last = lastSeasonal.current;
    return (lastSeasonal.current = last.length === next.length && last.every((t, i) => t === next[i]) ? last : next);
  }, [tracks, now]);
  const seed = useNavigation((n) => n.featuredSeed);
  // A new seed asks for a new draw.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const featured = useMemo(() => featured_albums(index.albums, Math.random), [index.albums, seed]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const picks = useMemo(() => quick_picks(seasonal, Math.random), [seasonal, seed]);
  const recent = useMemo(() => recent_albums(index.albums), [index.albums]);
  const artists = useMemo(() => top_artists(index.artists.all), [index.artists]);
  const sections = useMemo(() => mix_sections(smartMixes), [smartMixes]);
  const cover = useCoverArt(current?.path ?? null);

  if (tracks.length === 0 && !backend) {
    return (
      <section className="view dashboard dashboard-welcome">
        <p className="eyebrow">{greeting(now)}</p>
        <h1 className="view-title">Welcome to Tamber</h1>
        <p className="dashboard-lead">
          Your library is empty. Import a folder of music to get started — FLAC, ALAC, WAV, AIFF, M4A, AAC, MP3, OGG, and
          Opus are all supported.
        </p>
        <div className="empty">
          <p className="empty-title">No music yet</p>
          <p>Add a folder to begin scanning. Your audio files are never modified.</p>
          <button type="button" className="primary-button" disabled={busy} onClick={() => void roots.import_folder()}>
            + Add folder
          </button>
        </div>
      </section>
    );
  }

  const shufflePlay = () => void player.shufflePlay(seasonal);
  const mixSection = (id: string) => {
    const section = sections.find((s) => s.id === id);
    if (!section) return null;
    return (
      <section className="section" key={id}>
        <SectionHead title={section.title} />
        <div className="playlist-grid" style={{ "--playlist-grid-columns": section_columns(section.mixes.length) } as CSSProperties}>
          {section.mixes.map((mix) => (
            <article key={mix.id} className="playlist-card" style={{ background: mix.accent }}>
              <button type="button" className="playlist-card-open" title={`Open ${mix.name}`} onClick={() => navigate.selectPlaylist({ kind: "smart", id: mix.id })}>
                <strong>{mix.name}</strong>
                <span>{mix.description}</span>
                <span className="caption">{mix.tracks.length} tracks</span>
              </button>
              <button
                type="button"
                className="card-play"
                title="Shuffle play"
                aria-label={`Shuffle play ${mix.name}`}
                onClick={() => void player.playList(mix.tracks, `Playlist · ${mix.name}`, { shuffle: true })}
              >
                ▶
              </button>
            </article>
          ))}
        </div>
      </section>
    );
  };

  return (
    <section className="view dashboard">
      <div className="dashboard-backdrop" style={{ backgroundImage: `url("${cover ?? backdropImage}")` }} aria-hidden="true" data-cover={cover ? "track" : "builtin"} />
      <header className="dashboard-hero">
        <div className={`dashboard-record${playing ? " is-spinning" : ""}`} aria-hidden="true">
          {cover && <img src={cover} alt="" />}
        </div>
        <div className="dashboard-hero-text">
          <p className="eyebrow">{greeting(now)}</p>
          <h1 className="view-title">{current ? `Now spinning · ${current.title}` : "What are we listening to?"}</h1>
          <p className="dashboard-lead">
            {current
              ? `${current.artist || "Unknown artist"} — ${current.album || "Unknown album"}`
              : `${tracks.length} tracks across ${index.albums.length} albums and ${index.artists.all.length} artists.`}
          </p>
          <div className="album-actions">
            <button type="button" className="primary-button" disabled={busy || seasonal.length === 0} onClick={shufflePlay}>
              ▶ Shuffle play
            </button>
            <button type="button" className="ghost-button" onClick={() => navigate.showView("settings")}>
              ⚙ Settings
            </button>
          </div>
        </div>
      </header>

      <div className="stat-row">
        {(
          [
            ["Tracks", tracks.length, "tracks"],
            ["Albums", index.albums.length, "albums"],
            ["Artists", index.artists.all.length, "artists"],
          ] as const
        ).map(([label, value, target]) => (
          <button key={label} type="button" className="stat" onClick={() => navigate.showView(target)}>
            <span className="stat-value tabular">{value.toLocaleString()}</span>
            <span className="section-label">{label}</span>
          </button>
        ))}
      </div>

      {recent.length > 0 && (
        <section className="section">
          <SectionHead title="Recently added">
            <button type="button" className="detail-link" onClick={() => navigate.showView("albums")}>
              See all →
            </button>
          </SectionHead>
          <div className="card-grid">
            {recent.map((album) => (
              <AlbumCard
                key={album.key}
                album={album}
                meta={`${format_added_ago(album.addedAt, now)} · ${album.count} tracks`}
                onOpen={() => navigate.openAlbum(album.key)}
                onPlay={() => albumActions.play(album)}
                onPlayNext={() => albumActions.playNext(album)}
                onQueue={() => albumActions.queue(album)}
              />
            ))}
          </div>
        </section>
      )}

      {mixSection("library")}

      {featured.length > 0 && (
        <section className="section">
          <SectionHead title="Featured albums">
            <button type="button" className="ghost-button" onClick={navigate.reshuffleFeatured}>
              ↻ Shuffle
            </button>
            <button type="button" className="detail-link" onClick={() => navigate.showView("albums")}>
              See all →
            </button>
          </SectionHead>
          <div className="card-grid">
            {featured.map((album) => (
              <AlbumCard
                key={album.key}
                album={album}
                meta={`${album.count} tracks`}
                onOpen={() => navigate.openAlbum(album.key)}
                onPlay={() => albumActions.play(album)}
                onPlayNext={() => albumActions.playNext(album)}
                onQueue={() => albumActions.queue(album)}
              />
            ))}
          </div>
        </section>
      )}

      {mixSection("signatures")}

      {artists.length > 0 && (
        <section className="section">
          <SectionHead title="Top artists">
            <button type="button" className="detail-link" onClick={() => navigate.showView("artists")}>
              See all →
            </button>
          </SectionHead>
          <div className="card-grid artist-tiles">
            {artists.map((artist) => (
              <article key={artist.artist} className="card artist-tile">
                <button type="button" className="card-open" onClick={() => navigate.openArtist(artist.artist, "all")}>
                  <ArtistPortrait
                    name={artist.artist}
                    size="lg"
                    fallbackTrackPath={artist.samplePath}
                    imageMode={offlineMode ? "cache_only" : "deferred"}
                    lazy
                  />
                  <span className="card-title">{artist.artist}</span>
                  <span className="card-meta">{artist.count} tracks</span>
                </button>
                <button
                  type="button"
                  className="card-play"
                  title={`Shuffle play · ${artist.artist}`}
                  aria-label={`Shuffle play · ${artist.artist}`}
                  onClick={() => {
                    const mix = artist_mix(tracks.filter((t) => t.artist === artist.artist), Math.random);
                    void player.startQueue(mix.queue, { baseTracks: mix.base, shuffle: true, label: `Artist mix · ${artist.artist}` });
                  }}
                >
                  ▶
                </button>
              </article>
            ))}
          </div>
        </section>
      )}

      {mixSection("vibes")}

      <section className="section">
        <SectionHead title="Quick picks">
          <button type="button" className="ghost-button" disabled={picks.length === 0} onClick={() => void player.playList(picks, "Quick picks")}>
            ▶ Play all
          </button>
          <button type="button" className="ghost-button" onClick={shufflePlay}>
            ↻ Shuffle one
          </button>
        </SectionHead>
        <ol className="quick-list">
          {picks.map((track) => (
            <li key={track.path}>
              <button type="button" className="quick-pick" onClick={() => void player.playTrack(track)}>
                <CoverTile trackPath={track.path} fallback={(track.title || "?")[0].toUpperCase()} imageMode="deferred" lazy />
                <span className="quick-text">
                  <span className="card-title">{track.title}</span>
                  <span className="card-meta">
                    {track.artist || "Unknown artist"} — {track.album || "Unknown album"}
                  </span>
                </span>
                <span className="caption tabular">{format_duration(track.duration_seconds)}</span>
              </button>
            </li>
          ))}
        </ol>
      </section>
    </section>
  );
}
