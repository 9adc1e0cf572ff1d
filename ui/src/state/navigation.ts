// Navigation without a router: which view shows, and what it shows.

export type View = "dashboard" | "tracks" | "albums" | "album" | "artists" | "artist" | "settings" | "about";
export type ArtistMode = "all" | "album";

export interface SelectedPlaylist {
  kind: "manual" | "smart";
  id: string;
}

export interface Navigation {
  view: View;
  selectedAlbum: string | null;
  albumReturnView: View;
  artistPage: string | null;
  artistPageMode: ArtistMode;
  artistReturnView: View;
  tracksArtist: string | null;
  tracksArtistMode: ArtistMode;
  selectedPlaylist: SelectedPlaylist | null;
  featuredSeed: number;
}

export const INITIAL_NAVIGATION: Navigation = {
  view: "dashboard",
  selectedAlbum: null,
  albumReturnView: "albums",
  artistPage: null,
  artistPageMode: "all",
  artistReturnView: "artists",
  tracksArtist: null,
  tracksArtistMode: "all",
  selectedPlaylist: null,
  featuredSeed: 0,
};

export type NavigationAction =
  | { type: "show"; view: View }
  | { type: "selectPlaylist"; playlist: SelectedPlaylist }
  | { type: "clearPlaylist" }
  | { type: "openAlbum"; key: string }
  | { type: "closeAlbum" }
  | { type: "openArtist"; name: string; mode: ArtistMode }
  | { type: "closeArtist" }
  | { type: "artistTracks"; name: string; mode: ArtistMode }
  | { type: "reshuffleFeatured" };

export function navigate(state: Navigation, action: NavigationAction): Navigation {
  switch (action.type) {
    case "show":
      if (action.view === "tracks")
        return { ...state, view: "tracks", selectedAlbum: null, tracksArtist: null, selectedPlaylist: null };
      return { ...state, view: action.view };
    case "selectPlaylist":
      return { ...state, view: "tracks", selectedPlaylist: action.playlist, selectedAlbum: null, tracksArtist: null };
    case "clearPlaylist":
      return state.selectedPlaylist ? { ...state, selectedPlaylist: null } : state;
    case "openAlbum":
      return {
        ...state,
        // The album page following its album to a new key keeps its Back target.
        albumReturnView: state.view === "album" ? state.albumReturnView : state.view,
        selectedAlbum: action.key,
        tracksArtist: null,
        selectedPlaylist: null,
        view: "album",
      };
    case "closeAlbum":
      return { ...state, selectedAlbum: null, view: state.albumReturnView };
    case "openArtist":
      return {
        ...state,
        artistReturnView: state.view,
        artistPage: action.name,
        artistPageMode: action.mode,
        selectedAlbum: null,
        selectedPlaylist: null,
        view: "artist",
      };
    case "closeArtist":
      return { ...state, view: state.artistReturnView };
    case "artistTracks":
      return {
        ...state,
        tracksArtist: action.name,
        tracksArtistMode: action.mode,
        selectedAlbum: null,
        selectedPlaylist: null,
        view: "tracks",
      };
    case "reshuffleFeatured":
      return { ...state, featuredSeed: state.featuredSeed + 1 };
  }
}
