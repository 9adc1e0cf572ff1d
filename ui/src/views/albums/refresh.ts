// The album page's MusicBrainz refresh. The key under refresh outlives the
// page, so leaving and reopening it still shows the refresh running.
import { useSyncExternalStore } from "react";
import { rekey_album } from "../../library";
import type { BootstrapPayload } from "../../library/types";
import { refreshAlbumMetadataFromMusicbrainz } from "../../native/commands";
import { error_text } from "../../state/startup";

export interface RefreshAnswer {
  status?: string;
  bootstrap?: BootstrapPayload;
  release_title?: string | null;
  release_artist?: string | null;
  updated_track_count?: number;
  message?: string | null;
}

export interface RefreshHost {
  replacePayload(payload: BootstrapPayload): void;
  setStatus(message: string): void;
  setBusyLabel(label: string | null): void;
  followAlbum(key: string): void;
}

let refreshing: string | null = null;
const listeners = new Set<() => void>();
function set_refreshing(key: string | null) {
  refreshing = key;
  for (const listener of [...listeners]) listener();
}

export function useRefreshingAlbum(): string | null {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => refreshing,
  );
}

export function refresh_status(answer: RefreshAnswer): string {
  switch (answer.status) {
    case "matched": {
      const n = answer.updated_track_count ?? 0;
      return `Metadata updated from MusicBrainz · ${n} track${n === 1 ? "" : "s"} refined`;
    }
    case "ambiguous":
      return "Multiple MusicBrainz releases looked plausible · imported tags left untouched";
    case "no_match":
      return "No confident MusicBrainz match found";
    default:
      return answer.message ?? "";
  }
}

export async function refresh_album_from_musicbrainz(host: RefreshHost, album: string, artist: string, key: string): Promise<void> {
  const busy = "Refreshing MusicBrainz metadata…";
  set_refreshing(key);
  host.setBusyLabel(busy);
  host.setStatus(`Refreshing metadata for ${album}`);
  try {
    const answer = await refreshAlbumMetadataFromMusicbrainz<RefreshAnswer>(album, artist);
    if (answer.bootstrap) host.replacePayload(answer.bootstrap);
    if (answer.status === "matched") {
      host.followAlbum(rekey_album(key, answer.release_title || album, answer.release_artist || artist));
    }
    host.setStatus(refresh_status(answer));
  } catch (reason) {
    host.setStatus(error_text(reason));
  } finally {
    set_refreshing(null);
    host.setBusyLabel(null);
  }
}
