import { fireEvent, screen, waitFor } from "@testing-library/react";
import type { MemoryTransport } from "../../native/memoryTransport";
import { makePayload, makeTrack } from "../../state/fixtures";
import { mountView, STOPPED_PLAYBACK, viewShell } from "../testing";

// Three tracks without BPM: three review items, in title order.
const tracks = ["Amber", "Birch", "Cedar"].map((title, i) => makeTrack(`/m/${i}.flac`, { title, bpm: null }));
const paths = tracks.map((t) => t.path);

let shell: MemoryTransport;
async function openSettings() {
  shell = viewShell(makePayload({ library: { tracks, track_count: 3, album_count: 0, artist_count: 0 } }));
  await mountView((app) => app.nav.showView("settings"));
  // The audit's list follows the first frame.
  await screen.findByTitle(`Preview ${tracks[2].title}`);
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const enabled = () => [button("Previous flagged track"), button("Next flagged track")].map((b) => !b.disabled);
const toast = () => document.querySelector(".app-toast")?.textContent ?? "";

describe("BPM review steps", () => {
  it.each([
    // [case, review item, step, [previous enabled, next enabled], the track the step starts at]
    ["+1 with no review item starts at the first", null, "Next flagged track", [true, true], 0],
    ["-1 with no review item starts at the last", null, "Previous flagged track", [true, true], 2],
    ["+1 goes to the item after the review item", 0, "Next flagged track", [false, true], 1],
    ["-1 goes to the item before it", 2, "Previous flagged track", [true, false], 1],
  ] as const)("%s", async (_case, at, step, expected, target) => {
    await openSettings();
    if (at !== null) {
      // mpv plays what the review started.
      shell.answer("get_playback_state", { ...STOPPED_PLAYBACK, path: paths[at], paused: false, idle: false, playlist_position: at });
      fireEvent.click(await screen.findByTitle(`Preview ${tracks[at].title}`));
      await screen.findByTitle(`Pause ${tracks[at].title}`);
      shell.clearCalls();
    }
    expect(enabled()).toEqual(expected);
    fireEvent.click(button(step));
    await waitFor(() => expect(toast()).toContain(`BPM review · ${tracks[target].title}`));
    expect(shell.argsOf("play_queue")).toEqual([{ paths }]);
    expect(shell.argsOf("play_queue_index")).toEqual(target > 0 ? [{ index: target }] : []);
  });
});
