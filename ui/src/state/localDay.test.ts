import { act, render, renderHook } from "@testing-library/react";
import { createElement } from "react";
import { installMemoryTransport } from "../native/memoryTransport";
import { AppStateProvider, create_app_stores, StateEffects } from "./AppState";
import { makePayload, makeStartup, makeTrack } from "./fixtures";
import { day_key, ms_until_next_day, useLocalDay } from "./localDay";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllEnvs();
});

describe("the local day", () => {
  it.each([
    ["an ordinary evening", "UTC", [2025, 0, 6, 23, 59, 58], 3000],
    ["just after midnight waits for the next one", "UTC", [2025, 0, 7, 0, 0, 0, 500], 86_400_500],
    ["the day the clocks go forward is 23 hours long", "Europe/Berlin", [2025, 2, 30, 0, 0, 1], 23 * 3_600_000],
    ["the day the clocks go back is 25 hours long", "Europe/Berlin", [2025, 9, 26, 0, 0, 1], 25 * 3_600_000],
  ] as const)("renews one second after local midnight: %s", (_name, zone, parts, expected) => {
    vi.stubEnv("TZ", zone);
    const [y, m, d, h, min, s, ms = 0] = parts as readonly number[];
    expect(ms_until_next_day(new Date(y, m, d, h, min, s, ms))).toBe(expected);
  });

  it("changes at one second past each midnight, and not before", () => {
    vi.useFakeTimers({ now: new Date(2025, 0, 6, 23, 59, 58) });
    const { result, unmount } = renderHook(() => useLocalDay());
    const first = result.current;
    expect(day_key(first)).toBe("2025-1-6");
    act(() => vi.advanceTimersByTime(2999));
    expect(result.current).toBe(first);
    act(() => vi.advanceTimersByTime(1));
    expect(day_key(result.current)).toBe("2025-1-7");
    act(() => vi.advanceTimersByTime(86_400_000));
    expect(day_key(result.current)).toBe("2025-1-8");
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("the smart mixes", () => {
  it("are built again after local midnight, when a season has ended", async () => {
    vi.useFakeTimers({ now: new Date(2025, 0, 6, 23, 59, 0) });
    const tracks = [
      ...["a", "b", "c", "d", "e"].map((n) => makeTrack(`/m/${n}.flac`, { title: n })),
      makeTrack("/m/xmas.flac", { title: "Jingle Bell Rock" }),
    ];
    const shell = installMemoryTransport();
    shell.answer("bootstrap_cached_app_state", makeStartup(makePayload({ library: { tracks, track_count: 6, album_count: 0, artist_count: 0 } })));
    shell.answer("get_runtime_info", { app_version: "1", loudness_analysis_version: 1 });
    shell.answer("list_offline_downloads", []).answer("get_missing_library_roots", []);
    shell.answerOperation("window.theme", "light").answerOperation("window.set_theme", null);
    const stores = create_app_stores();
    render(createElement(AppStateProvider, { stores, children: createElement(StateEffects) }));
    const firstSpin = () => stores.mixes.get().smartMixes.find((m) => m.id === "library:first-spin")?.tracks.length;

    await act(async () => {});
    expect(stores.core.get().payload?.library.tracks).toHaveLength(6);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(firstSpin()).toBe(6);
    // 6 January is the last day of the Christmas season; the mixes follow once the page is idle.
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(firstSpin()).toBe(5);
  });
});
