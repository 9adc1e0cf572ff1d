// Saved playlists: creating, filling, renaming, deleting and reordering them.
import type { BootstrapPayload, FilteredLibraryRule, SavedPlaylist } from "../library/types";
import * as cmd from "../native/commands";
import { error_text } from "../state/startup";
import { under_busy_label, type ActionHost, type EditHost } from "./host";

// The playlist just made: that name with the latest change, ties to the greater id.
export function newest_playlist_named(playlists: readonly SavedPlaylist[], name: string): SavedPlaylist | null {
  let best: SavedPlaylist | null = null;
  for (const p of playlists) {
    if (p.name !== name) continue;
    if (!best || p.updated_at > best.updated_at || (p.updated_at === best.updated_at && compare_ids(p.id, best.id) > 0)) best = p;
  }
  return best;
}

function compare_ids(a: string, b: string): number {
  const x = Number(a);
  const y = Number(b);
  if (Number.isFinite(x) && Number.isFinite(y)) return x - y;
  return a < b ? -1 : a > b ? 1 : 0;
}

export class PlaylistActions {
  constructor(private readonly host: EditHost & Pick<ActionHost, "showPlaylist">) {}

  save_new_playlist(name: string, paths: readonly string[], rule: FilteredLibraryRule | null): Promise<boolean> {
    return under_busy_label(this.host, "Saving playlist…", async () => {
      const answer = await cmd.createPlaylist<BootstrapPayload>(name, [...paths], rule as Record<string, unknown> | null);
      this.host.replacePayload(answer);
      const created = newest_playlist_named(answer.playlists, name);
      if (created) this.host.showPlaylist(created.id);
      this.host.setStatus(`${rule ? "Saved auto playlist" : "Saved playlist"} · ${name}`);
    });
  }

  async append_to_playlist(playlist: SavedPlaylist, paths: readonly string[]): Promise<boolean> {
    if (paths.length === 0) return false;
    return under_busy_label(this.host, "Updating playlist…", async () => {
      this.host.replacePayload(await cmd.appendTracksToPlaylist<BootstrapPayload>(playlist.id, [...paths]));
      this.host.showPlaylist(playlist.id);
      this.host.setStatus(`Added to playlist · ${playlist.name}`);
    });
  }

  // Asks through the page's own prompt; a blank or unchanged answer does nothing.
  async rename_playlist(playlist: SavedPlaylist, ask: (message: string, value: string) => string | null): Promise<void> {
    const answer = ask("Playlist name", playlist.name)?.trim();
    if (!answer || answer === playlist.name) return;
    await this.run(() => cmd.renamePlaylist<BootstrapPayload>(playlist.id, answer), `Renamed playlist · ${answer}`);
  }

  async delete_playlist(playlist: SavedPlaylist, confirm: (message: string) => boolean, cleared: () => void): Promise<void> {
    if (!confirm(`Delete "${playlist.name}"?`)) return;
    await this.run(() => cmd.deletePlaylist<BootstrapPayload>(playlist.id), `Deleted playlist · ${playlist.name}`, cleared);
  }

  move_playlist_entry(playlist: SavedPlaylist, from: number, to: number): Promise<void> {
    return this.run(() => cmd.movePlaylistTrack<BootstrapPayload>(playlist.id, from, to), "Playlist reordered");
  }

  remove_playlist_entry(playlist: SavedPlaylist, index: number): Promise<void> {
    return this.run(() => cmd.removePlaylistTrack<BootstrapPayload>(playlist.id, index), "Removed from playlist");
  }

  // An edit whose answer replaces the payload and reports `done`; `then` runs between the two.
  private async run(edit: () => Promise<BootstrapPayload>, done: string, then?: () => void): Promise<void> {
    try {
      this.host.replacePayload(await edit());
      then?.();
      this.host.setStatus(done);
    } catch (reason) {
      this.host.setStatus(error_text(reason));
    }
  }
}
