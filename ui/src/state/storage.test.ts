import { read_pinned, read_string_list } from "./storage";

function store(entries: Record<string, string>): Storage {
  localStorage.clear();
  for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  return localStorage;
}

describe("local storage", () => {
  it.each([
    ["true", true],
    ["TRUE", false],
    ["1", false],
    [null, false],
  ])("pinned %j reads %s", (value, expected) => {
    expect(read_pinned(store(value === null ? {} : { "tamber-mini-player-pinned": value }))).toBe(expected);
  });

  it.each([
    ['["a","b"]', ["a", "b"]],
    ['["a",1,null,{"b":2},"c"]', ["a", "c"]],
    ['{"0":"a"}', []],
    ['"a"', []],
    ["[broken", []],
    [null, []],
  ])("list %j reads %j", (value, expected) => {
    const s = store(value === null ? {} : { "tamber-bpm-audit-reviewed": value });
    expect(read_string_list("tamber-bpm-audit-reviewed", s)).toEqual(expected);
  });

  it("reads as empty when storage itself is refused", () => {
    expect(read_pinned(null)).toBe(false);
    expect(read_string_list("tamber-bpm-audit-dismissed", null)).toEqual([]);
  });
});
