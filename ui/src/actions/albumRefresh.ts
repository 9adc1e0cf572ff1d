// The album page's MusicBrainz refresh. The key under refresh outlives the
// page, so leaving and reopening it still shows the refresh running.
import { rekey_album } from "../library";
import type { BootstrapPayload } from "../library/types";
import { refreshAlbumMetadataFromMusicbrainz } from "../native/commands";
import { error_text } from "../state/startup";
import { Store } from "../state/store";
import type { ActionHost } from "./host";

export interface RefreshAnswer {
  status?: string;
  bootstrap?: BootstrapPayload;
  release_title?: string | null;
  release_artist?: string | null;
  updated_track_count?: number;
  message?: string | null;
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

// The key of the album under refresh, or null.
class RefreshingAlbum extends Store<string | null> {
  constructor() {
    super(null);
  }

  readonly mark = (key: string | null): void => this.set(key);
}

export class AlbumRefresh {
  readonly refreshing = new RefreshingAlbum();

  constructor(private readonly host: Pick<ActionHost, "replacePayload" | "setStatus" | "setBusyLabel" | "followAlbum">) {}

  async refresh_album_from_musicbrainz(album: string, artist: string, key: string): Promise<void> {
    const busy = "Refreshing MusicBrainz metadata…";
    this.refreshing.mark(key);
    this.host.setBusyLabel(busy);
    this.host.setStatus(`Refreshing metadata for ${album}`);
    try {
      const answer = await refreshAlbumMetadataFromMusicbrainz<RefreshAnswer>(album, artist);
      if (answer.bootstrap) this.host.replacePayload(answer.bootstrap);
      if (answer.status === "matched") {
        this.host.followAlbum(rekey_album(key, answer.release_title || album, answer.release_artist || artist));
      }
      this.host.setStatus(refresh_status(answer));
    } catch (reason) {
      this.host.setStatus(error_text(reason));
    } finally {
      this.refreshing.mark(null);
      this.host.setBusyLabel(null);
    }
  }
}
