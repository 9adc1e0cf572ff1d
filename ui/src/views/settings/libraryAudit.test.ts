// @vitest-environment node
import { describe, expect, it } from "vitest";
import { audit_track_bpms } from "../../library/bpmAudit";
import { run_steps } from "../../library/steps";
import { track } from "../../library/testing";
import type { Track } from "../../library/types";
import { has_library_audit, library_audit, library_audit_steps } from "./libraryAudit";

// An album whose one track is tagged at double time, and tracks with no BPM.
function library(): Track[] {
  const album = [100, 100, 100, 200].map((bpm, i) => track({ path: `/m/a${i}.flac`, title: `A${i}`, album: "Alb", artist: "X", bpm }));
  return [...album, track({ path: "/m/none.flac", title: "None", bpm: null }), track({ path: "/m/plain.flac", title: "Plain", bpm: 120 })];
}
const edited = (tracks: Track[], path: string, fields: Partial<Track>) => tracks.map((t) => (t.path === path ? { ...t, ...fields } : t));

describe("the library's BPM audit", () => {
  it("worked out ahead in steps, is what Settings then reads", () => {
    const tracks = library();
    expect(has_library_audit(tracks)).toBe(false);
    run_steps(library_audit_steps(tracks));
    expect(has_library_audit(tracks)).toBe(true);
    const items = library_audit(tracks);
    expect(items.map((i) => i.track.path)).toEqual(["/m/a3.flac", "/m/none.flac"]);
    expect(library_audit(tracks)).toBe(items);
  });

  it("half worked out ahead when Settings opens, is finished there with the same items", () => {
    const tracks = [...library(), ...Array.from({ length: 3000 }, (_, i) => track({ path: `/m/b${i}.flac`, title: `B${i}`, bpm: 190 + (i % 7) }))];
    const ahead = library_audit_steps(tracks);
    for (let i = 0; i < 3; i++) expect(ahead.next().done).toBe(false);
    const items = library_audit(tracks);
    expect(items.map((i) => i.track.path)).toEqual(audit_track_bpms(tracks).map((i) => i.track.path));
    expect(ahead.next().done).toBe(true);
    expect(library_audit(tracks)).toBe(items);
  });

  it("carries over a favourite or a rating with the new track objects, and works out a BPM or album edit again", () => {
    const tracks = library();
    const before = library_audit(tracks);

    const favourite = edited(tracks, "/m/a3.flac", { is_favorite: true });
    const afterFavourite = library_audit(favourite);
    expect(afterFavourite[0].track).toBe(favourite[3]);
    expect(afterFavourite[1]).toBe(before[1]);

    const rated = edited(favourite, "/m/plain.flac", { rating: 4 });
    expect(library_audit(rated)).toBe(afterFavourite);

    const retagged = edited(rated, "/m/a3.flac", { bpm: 100 });
    expect(library_audit(retagged).map((i) => i.track.path)).toEqual(["/m/none.flac"]);

    const moved = edited(rated, "/m/a0.flac", { album: "Elsewhere" });
    expect(library_audit(moved)[0]).toMatchObject({ track: moved[3], albumMedianBpm: null });
  });
});
