// @vitest-environment node
import { add_tokens, GENRES, offer, OPTION_LIMIT, remove_token, SOURCE_TAGS, typed_tokens } from "./editors";

describe("album editor tokens", () => {
  it.each([
    // typed, selected, create option, options
    ["", ["Synthpop"], null, ["Ambient", "Hip Hop", "R&B"]],
    ["hip", [], "Add Hip", ["Hip Hop"]],
    ["hip hop", [], null, ["Hip Hop"]],
    ["Hip-Hop; r and b", [], "Add 2 genres", []],
    ["Hip-Hop; r and b", ["Hip Hop"], "Add R&B", []],
    ["r and b", ["R&B"], null, []],
  ])("offers %j with %j selected", (typed, selected, create, options) => {
    const shown = offer(GENRES, typed, selected, ["Synthpop", "Hip Hop"], ["Ambient", "R&B"], "genres");
    expect(shown.create).toBe(create);
    expect(shown.options).toEqual(options);
  });

  it("offers at most the first 24 options", () => {
    const many = Array.from({ length: 30 }, (_, i) => `Style ${String(i).padStart(2, "0")}`);
    expect(offer(GENRES, "", [], [], many, "genres").options).toHaveLength(OPTION_LIMIT);
  });

  it("adds by key, skips what is chosen or empty, and removes every label of a key", () => {
    expect(typed_tokens(GENRES, "Hip-Hop; r and b")).toEqual(["Hip Hop", "R&B"]);
    expect(add_tokens(GENRES, ["Hip Hop"], ["hip-hop", " ", "drum n bass"])).toEqual(["Hip Hop", "Drum and Bass"]);
    expect(remove_token(GENRES, ["Hip Hop", "R&B"], "hip hop")).toEqual(["R&B"]);
    expect(add_tokens(SOURCE_TAGS, [], ["Vinyl", "CD Rip", "vinyl-rip"])).toEqual(["vinyl-rip", "cd-rip"]);
    expect(offer(SOURCE_TAGS, "", ["vinyl-rip"], ["vinyl-rip", "cd-rip"], ["tape"], "source tags").options).toEqual(["cd-rip", "tape"]);
  });
});
