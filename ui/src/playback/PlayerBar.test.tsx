import { act, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { cleanup } from "@testing-library/react";
import type { BootstrapPayload, Track } from "../library/types";
import { PLAYBACK_COMMANDS } from "./testing";
import { installMemoryTransport } from "../native/memoryTransport";
import { PlayerBar } from "./PlayerBar";
import { QueueDrawer } from "./QueueDrawer";
import { usePlaybackStore, type Playback, type PlaybackSink } from "./usePlayback";

afterEach(cleanup);

const track = (n: string): Track => ({ id: n, path: `/m/${n}.flac`, title: n.toUpperCase(), artist: "Artist",
  album: "Album", duration_seconds: 200 });
const LIB = [track("a"), track("b"), track("c")];

function payload(session: Record<string, unknown>): BootstrapPayload {
  return {
    settings: { library_source: "local_folders" },
    library: { tracks: LIB, track_count: 3, album_count: 1, artist_count: 1 },
    playlists: [],
    playback_session: session,
    library_change: null,
  } as unknown as BootstrapPayload;
}

let latest: Playback | null = null;
const NO_DOWNLOADS: never[] = [];
function Harness({ session }: { session: Record<string, unknown> }) {
  const [status, setStatus] = useState("");
  const [p, setPayload] = useState(payload(session));
  const sink = useRef<PlaybackSink | null>(null);
  const playback = usePlaybackStore({
    payload: p, offlineMode: false, offlineDownloads: NO_DOWNLOADS, offlineProgress: null, lastLibraryVersion: null,
    setLastLibraryVersion: () => {}, setStatus, editPayload: setPayload, applyStartupPayload: () => {},
    setOfflineDownloads: () => {}, mpvSinkRef: sink, miniMode: false, setMiniMode: () => {}, pinned: false,
    setPinned: () => {},
  });
  latest = playback;
  return (
    <>
      <PlayerBar playback={playback} />
      <QueueDrawer playback={playback} />
      <output data-testid="status">{status}</output>
    </>
  );
}

function shell() {
  const s = installMemoryTransport();
  for (const name of PLAYBACK_COMMANDS) s.answer(name, null);
  s.answer("get_cover_art", null);
  s.answer("get_playback_state", { path: null, paused: true, idle: true, position_seconds: 0, duration_seconds: 0,
    playlist_position: null, volume: 80, muted: false, audio_device: "pulse/b",
    audio_devices: [{ name: "auto", description: "System default" }, { name: "pulse/a", description: "Speakers" },
      { name: "pulse/b", description: "speakers" }] });
  return s;
}

describe("player bar", () => {
  it("shows a restored queue holding only the current track with 0 upcoming, and its drawer", async () => {
    shell();
    render(<Harness session={{ queue_paths: [LIB[1].path], current_index: 0, position_seconds: 30 }} />);
    await act(async () => {});
    const queue = screen.getByTitle("Up Next · 0 upcoming");
    expect(queue.textContent).toBe("0");
    expect(document.querySelector(".player-bar-title")?.textContent).toBe("B");
    expect(screen.getByText("Artist — Album")).toBeTruthy();
    fireEvent.click(queue);
    expect(screen.getByText("1 track in line · 0 still to go")).toBeTruthy();
    expect(screen.getByText("Now")).toBeTruthy();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByText("Up Next")).toBeNull();
  });

  it("lists two devices of one description once, as the selected one", async () => {
    shell();
    render(<Harness session={{}} />);
    await act(async () => {});
    expect(screen.getByTitle("Queue is empty")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Output device · speakers"));
    const items = screen.getAllByRole("menuitemradio");
    expect(items.map((i) => i.textContent)).toEqual(["System default", "speakers✓"]);
  });

  it("puts the volume slider back when mpv refuses it", async () => {
    const s = shell();
    render(<Harness session={{}} />);
    await act(async () => {});
    s.fail("set_playback_volume", "Unable to connect to mpv IPC socket");
    const slider = screen.getByLabelText("Volume") as HTMLInputElement;
    await act(async () => {
      fireEvent.change(slider, { target: { value: "30" } });
    });
    expect(slider.value).toBe("80");
    expect(screen.getByTestId("status").textContent).toBe("Unable to connect to mpv IPC socket");
    expect(latest?.state.volume).toBe(80);
  });
});
