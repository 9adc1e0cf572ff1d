// Navigation without a router: which view shows, and what it shows.
import { useEffect } from "react";
import { useMixes } from "./mixes";
import { useCore } from "./payload";
import { concern, Store } from "./store";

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
  // Counts the views opened; each opening starts the content at its top.
  visit: number;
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
  visit: 0,
};

export type NavigationAction =
  | { type: "show"; view: View }
  | { type: "selectPlaylist"; playlist: SelectedPlaylist }
  | { type: "clearPlaylist" }
  | { type: "openAlbum"; key: string }
  | { type: "followAlbum"; key: string }
  | { type: "closeAlbum" }
  | { type: "openArtist"; name: string; mode: ArtistMode }
  | { type: "closeArtist" }
  | { type: "artistTracks"; name: string; mode: ArtistMode }
  | { type: "reshuffleFeatured" };

// Actions that change what the open view shows without opening another one.
const IN_PLACE = new Set<NavigationAction["type"]>(["clearPlaylist", "followAlbum", "reshuffleFeatured"]);

export function navigate(state: Navigation, action: NavigationAction): Navigation {
  const next = route(state, action);
  return IN_PLACE.has(action.type) || next === state ? next : { ...next, visit: state.visit + 1 };
}

function route(state: Navigation, action: NavigationAction): Navigation {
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
    case "followAlbum":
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

export class NavigationStore extends Store<Navigation> {
  constructor() {
    super(INITIAL_NAVIGATION);
  }

  private readonly go = (action: NavigationAction) => this.set((s) => navigate(s, action));

  // "tracks" also clears album, tracks-view artist and playlist.
  readonly showView = (view: View): void => this.go({ type: "show", view });
  readonly selectPlaylist = (playlist: SelectedPlaylist): void => this.go({ type: "selectPlaylist", playlist });
  readonly clearPlaylist = (): void => this.go({ type: "clearPlaylist" });
  readonly openAlbum = (key: string): void => this.go({ type: "openAlbum", key });
  // The album page moving to its album's new key after an edit stays where it is.
  readonly followAlbum = (key: string): void => this.go({ type: "followAlbum", key });
  readonly closeAlbum = (): void => this.go({ type: "closeAlbum" });
  readonly openArtist = (name: string, mode: ArtistMode = "all"): void => this.go({ type: "openArtist", name, mode });
  readonly closeArtist = (): void => this.go({ type: "closeArtist" });
  readonly showArtistTracks = (name: string, mode: ArtistMode = "all"): void => this.go({ type: "artistTracks", name, mode });
  readonly reshuffleFeatured = (): void => this.go({ type: "reshuffleFeatured" });
}

const navigation = concern<NavigationStore>("navigation");
export const NavigationProvider = navigation.Provider;
export const useNavigationStore = navigation.useStore;
export const useNavigation = navigation.use;

// A selected playlist that disappears (or a smart mix no longer built) is cleared.
export function VanishedPlaylist(): null {
  const store = useNavigationStore();
  const selected = useNavigation((n) => n.selectedPlaylist);
  const loaded = useCore((s) => s.payload !== null);
  const playlists = useCore((s) => s.payload?.playlists);
  const smartMixes = useMixes((m) => m.smartMixes);
  useEffect(() => {
    if (!selected || !loaded) return;
    const exists =
      selected.kind === "manual"
        ? (playlists ?? []).some((p) => p.id === selected.id)
        : smartMixes.some((m) => m.id === selected.id);
    if (!exists) store.clearPlaylist();
  }, [playlists, smartMixes, selected, loaded, store]);
  return null;
}
