import { useMemo, useState } from "react";
import { useArtistImage, useArtistInfo, useCoverArt, type InfoState } from "../../artwork/hooks";
import { BACKDROP_LOOK, BlurredBackdrop } from "../../artwork/backdrop";
import { ArtistPortrait, CoverTile } from "../../artwork/tiles";
import { album_key, detail_line, format_added_ago, format_duration, play_line, type AlbumSummary } from "../../library";
import type { MetadataEditMode, Track } from "../../library/types";
import { openExternalUrl, restoreAutomaticArtistImage, uploadCustomArtistImage } from "../../native/commands";
import { open } from "../../native/index";
import { usePlayer, usePlayerState } from "../../playback/usePlayback";
import { useDialogStore } from "../../state/dialogs";
import { useFeedback, useFeedbackStore } from "../../state/feedback";
import { useNavigation, useNavigationStore } from "../../state/navigation";
import { useCore } from "../../state/payload";
import { error_text } from "../../state/startup";
import { AlbumCard } from "../albums/AlbumCard";
import { HeroMenu, HeroOverlay } from "../albums/HeroMenu";
import { useLibraryIndex } from "../albums/libraryIndex";
import { useAlbumActions } from "../albums/useAlbumActions";
import { BpmEditor } from "../tracks/BpmEditor";
import { BpmChip, FavoriteButton, RatingStars, TrackNumber } from "../tracks/TrackControls";
import { useActions, usePending } from "../../actions/ActionsProvider";
import { artist_facts, artist_mix, artist_page, is_bio_clamped } from "./model";

export const IMAGE_FILTER = { name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "gif", "bmp"] };

function ArtistBio({ name, state }: { name: string; state: InfoState }) {
  const { setStatus } = useFeedbackStore();
  const { info, loading } = state;
  const text = typeof info?.description === "string" && info.description.trim() ? info.description : null;
  const source = typeof info?.source_url === "string" && info.source_url ? info.source_url : null;
  const [expanded, setExpanded] = useState({ key: "", on: false });
  const key = `${name}\n${text ?? ""}`;
  const open = expanded.key === key && expanded.on;
  const clamped = is_bio_clamped(text);
  return (
    <section className="section artist-about">
      <h2 className="section-title">About this artist</h2>
      {text ? (
        <>
          <p className={`artist-bio${clamped && !open ? " is-clamped" : ""}`}>{text}</p>
          <div className="artist-bio-links">
            {clamped && (
              <button type="button" className="detail-link" onClick={() => setExpanded({ key, on: !open })}>
                {open ? "Show less" : "Read more"}
              </button>
            )}
            {source && (
              <button
                type="button"
                className="detail-link"
                onClick={() => openExternalUrl(source).catch((reason) => setStatus(error_text(reason)))}
              >
                Read more on Wikipedia →
              </button>
            )}
          </div>
        </>
      ) : loading ? (
        <p className="muted">Looking up artist info…</p>
      ) : (
        <p className="muted">
          No background info found for this artist yet. (We currently pull these from Wikipedia via MusicBrainz when
          linked metadata is available.)
        </p>
      )}
    </section>
  );
}

