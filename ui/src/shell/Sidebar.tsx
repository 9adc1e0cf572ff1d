import appMark from "../assets/tamber-platform-icon-1024.png";
import { useDialogStore } from "../state/dialogs";
import { useMixes } from "../state/mixes";
import { useNavigation, useNavigationStore, type View } from "../state/navigation";
import { useCore } from "../state/payload";
import { AboutIcon, AlbumsIcon, ArtistsIcon, DashboardIcon, MixIcon, SettingsIcon, TracksIcon } from "./icons";
import { useEffect, useRef, type ReactNode } from "react";

// The scrolling part of the sidebar has no scroll bar: its edges fade where
// more entries lie beyond them ("has-more-above", "has-more-below").
function useScrollEdges() {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const mark = () => {
      el.classList.toggle("has-more-above", el.scrollTop > 1);
      el.classList.toggle("has-more-below", el.scrollTop + el.clientHeight < el.scrollHeight - 1);
    };
    mark();
    el.addEventListener("scroll", mark, { passive: true });
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(mark);
    resized?.observe(el);
    for (const child of el.children) resized?.observe(child);
    return () => {
      el.removeEventListener("scroll", mark);
      resized?.disconnect();
    };
  }, []);
  return ref;
}


const count = (n: number | undefined) => (typeof n === "number" ? n.toLocaleString() : "0");

function NavButton(props: {
  label: string;
  icon: ReactNode;
  active: boolean;
  onClick(): void;
  count?: string;
  title?: string;
}) {
  return (
    <button
      type="button"
      className={`nav-item${props.active ? " active is-active" : ""}`}
      aria-current={props.active ? "page" : undefined}
      onClick={props.onClick}
      title={props.title}
    >
      <span className="nav-icon" aria-hidden="true">
        {props.icon}
      </span>
      <span className="nav-label">{props.label}</span>
      {props.count !== undefined && <span className="nav-count">{props.count}</span>}
    </button>
  );
}

const NO_PLAYLISTS: never[] = [];

export function Sidebar() {
  const navigate = useNavigationStore();
  const { openDialog } = useDialogStore();
  const nav = useNavigation((n) => n);
  const smartMixes = useMixes((m) => m.smartMixes);
  const library = useCore((s) => s.payload?.library);
  const playlists = useCore((s) => s.payload?.playlists) ?? NO_PLAYLISTS;
  const view = nav.view;
  const selected = nav.selectedPlaylist;
  const browsing = (v: View) => view === v && !(v === "tracks" && selected);
  const scroller = useScrollEdges();

  return (
    <aside className="sidebar" aria-label="Sidebar">
      <div className="brand">
        <img className="brand-mark" src={appMark} alt="" />
        <div className="brand-text">
          <strong className="brand-title">Tamber</strong>
          <span className="brand-line">Local-first player</span>
        </div>
      </div>

      <div ref={scroller} className="sidebar-scroll">
        <nav className="nav nav-section" aria-label="Browse">
          <p className="nav-heading">Browse</p>
          <NavButton label="Dashboard" icon={<DashboardIcon />} active={browsing("dashboard")} onClick={() => navigate.showView("dashboard")} />
          <NavButton
            label="Tracks"
            icon={<TracksIcon />}
            count={count(library?.track_count)}
            active={browsing("tracks")}
            onClick={() => navigate.showView("tracks")}
          />
          <NavButton
            label="Albums"
            icon={<AlbumsIcon />}
            count={count(library?.album_count)}
            active={view === "albums" || view === "album"}
            onClick={() => navigate.showView("albums")}
          />
          <NavButton
            label="Artists"
            icon={<ArtistsIcon />}
            count={count(library?.artist_count)}
            active={view === "artists" || view === "artist"}
            onClick={() => navigate.showView("artists")}
          />
        </nav>

        <nav className="nav nav-section" aria-label="Playlists">
          <p className="nav-heading">Playlists</p>
          <button
            type="button"
            className="nav-item nav-create"
            onClick={() => openDialog({ kind: "add-to-playlist", trackPaths: [] })}
          >
            + New playlist
          </button>
          <p className="nav-subheading">Saved</p>
          {playlists.length === 0 ? (
            <p className="nav-empty">No saved playlists yet</p>
          ) : (
            playlists.map((playlist) => (
              <NavButton
                key={playlist.id}
                label={playlist.name}
                title={playlist.name}
                icon={playlist.rule ? "↻" : "≣"}
                count={count(playlist.track_paths.length)}
                active={view === "tracks" && selected?.kind === "manual" && selected.id === playlist.id}
                onClick={() => navigate.selectPlaylist({ kind: "manual", id: playlist.id })}
              />
            ))
          )}
          {smartMixes.length > 0 && (
            <>
              <p className="nav-subheading">Smart</p>
              {smartMixes.map((mix) => (
                <NavButton
                  key={mix.id}
                  label={mix.name}
                  title={mix.name}
                  icon={<MixIcon />}
                  count={count(mix.tracks.length)}
                  active={view === "tracks" && selected?.kind === "smart" && selected.id === mix.id}
                  onClick={() => navigate.selectPlaylist({ kind: "smart", id: mix.id })}
                />
              ))}
            </>
          )}
        </nav>
      </div>

      <nav className="nav nav-section nav-app" aria-label="App">
        <p className="nav-heading">App</p>
        <NavButton label="Settings" icon={<SettingsIcon />} active={view === "settings"} onClick={() => navigate.showView("settings")} />
        <NavButton label="About" icon={<AboutIcon />} active={view === "about"} onClick={() => navigate.showView("about")} />
      </nav>
    </aside>
  );
}
