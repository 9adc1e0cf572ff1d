// The play and queue actions of an album, shared by every album card.
import { useMemo } from "react";
import { album_tracks, type AlbumSummary } from "../../library";
import { usePlayback } from "../../playback/usePlayback";
import { useDialogStore } from "../../state/dialogs";
import { useLibraryIndex } from "./libraryIndex";

export function useAlbumActions() {
  const { openDialog } = useDialogStore();
  const { player } = usePlayback();
  const { tracks } = useLibraryIndex();
  return useMemo(() => {
    const of = (album: AlbumSummary) => album_tracks(tracks, album.key);
    return {
      tracksOf: of,
      play: (album: AlbumSummary) => void player.playAlbum(of(album), album.album),
      playNext: (album: AlbumSummary) => void player.addList(of(album), { kind: "album", name: album.album, next: true }),
      queue: (album: AlbumSummary) => void player.addList(of(album), { kind: "album", name: album.album, next: false }),
      addToPlaylist: (album: AlbumSummary) =>
        openDialog({
          kind: "add-to-playlist",
          trackPaths: of(album).map((t) => t.path),
          label: album.album,
          suggestedName: album.album,
        }),
    };
  }, [openDialog, player, tracks]);
}
