import { act, fireEvent, render, screen } from "@testing-library/react";
import { useSyncExternalStore } from "react";
import { installMemoryTransport } from "../../native/memoryTransport";
import { PlaybackController } from "../../playback/controller";
import { last, PLAYBACK_COMMANDS } from "../../playback/testing";
import { PlaybackProvider, type Playback } from "../../playback/usePlayback";
import type { AppState } from "../../state/AppState";
import { makePayload, makeTrack } from "../../state/fixtures";
import { BpmAuditPanel } from "./BpmAuditPanel";

// Three tracks without BPM: three review items, in title order.
const tracks = ["Amber", "Birch", "Cedar"].map((title, i) => makeTrack(`/m/${i}.flac`, { title, bpm: null }));

function mountPanel() {
  const shell = installMemoryTransport();
  for (const name of PLAYBACK_COMMANDS) shell.answer(name, null);
  const statuses: string[] = [];
  const player = new PlaybackController({ setStatus: (m) => statuses.push(m) });
  player.setContext({ lookup: new Map(tracks.map((t) => [t.path, t])), settings: {}, ready: false });
  const app = {
    payload: makePayload({ library: { tracks, track_count: 3, album_count: 0, artist_count: 0 } }),
    bpmAuditDismissed: [], bpmAuditDismissedPaths: [], bpmAuditReviewed: [], setStatus: () => {},
  } as unknown as AppState;
  const actions = { pending: { bpm: new Set<string>() } } as unknown as Parameters<typeof BpmAuditPanel>[0]["actions"];
  function Harness() {
    const state = useSyncExternalStore(player.subscribe, player.getState);
    const playback = { player, state, view: player.view() } as unknown as Playback;
    return <PlaybackProvider value={playback}><BpmAuditPanel app={app} actions={actions} /></PlaybackProvider>;
  }
  render(<Harness />);
  return { player, statuses };
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const enabled = () => [button("Previous flagged track").disabled, button("Next flagged track").disabled].map((d) => !d);

describe("BPM review steps", () => {
  it.each([
    // [case, review item, step, [previous enabled, next enabled], where the step starts the review]
    ["+1 with no review item starts at the first", null, "Next flagged track", [true, true], "Amber"],
    ["-1 with no review item starts at the last", null, "Previous flagged track", [true, true], "Cedar"],
    ["+1 goes to the item after the review item", 0, "Next flagged track", [false, true], "Birch"],
    ["-1 goes to the item before it", 2, "Previous flagged track", [true, false], "Birch"],
  ] as const)("%s", async (_case, at, step, expected, title) => {
    const { player, statuses } = mountPanel();
    if (at !== null) await act(() => player.startQueue(tracks, { startPath: tracks[at].path }));
    expect(enabled()).toEqual(expected);
    await act(async () => fireEvent.click(button(step)));
    expect(last(statuses)).toBe(`BPM review · ${title}`);
    expect(player.getState().currentPath).toBe(tracks.find((t) => t.title === title)!.path);
  });
});