export function ArtistDetailView() {
  const player = usePlayer();
  const queueTracks = usePlayerState((_, v) => v.queueTracks);
  const feedback = useFeedbackStore();
  const navigate = useNavigationStore();
  const { openDialog } = useDialogStore();
  const library = useActions();
  const pendingPaths = usePending();
  const albumActions = useAlbumActions();
  const index = useLibraryIndex();
  const name = useNavigation((n) => n.artistPage) ?? "";
  const mode = useNavigation((n) => n.artistPageMode);
  const page = useMemo(() => artist_page(index.tracks, index.albums, name, mode), [index, name, mode]);
  const summary = useMemo(() => index.artists[mode].find((a) => a.artist === name), [index.artists, mode, name]);
  const offline = useCore((s) => s.offlineMode);
  const settings = useCore((s) => s.payload?.settings);
  const busyLabel = useFeedback((f) => f.busyLabel);
  const backend = settings?.library_source === "tamber_backend";
  const editMode: MetadataEditMode = settings?.metadata_edit_mode ?? "tamber_only";
  const image = useArtistImage(name || null, { cacheOnly: offline, autoRefreshOnMiss: true });
  const info = useArtistInfo(offline ? null : name);
  const sampleCover = useCoverArt(page.samplePath);
  const [updating, setUpdating] = useState<string | null>(null);
  const [bpmTrack, setBpmTrack] = useState<Track | null>(null);
  const queued = useMemo(() => new Set(queueTracks.map((t) => t.path)), [queueTracks]);
  const currentPath = usePlayerState((_, v) => v.currentTrack?.path ?? null);
  const currentPlaying = usePlayerState((s) => s.playing);
  if (!name) return null;

  const photoBusy = updating !== null || image.retrying;
  const backdrop = image.url ?? sampleCover;
  const topName = `${name} top tracks`;

  const changePhoto = async (busy: string, job: () => Promise<unknown>, done: string) => {
    setUpdating(busy === "Uploading artist photo…" ? "upload" : "restore");
    feedback.setBusyLabel(busy);
    try {
      await job();
      image.reload();
      feedback.setStatus(`${done} · ${name}`);
    } catch (reason) {
      feedback.setStatus(error_text(reason));
    } finally {
      setUpdating(null);
      feedback.setBusyLabel(null);
    }
  };
  const upload = async () => {
    let chosen: string | string[] | null;
    try {
      chosen = await open({ multiple: false, filters: [IMAGE_FILTER] });
    } catch (reason) {
      feedback.setStatus(error_text(reason));
      return;
    }
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!path) return;
    await changePhoto("Uploading artist photo…", () => uploadCustomArtistImage(name, path), "Updated artist photo");
  };
  const restore = () =>
    changePhoto("Restoring automatic artist photo…", () => restoreAutomaticArtistImage(name), "Restored automatic artist photo");

  const overlay = updating ? "Updating photo…" : image.retrying ? "Refreshing photo…" : null;
  const albumMeta = (album: AlbumSummary) =>
    `${album.year ?? format_added_ago(album.addedAt, Date.now())} · ${album.count} tracks`;

  return (
    <section className="view artist-detail">
      {backdrop && <BlurredBackdrop src={backdrop} look={BACKDROP_LOOK} />}
      <button type="button" className="back-button" onClick={navigate.closeArtist}>
        ← Back
      </button>
      <header className="album-hero artist-hero">
        <HeroMenu
          label={`Refresh options for ${name}`}
          resetKey={`${name}\n${mode}\n${info.info?.description ?? ""}`}
          media={
            <ArtistPortrait
              name={name}
              size="hero"
              imageUrl={image.url}
              fallbackTrackPath={page.samplePath}
              imageMode={offline ? "cache_only" : "default"}
            />
          }
          overlay={overlay && <HeroOverlay text={overlay} />}
        >
          {(close) => (
            <>
              {backend && !offline && (
                <>
                  <button type="button" role="menuitem" disabled={photoBusy} onClick={() => (close(), void upload())}>
                    {updating === "upload" ? "Updating photo…" : "Upload photo…"}
                  </button>
                  <button type="button" role="menuitem" disabled={photoBusy} onClick={() => (close(), void restore())}>
                    Use automatic photo again
                  </button>
                </>
              )}
              <button type="button" role="menuitem" disabled={offline || photoBusy} onClick={() => (close(), image.retry())}>
                {offline ? "Offline mode" : image.retrying ? "Refreshing photo…" : "Refresh photo"}
              </button>
              <button
                type="button"
                role="menuitem"
                disabled={offline || info.loading || info.retrying}
                onClick={() => (close(), info.retry())}
              >
                {offline ? "Offline mode" : info.retrying ? "Refreshing bio…" : "Refresh bio"}
              </button>
            </>
          )}
        </HeroMenu>
        <div className="album-facts">
          <p className="eyebrow">Artist</p>
          <h1 className="view-title">{name}</h1>
          <p className="caption album-facts-line">{artist_facts(page, summary)}</p>
          <div className="album-actions">
            <button
              type="button"
              className="primary-button"
              disabled={page.tracks.length === 0}
              onClick={() => {
                const { queue, base } = artist_mix(page.tracks, Math.random);
                void player.startQueue(queue, { baseTracks: base, shuffle: true, label: `Artist mix · ${name}` });
              }}
            >
              ⤮ Shuffle artist
            </button>
            <button type="button" className="ghost-button" onClick={() => void player.addList(page.tracks, { kind: "playlist", name, next: true })}>
              ≫ Play next
            </button>
            <button type="button" className="ghost-button" onClick={() => void player.addList(page.tracks, { kind: "playlist", name, next: false })}>
              + Add to queue
            </button>
            <button type="button" className="ghost-button" onClick={() => navigate.showArtistTracks(name, mode)}>
              View tracks
            </button>
          </div>
        </div>
      </header>

      <ArtistBio name={name} state={info} />

      <section className="section">
        <div className="section-head">
          <h2 className="section-title">Albums</h2>
          {page.albums.length > 0 && (
            <button type="button" className="ghost-button" onClick={() => navigate.showArtistTracks(name, mode)}>
              View tracks
            </button>
          )}
        </div>
        {page.albums.length === 0 ? (
          <p className="muted">No albums in your library are currently grouped under this artist.</p>
        ) : (
          <div className="card-grid">
            {page.albums.map((album) => (
              <AlbumCard
                key={album.key}
                album={album}
                meta={albumMeta(album)}
                onOpen={() => navigate.openAlbum(album.key)}
                onPlay={() => albumActions.play(album)}
                onPlayNext={() => albumActions.playNext(album)}
                onQueue={() => albumActions.queue(album)}
                onAddToPlaylist={() => albumActions.addToPlaylist(album)}
              />
            ))}
          </div>
        )}
      </section>

      <section className="section">
        <div className="section-head">
          <h2 className="section-title">Most played tracks</h2>
          {page.topTracks.length > 0 && (
            <div className="section-head-actions">
              <button type="button" className="ghost-button" onClick={() => void player.playList(page.topTracks, `Top tracks · ${name}`, { shuffle: false })}>
                ▶ Play
              </button>
              <button type="button" className="ghost-button" onClick={() => void player.addList(page.topTracks, { kind: "playlist", name: topName, next: true })}>
                ≫ Play next
              </button>
              <button type="button" className="ghost-button" onClick={() => void player.addList(page.topTracks, { kind: "playlist", name: topName, next: false })}>
                + Add to queue
              </button>
              <button type="button" className="ghost-button" onClick={() => void player.playList(page.topTracks, `Shuffle top tracks · ${name}`, { shuffle: true })}>
                ⤮ Shuffle
              </button>
            </div>
          )}
        </div>
        {page.topTracks.length === 0 ? (
          <p className="muted">No tracks from this artist are in your library yet.</p>
        ) : (
          <ol className="artist-top-list">
            {page.topTracks.map((track, i) => {
              const key = album_key(track);
              const pending = pendingPaths.favorite.has(track.path) || pendingPaths.rating.has(track.path);
              const current = currentPath === track.path;
              return (
                <li key={track.path} className={`artist-top-track${current ? " is-current" : ""}`}>
                  <CoverTile trackPath={track.path} fallback={(track.album || track.title || "♪").trim().charAt(0).toUpperCase() || "♪"} imageMode="deferred" lazy />
                  <button type="button" className="artist-top-main" aria-label={`Play ${track.title}`} onClick={() => void player.playTrack(track)}>
                    <TrackNumber value={i + 1} current={current} playing={current && currentPlaying} downloading={false} ratio={null} />
                    <span className="track-text">
                      <span className="track-title">{track.title}</span>
                      <span className="track-play-line">{play_line(track)}</span>
                    </span>
                    <span className="track-duration">{format_duration(track.duration_seconds)}</span>
                  </button>
                  <span className="artist-top-links">
                    {key ? (
                      <button type="button" className="link-button" onClick={() => navigate.openAlbum(key)}>
                        {track.album}
                      </button>
                    ) : (
                      <span className="muted">Standalone track</span>
                    )}
                    <span className="caption">{detail_line(track)}</span>
                  </span>
                  <div className="track-controls">
                    <BpmChip
                      track={track}
                      mode={editMode}
                      disabled={pendingPaths.bpm.has(track.path)}
                      onAdjust={(a) => void library.tracks.adjust_bpm(track, a)}
                      onEdit={() => setBpmTrack(track)}
                    />
                    <FavoriteButton track={track} disabled={pending} onToggle={(v) => void library.tracks.toggle_favorite(track, v)} />
                    <RatingStars track={track} disabled={pending} onRate={(r) => void library.tracks.set_rating(track, r)} />
                    <button type="button" className="track-control" title={`Play ${track.title} next`} aria-label={`Play ${track.title} next`} onClick={() => void player.playNext(track)}>
                      ≫
                    </button>
                    <button
                      type="button"
                      className={`track-control${queued.has(track.path) ? " is-queued" : ""}`}
                      title={`Add ${track.title} to queue`}
                      aria-label={`Add ${track.title} to queue`}
                      onClick={() => void player.addToQueue(track)}
                    >
                      +
                    </button>
                    <button
                      type="button"
                      className="track-control"
                      title={`Add ${track.title} to a playlist`}
                      aria-label={`Add ${track.title} to a playlist`}
                      onClick={() => openDialog({ kind: "add-to-playlist", trackPaths: [track.path], label: track.title, suggestedName: `${name} picks` })}
                    >
                      ♫
                    </button>
                  </div>
                </li>
              );
            })}
          </ol>
        )}
      </section>
      {bpmTrack && (
        <BpmEditor
          track={index.tracks.find((t) => t.path === bpmTrack.path) ?? bpmTrack}
          mode={editMode}
          playing={currentPath === bpmTrack.path}
          busy={busyLabel === "Saving BPM…"}
          onClose={() => setBpmTrack(null)}
          onSave={async (bpm) => {
            if (await library.tracks.save_bpm(bpmTrack, bpm)) setBpmTrack(null);
          }}
        />
      )}
    </section>
  );
}
