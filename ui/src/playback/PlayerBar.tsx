// The footer of the full layout: what plays, seeking, transport, Up Next,
// mini player, volume and the output device menu.
import { useEffect, useMemo, useRef } from "react";
import { device_menu_entries } from "./devices";
import {
  DeviceIcon, HeartIcon, MiniIcon, NextIcon, PauseIcon, PlayIcon, PreviousIcon, QueueIcon, RepeatIcon, ShuffleIcon,
  StopIcon, VolumeIcon,
} from "./icons";
import { CoverTile } from "../artwork/tiles";
import { initialOf, ProgressRow } from "./parts";
import type { PlaybackTrack } from "./controller";
import type { Playback } from "./usePlayback";

export interface PlayerBarProps {
  playback: Playback;
  // Opens the album page of a track (its album key is the root component's business).
  onOpenAlbum?(track: PlaybackTrack): void;
  isFavorite?(track: PlaybackTrack): boolean;
  favoritePending?(track: PlaybackTrack): boolean;
  onToggleFavorite?(track: PlaybackTrack): void;
}

const REPEAT_TITLES = { off: "Repeat off", all: "Repeat all", one: "Repeat one" } as const;

export function PlayerBar({ playback, onOpenAlbum, isFavorite, favoritePending, onToggleFavorite }: PlayerBarProps) {
  const { player, state, view, mini } = playback;
  const track = view.currentTrack;
  const hasCurrent = track !== null;
  const title = track?.title || (track ? "Unknown title" : "Nothing playing");
  const line = track
    ? `${track.artist || "Unknown artist"} — ${track.album || "Unknown album"}`
    : "Pick a track from your library";
  const menu = useMemo(() => device_menu_entries(state.devices, state.selectedDevice), [state.devices, state.selectedDevice]);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!state.deviceMenuOpen) return;
    const press = (e: PointerEvent) => {
      if (menuRef.current && !menuRef.current.contains(e.target as Node)) player.setDeviceMenuOpen(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") player.setDeviceMenuOpen(false);
    };
    document.addEventListener("pointerdown", press);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("pointerdown", press);
      document.removeEventListener("keydown", key);
    };
  }, [state.deviceMenuOpen, player]);

  const nowPlaying = (
    <>
      <CoverTile trackPath={track?.path} fallback={initialOf(track?.title)} size="medium" />
      <span className="player-bar-text">
        <span className="player-bar-title">{title}</span>
        <span className="player-bar-line">{line}</span>
      </span>
    </>
  );
  const canOpenAlbum = state.currentPath !== null && !!track?.album && !!onOpenAlbum;
  const favorite = track ? (isFavorite?.(track) ?? false) : false;
  const upcoming = view.upcomingCount;
  const upNextEmpty = view.upNext.length === 0;

  return (
    <footer className="player-bar" aria-label="Player">
      <div className="player-bar-now">
        {canOpenAlbum ? (
          <button type="button" className="player-bar-album" title={`Open album · ${track!.album}`}
            onClick={() => onOpenAlbum!(track!)}>{nowPlaying}</button>
        ) : (
          <div className="player-bar-album">{nowPlaying}</div>
        )}
        <button
          type="button"
          className={`player-icon-button player-bar-favorite${favorite ? " is-active" : ""}`}
          title={track ? (favorite ? `Remove ${title} from favourites` : `Mark ${title} as favourite`) : "Nothing playing"}
          aria-label={track ? (favorite ? `Remove ${title} from favourites` : `Mark ${title} as favourite`) : "Nothing playing"}
          aria-pressed={favorite}
          disabled={!track || !onToggleFavorite || (favoritePending?.(track) ?? false)}
          onClick={() => track && onToggleFavorite?.(track)}
        >
          <HeartIcon filled={favorite} />
        </button>
      </div>

      <div className="player-bar-center">
        <div className="player-bar-controls">
          <button type="button" className={`player-icon-button${state.shuffle ? " is-active" : ""}`}
            title={state.shuffle ? "Turn shuffle off" : "Turn shuffle on"}
            aria-label={state.shuffle ? "Turn shuffle off" : "Turn shuffle on"} aria-pressed={state.shuffle}
            disabled={view.queueTracks.length === 0} onClick={() => void player.toggleShuffle()}><ShuffleIcon /></button>
          <button type="button" className="player-icon-button" title="Previous" aria-label="Previous"
            disabled={!hasCurrent} onClick={() => void player.previous()}><PreviousIcon /></button>
          <button type="button" className="player-icon-button player-play-button" title={state.playing ? "Pause" : "Play"}
            aria-label={state.playing ? "Pause" : "Play"} onClick={() => void player.togglePlay()}>
            {state.playing ? <PauseIcon /> : <PlayIcon />}
          </button>
          <button type="button" className="player-icon-button" title="Next" aria-label="Next"
            disabled={!hasCurrent} onClick={() => void player.next()}><NextIcon /></button>
          <button type="button" className="player-icon-button" title="Stop" aria-label="Stop"
            disabled={!hasCurrent} onClick={() => void player.stop()}><StopIcon /></button>
          <button type="button" className={`player-icon-button${state.repeatMode !== "off" ? " is-active" : ""}`}
            title={REPEAT_TITLES[state.repeatMode]} aria-label={REPEAT_TITLES[state.repeatMode]}
            onClick={() => void player.cycleRepeat()}><RepeatIcon one={state.repeatMode === "one"} /></button>
        </div>
        <ProgressRow playback={playback} className="player-bar-progress" />
      </div>

      <div className="player-bar-extras">
        <button type="button" className="player-icon-button" title="Open mini player" aria-label="Open mini player"
          onClick={() => void mini.enter()}><MiniIcon /></button>
        <button
          type="button"
          className={`player-icon-button player-bar-queue${playback.drawerOpen ? " is-active" : ""}`}
          title={upNextEmpty ? "Queue is empty" : `Up Next · ${upcoming} upcoming`}
          aria-label={upNextEmpty ? "Queue is empty" : `Up Next · ${upcoming} upcoming`}
          aria-expanded={playback.drawerOpen}
          data-queue-toggle=""
          onClick={() => playback.setDrawerOpen(!playback.drawerOpen)}
        >
          <QueueIcon />
          {upNextEmpty ? null : <span className="player-badge">{upcoming}</span>}
        </button>
      </div>

      <div className="player-bar-output">
        <button type="button" className="player-icon-button" title={state.muted ? "Unmute" : "Mute"}
          aria-label={state.muted ? "Unmute" : "Mute"} onClick={() => void player.toggleMute()}>
          <VolumeIcon muted={state.muted} volume={state.volume} />
        </button>
        <input className="volume-slider" type="range" min={0} max={100} step={1} aria-label="Volume"
          value={state.volume} onChange={(e) => void player.changeVolume(Number(e.currentTarget.value))}
          style={{ background: `linear-gradient(to right, var(--accent) ${state.volume}%, var(--border) ${state.volume}%)` }} />
        <span className="volume-value">{Math.round(state.volume)}%</span>
        <div className="device-menu-anchor" ref={menuRef}>
          <button type="button" className={`player-icon-button${state.deviceMenuOpen ? " is-active" : ""}`}
            title={`Output device · ${menu.active.description}`} aria-label={`Output device · ${menu.active.description}`}
            aria-haspopup="menu" aria-expanded={state.deviceMenuOpen}
            onClick={() => player.setDeviceMenuOpen(!state.deviceMenuOpen)}><DeviceIcon /></button>
          {state.deviceMenuOpen ? (
            <div className="device-menu" role="menu" title="Output device" aria-label="Output devices">
              <div className="device-menu-title">Output device</div>
              {menu.entries.map((device) => {
                const active = device.name === menu.active.name;
                return (
                  <button key={device.name} type="button" role="menuitemradio" aria-checked={active}
                    className={`device-menu-item${active ? " is-active" : ""}`}
                    onClick={() => void player.chooseDevice(device.name)}>
                    <span>{device.description}</span>
                    {active ? <span className="device-menu-check">✓</span> : null}
                  </button>
                );
              })}
            </div>
          ) : null}
        </div>
      </div>
    </footer>
  );
}
