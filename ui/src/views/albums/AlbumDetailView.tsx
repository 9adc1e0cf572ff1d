import { useMemo, useState } from "react";
import { useAlbumInfo, useCoverArt } from "../../artwork/hooks";
import { BACKDROP_LOOK, BlurredBackdrop } from "../../artwork/backdrop";
import { AlbumBadges, CoverTile } from "../../artwork/tiles";
import { album_key, format_duration, quality_line, source_tag_short_label, vibe_for_bpm } from "../../library";
import type { MetadataEditMode, Track } from "../../library/types";
import { openExternalUrl } from "../../native/commands";
import { usePlayer, usePlayerState } from "../../playback/usePlayback";
import { useDialogStore } from "../../state/dialogs";
import { useFeedback, useFeedbackStore } from "../../state/feedback";
import { useNavigation, useNavigationStore } from "../../state/navigation";
import { useOffline } from "../../state/offlineCopies";
import { useCore } from "../../state/payload";
import { error_text } from "../../state/startup";
import { BpmEditor } from "../tracks/BpmEditor";
import { BpmChip, download_of, FavoriteButton, OfflineToggle, RatingStars, TrackNumber } from "../tracks/TrackControls";
import { useActions, usePending, useRefreshingAlbum } from "../../actions/ActionsProvider";
import { useLibraryIndex } from "./libraryIndex";
import { AlbumEditors } from "./AlbumEditors";
import { HeroMenu, HeroOverlay } from "./HeroMenu";
import { album_page, cover_letter } from "./model";

function AlbumInfo({ album, artist, offline }: { album: string; artist: string | null; offline: boolean }) {
  const { setStatus } = useFeedbackStore();
  const { info, loading, retrying, retry } = useAlbumInfo(offline ? null : album, artist);
  const description = typeof info?.description === "string" ? info.description : null;
  const source = typeof info?.source_url === "string" ? info.source_url : null;
  return (
    <section className="section album-about">
      <h2 className="section-title">About this album</h2>
      {description ? (
        <>
          <p className="album-description">{description}</p>
          {source && (
            <button
              type="button"
              className="detail-link"
              onClick={() => openExternalUrl(source).catch((reason) => setStatus(error_text(reason)))}
            >
              Read more on Wikipedia →
            </button>
          )}
        </>
      ) : loading && !retrying ? (
        <p className="muted">Looking up album info…</p>
      ) : (
        <>
          <p className="muted">
            No background info found for this album. (We pull these from Wikipedia via MusicBrainz — very obscure releases
            or non-album collections may not have anything.)
          </p>
          <button type="button" className="ghost-button" disabled={offline || retrying} onClick={retry}>
            {offline ? "Offline mode" : retrying ? "Retrying…" : "Retry lookup"}
          </button>
        </>
      )}
    </section>
  );
}

