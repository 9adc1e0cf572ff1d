// @vitest-environment node
import type { SmartMix } from "../../library";
import { featured_albums, mix_sections, quick_picks, section_columns, top_artists } from "./model";

const mix = (id: string, name: string): SmartMix => ({ id, name, description: "", accent: "", tracks: [] });

describe("dashboard", () => {
  it("orders the three mix sections and leaves out empty ones and the sidebar-only mixes", () => {
    const sections = mix_sections([
      mix("library:first-spin", "Needs a first spin"),
      mix("ratings:top-rated", "Top rated"),
      mix("vibe:wind-down", "Wind down"),
      mix("library:favorites", "Favourites"),
      mix("library:rediscover", "Rediscover"),
    ]);
    expect(sections.map((s) => [s.id, s.mixes.map((m) => m.name)])).toEqual([
      ["library", ["Favourites", "Top rated"]],
      ["vibes", ["Wind down"]],
    ]);
  });

  it.each([
    [5, 4],
    [4, 4],
    [1, 1],
    [0, 1],
  ])("%i mixes lay out in %i columns", (n, columns) => expect(section_columns(n)).toBe(columns));

  it("samples five featured albums and ten quick picks from the random source", () => {
    const seq = [0.9, 0.1, 0.5, 0.3, 0.7, 0.2, 0.8, 0.4, 0.6, 0.05, 0.95, 0.15];
    const random = () => seq.shift() ?? 0;
    const albums = Array.from({ length: 8 }, (_, i) => ({ key: `k${i}` }) as never);
    expect(featured_albums(albums, random).map((a: { key: string }) => a.key)).toEqual(["k5", "k4", "k6", "k2", "k1"]);
    const few = Array.from({ length: 4 }, (_, i) => ({ path: `/p${i}` }) as never);
    expect(quick_picks(few, () => 0.5)).toEqual(few);
  });

  it("keeps equal track counts in their order among the top six artists", () => {
    const artists = ["a", "b", "c", "d", "e", "f", "g"].map((artist, i) => ({ artist, count: i === 3 ? 9 : 2 }) as never);
    expect(top_artists(artists).map((a: { artist: string }) => a.artist)).toEqual(["d", "a", "b", "c", "e", "f"]);
  });
});
