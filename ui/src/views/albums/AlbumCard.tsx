// An album's card: its cover, title, artist, meta line and badges, with its
// play and queue actions. Shared by the dashboard, the albums grid and the
// artist page.
import type { ReactNode } from "react";
import { AlbumBadges, CoverTile } from "../../artwork/tiles";
import type { AlbumSummary } from "../../library";
import { cover_letter } from "./model";

export interface AlbumCardProps {
  album: AlbumSummary;
  meta: ReactNode;
  onOpen(): void;
  onPlay?(): void;
  onPlayNext(): void;
  onQueue(): void;
  onAddToPlaylist?(): void;
  // A virtual grid draws only cards near the viewport: their covers need no
  // visibility watch of their own.
  lazy?: boolean;
}

export function AlbumCard({ album, meta, onOpen, onPlay, onPlayNext, onQueue, onAddToPlaylist, lazy = true }: AlbumCardProps) {
  return (
    <article className="card album-card">
      <button type="button" className="card-open" onClick={onOpen} title={album.album}>
        <CoverTile
          trackPath={album.samplePath}
          fallback={cover_letter(album.album)}
          size="card"
          offline={album.offlineAvailability}
          imageMode="deferred"
          lazy={lazy}
        />
        <span className="card-title">{album.album}</span>
        <span className="card-subtitle">{album.artist || "Various artists"}</span>
        <span className="card-meta">{meta}</span>
        <AlbumBadges badges={album.badges} variant="card" />
      </button>
      <div className="card-actions">
        {onPlay && (
          <button type="button" className="card-play" title={`Play ${album.album}`} aria-label={`Play ${album.album}`} onClick={onPlay}>
            ▶
          </button>
        )}
        <button type="button" className="row-icon-button" title={`Play ${album.album} next`} aria-label={`Play ${album.album} next`} onClick={onPlayNext}>
          ≫
        </button>
        <button type="button" className="row-icon-button" title={`Add ${album.album} to queue`} aria-label={`Add ${album.album} to queue`} onClick={onQueue}>
          +
        </button>
        {onAddToPlaylist && (
          <button
            type="button"
            className="row-icon-button"
            title={`Add ${album.album} to a playlist`}
            aria-label={`Add ${album.album} to a playlist`}
            onClick={onAddToPlaylist}
          >
            ≣
          </button>
        )}
      </div>
    </article>
  );
}