export function AlbumDetailView() {
  const player = usePlayer();
  const playing = usePlayerState((s) => s.playing);
  const queueTracks = usePlayerState((_, v) => v.queueTracks);
  const navigate = useNavigationStore();
  const { openDialog: showDialog } = useDialogStore();
  const index = useLibraryIndex();
  const key = useNavigation((n) => n.selectedAlbum);
  const offlineAvailable = useOffline((o) => o.available);
  const offlineProgress = useOffline((o) => o.progress);
  const offlineMode = useCore((s) => s.offlineMode);
  const settings = useCore((s) => s.payload?.settings);
  const busyLabel = useFeedback((f) => f.busyLabel);
  const summary = key ? index.byKey.get(key) : undefined;
  const page = useMemo(
    () => (summary ? album_page(index.albumTracks.get(summary.key) ?? [], summary, offlineAvailable) : null),
    [summary, index.albumTracks, offlineAvailable],
  );
  const backdrop = useCoverArt(page?.tracks[0]?.path ?? null);
  const refreshing = useRefreshingAlbum();
  const library = useActions();
  const pendingPaths = usePending();
  const [bpmTrack, setBpmTrack] = useState<Track | null>(null);
  const current = usePlayerState((_, v) => v.currentTrack) as Track | null;
  const queued = useMemo(() => new Set(queueTracks.map((t) => t.path)), [queueTracks]);
  if (!summary || !page) return null;
  const refreshingHere = refreshing === summary.key;

  const currentHere = !!current && album_key(current as Track) === summary.key;
  const paths = page.tracks.map((t) => t.path);
  const editMode: MetadataEditMode = settings?.metadata_edit_mode ?? "tamber_only";
  // Offline copies exist only for a reachable backend's tracks.
  const offlineActions = settings?.library_source === "tamber_backend" && !offlineMode;
  const offlineBusy = paths.some((p) => pendingPaths.offline.has(p));
  const openDialog = (kind: string, extra: Record<string, unknown>) =>
    showDialog({ kind, album: summary.album, albumArtist: summary.artist ?? "", trackPaths: paths, ...extra });

  return (
    <section className="view album-detail">
      {backdrop && <BlurredBackdrop src={backdrop} look={BACKDROP_LOOK} />}
      <button type="button" className="back-button" onClick={navigate.closeAlbum}>
        ← Back
      </button>
      <header className="album-hero">
        <HeroMenu
          label={`Metadata options for ${summary.album}`}
          enabled={!offlineMode}
          resetKey={summary.key}
          media={
            <CoverTile
              trackPath={page.tracks[0]?.path ?? summary.samplePath}
              fallback={cover_letter(summary.album)}
              size="hero"
              offline={page.offline}
            />
          }
          overlay={refreshingHere && <HeroOverlay text="Refreshing metadata…" />}
        >
          {(close) => (
            <button
              type="button"
              role="menuitem"
              disabled={refreshingHere}
              onClick={() => {
                close();
                void library.refresh.refresh_album_from_musicbrainz(summary.album, summary.artist ?? "", summary.key);
              }}
            >
              {refreshingHere ? "Refreshing metadata…" : "Refresh metadata from MusicBrainz"}
            </button>
          )}
        </HeroMenu>
        <div className="album-facts">
          <p className="eyebrow">Album</p>
          <h1 className="view-title">{summary.album}</h1>
          {page.artist && (
            <button type="button" className="album-artist-link" onClick={() => navigate.openArtist(page.artist!, "all")}>
              {page.variousArtists ? `${page.artist} & others` : page.artist}
            </button>
          )}
          <p className="caption album-facts-line">{page.factsLine}</p>
          <AlbumBadges badges={page.badges} variant="hero" />
          <div className="album-pills">
            {page.sourceTags.length > 0 ? (
              page.sourceTags.map((tag) => (
                <button
                  key={tag}
                  type="button"
                  className="source pill"
                  title={`Edit source tags · ${page.sourceTags.join(", ")}`}
                  aria-label={`Edit source tags · ${page.sourceTags.join(", ")}`}
                  onClick={() => openDialog("album-source-tags", { current: page.sourceTags })}
                >
                  {source_tag_short_label(tag)}
                </button>
              ))
            ) : (
              <div className="album-unset">
                <span className="field-label">Source tags</span>
                <span className="muted">Not set</span>
                <button type="button" className="row-action-button" onClick={() => openDialog("album-source-tags", { current: [] })}>
                  Edit source tags
                </button>
              </div>
            )}
            {page.genreLabels.length > 0 ? (
              page.genreLabels.map((label) => (
                <button
                  key={label}
                  type="button"
                  className="genre pill"
                  title={`Edit genres · ${page.genreTexts[0] ?? label}`}
                  aria-label={`Edit genres · ${page.genreTexts[0] ?? label}`}
                  onClick={() => openDialog("album-genres", { current: page.genreTexts[0] ?? null, suggestions: page.genreTexts })}
                >
                  {label}
                </button>
              ))
            ) : (
              <div className="album-unset">
                <span className="field-label">Genres</span>
                <span className="muted">Not set</span>
                <button
                  type="button"
                  className="row-action-button"
                  onClick={() => openDialog("album-genres", { current: null, suggestions: [] })}
                >
                  Edit genres
                </button>
              </div>
            )}
          </div>
          <div className="album-actions">
            <button
              type="button"
              className="primary-button"
              onClick={() => (currentHere ? player.togglePlay() : player.playAlbum(page.tracks, summary.album))}
            >
              {currentHere ? (playing ? "⏸ Pause" : "▶ Resume") : "▶ Play"}
            </button>
            <button type="button" className="ghost-button" onClick={() => player.addList(page.tracks, { kind: "album", name: summary.album, next: true })}>
              ≫ Play next
            </button>
            <button type="button" className="ghost-button" onClick={() => player.addList(page.tracks, { kind: "album", name: summary.album, next: false })}>
              + Add to queue
            </button>
            <button
              type="button"
              className="ghost-button"
              onClick={() => showDialog({ kind: "add-to-playlist", trackPaths: paths, label: summary.album, suggestedName: summary.album })}
            >
              + Add to playlist
            </button>
            <button type="button" className="ghost-button" onClick={() => player.shuffleAlbum(page.tracks, summary.album)}>
              ⤮ Shuffle
            </button>
            {offlineActions && (
              <button
                type="button"
                className="ghost-button"
                disabled={offlineBusy}
                onClick={() => void library.offline.set_offline([...new Set(paths)].sort(), page.offline !== "full", summary.album)}
              >
                {page.offline === "full" ? "Remove offline copy" : page.offline === "partial" ? "Finish offline download" : "↓ Download offline"}
              </button>
            )}
          </div>
        </div>
      </header>

      <AlbumInfo album={summary.album} artist={page.artist} offline={offlineMode} />

      <section className="section album-tracks">
        <h2 className="section-title">Tracks</h2>
        {page.discs.map((disc) => (
          <div key={disc.disc} className="album-disc">
            {page.discs.length > 1 && <h3 className="section-label album-disc-title">Disc {disc.disc}</h3>}
            <ol className="album-track-list">
              {disc.tracks.map((track) => {
                const quality = quality_line(track);
                const vibe = vibe_for_bpm(track.bpm);
                const isCurrent = current?.path === track.path;
                const pending = pendingPaths.favorite.has(track.path) || pendingPaths.rating.has(track.path);
                return (
                  <li key={track.path} className={`album-track${isCurrent ? " is-current" : ""}`}>
                    <button type="button" className="album-track-main" aria-label={`Play ${track.title}`} onClick={() => player.playTrack(track)}>
                      <TrackNumber value={track.track_number ?? "—"} current={isCurrent} playing={isCurrent && playing} {...download_of(offlineProgress, track.path)} />
                      <span className="album-track-text">
                        <span className="album-track-title">{track.title}</span>
                        {(quality || vibe) && (
                          <span className={`caption album-track-vibe${quality ? " has-tech" : ""}${vibe ? ` is-${vibe.key}` : ""}`}>
                            {[quality, vibe?.label].filter(Boolean).join(" · ")}
                          </span>
                        )}
                      </span>
                      <span className="caption tabular">{format_duration(track.duration_seconds)}</span>
                    </button>
                    <div className="track-controls">
                      <BpmChip
                        track={track}
                        mode={editMode}
                        disabled={pendingPaths.bpm.has(track.path)}
                        onAdjust={(a) => void library.tracks.adjust_bpm(track, a)}
                        onEdit={() => setBpmTrack(track)}
                      />
                      <FavoriteButton track={track} disabled={pending} onToggle={(v) => void library.tracks.toggle_favorite(track, v)} />
                      {offlineActions && (
                        <OfflineToggle
                          track={track}
                          downloaded={offlineAvailable.has(track.path)}
                          disabled={pendingPaths.offline.has(track.path)}
                          onToggle={(download) => void library.offline.set_offline([track.path], download, track.title)}
                        />
                      )}
                      <RatingStars track={track} disabled={pending} onRate={(r) => void library.tracks.set_rating(track, r)} />
                    </div>
                    <button type="button" className="row-icon-button" title={`Play ${track.title} next`} aria-label={`Play ${track.title} next`} onClick={() => player.playNext(track)}>
                      ≫
                    </button>
                    <button
                      type="button"
                      className={`row-icon-button${queued.has(track.path) ? " is-queued" : ""}`}
                      title={`Add ${track.title} to queue`}
                      aria-label={`Add ${track.title} to queue`}
                      onClick={() => player.addToQueue(track)}
                    >
                      +
                    </button>
                    <button
                      type="button"
                      className="row-icon-button"
                      title={`Add ${track.title} to a playlist`}
                      aria-label={`Add ${track.title} to a playlist`}
                      onClick={() =>
                        showDialog({ kind: "add-to-playlist", trackPaths: [track.path], label: track.title, suggestedName: `${summary.album} picks` })
                      }
                    >
                      ≣
                    </button>
                  </li>
                );
              })}
            </ol>
          </div>
        ))}
      </section>
      <AlbumEditors />
      {bpmTrack && (
        <BpmEditor
          track={index.tracks.find((t) => t.path === bpmTrack.path) ?? bpmTrack}
          mode={editMode}
          playing={current?.path === bpmTrack.path}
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
