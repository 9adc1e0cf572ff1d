import { useMemo, useState } from "react";
import { useNavigationStore } from "../../state/navigation";
import { AlbumCard } from "./AlbumCard";
import { useLibraryIndex } from "./libraryIndex";
import { VirtualGrid } from "./VirtualGrid";
import { ALBUM_SORTS, sort_albums } from "./model";
import { useAlbumActions } from "./useAlbumActions";

// The album sort lives for the window's life, as the other view states do.
let albumSort = "album";

export function AlbumsView() {
  const navigate = useNavigationStore();
  const { albums } = useLibraryIndex();
  const actions = useAlbumActions();
  const [sort, setSort] = useState(albumSort);
  const sorted = useMemo(() => sort_albums(albums, sort), [albums, sort]);
  return (
    <section className="view albums-view">
      <header className="view-header">
        <div>
          <p className="eyebrow">Library</p>
          <h1 className="view-title">Albums</h1>
        </div>
        <label className="toolbar-field">
          <span className="field-label">Sort</span>
          <select
            value={sort}
            onChange={(e) => {
              albumSort = e.target.value;
              setSort(e.target.value);
            }}
          >
            {ALBUM_SORTS.map(([key, label]) => (
              <option key={key} value={key}>
                {label}
              </option>
            ))}
          </select>
        </label>
      </header>
      {sorted.length === 0 ? (
        <div className="empty">
          <span className="empty-icon" aria-hidden="true">
            ◉
          </span>
          <p>No albums</p>
        </div>
      ) : (
        <VirtualGrid
          items={sorted}
          itemKey={(album) => album.key}
          renderItem={(album) => (
            <AlbumCard
              album={album}
              meta={`${album.count} tracks`}
              onOpen={() => navigate.openAlbum(album.key)}
              onPlayNext={() => actions.playNext(album)}
              onQueue={() => actions.queue(album)}
              onAddToPlaylist={() => actions.addToPlaylist(album)}
              lazy={false}
            />
          )}
          minColumnWidth={180}
          gap={18}
          estimateRowHeight={(w) => w + 150}
          label="Albums"
        />
      )}
    </section>
  );
}
