// An album's genres and source tags, shown before the command answers and put
// back when it fails.
import { album_key } from "../library/albums";
import { project_genre_edit, project_source_tag_edit } from "../library/edits";
import { split_source_tags } from "../library/text";
import type { BootstrapPayload, Track } from "../library/types";
import * as cmd from "../native/commands";
import { error_text } from "../state/startup";
import type { ActionHost } from "./host";
import { edit_mode } from "./trackEdits";

function with_tracks(payload: BootstrapPayload, tracks: Track[]): BootstrapPayload {
  return { ...payload, library: { ...payload.library, tracks } };
}

export class AlbumEdits {
  constructor(private readonly host: Pick<ActionHost, "payload" | "replacePayload" | "setStatus" | "followAlbum">) {}

  async save_album_genre(album: string, albumArtist: string, paths: readonly string[], genre: string | null): Promise<void> {
    const payload = this.host.payload();
    if (!payload) return;
    const mode = edit_mode(this.host);
    const value = genre?.trim() || null;
    const files = mode === "write_to_files";
    this.host.replacePayload(with_tracks(payload, project_genre_edit(payload.library.tracks, paths, value)));
    this.host.setStatus(
      `${value === null ? (files ? "Cleared genres" : "Cleared Tamber genres") : files ? "Applied genres" : "Saved Tamber genres"} · ${album}`,
    );
    try {
      this.host.replacePayload(await cmd.saveAlbumGenre<BootstrapPayload>(album, albumArtist, [...paths], value, mode));
    } catch (reason) {
      this.host.replacePayload(payload);
      this.host.setStatus(error_text(reason));
    }
  }

  async save_album_source_tags(
    album: string,
    albumArtist: string,
    paths: readonly string[],
    tags: readonly string[],
    selectedAlbum: string | null,
  ): Promise<void> {
    const payload = this.host.payload();
    if (!payload) return;
    const mode = edit_mode(this.host);
    const files = mode === "write_to_files";
    const keys = split_source_tags(tags);
    const projected = project_source_tag_edit(payload.library.tracks, paths, keys);
    this.host.replacePayload(with_tracks(payload, projected));
    const follow = (tracks: readonly Track[]) => {
      const first = tracks.find((t) => t.path === paths[0]);
      if (first) this.host.followAlbum(album_key(first));
    };
    follow(projected);
    this.host.setStatus(
      `${keys.length === 0 ? (files ? "Cleared source tags" : "Cleared Tamber source tags") : files ? "Applied source tags" : "Saved Tamber source tags"} · ${album}`,
    );
    try {
      const answer = await cmd.saveAlbumSourceTags<BootstrapPayload>(album, albumArtist, [...paths], keys, mode);
      this.host.replacePayload(answer);
      follow(answer.library.tracks);
    } catch (reason) {
      this.host.replacePayload(payload);
      this.host.followAlbum(selectedAlbum);
      this.host.setStatus(error_text(reason));
    }
  }
}
