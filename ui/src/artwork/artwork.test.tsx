import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { installMemoryTransport, type MemoryTransport } from "../native/memoryTransport";
import {
  cache_bust_url,
  cover_cache_size,
  fetch_cover_art,
  is_cover_cached,
  reset_artwork_caches,
} from "./caches";
import { useAlbumInfo, useArtistImage, useArtistInfo, useCoverArt } from "./hooks";
import { AlbumBadges, ArtistPortrait, CoverTile } from "./tiles";

let shell: MemoryTransport;
const settle = () => act(async () => undefined);

beforeEach(() => {
  shell = installMemoryTransport();
  reset_artwork_caches();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("cover art", () => {
  it("runs four lookups at once; the fifth starts when one settles", async () => {
    const held = Array.from({ length: 10 }, () => shell.hold("get_cover_art"));
    render(
      <>
        {held.map((_, i) => (
          <CoverTile key={i} trackPath={`/m/${i}.flac`} fallback="A" />
        ))}
      </>,
    );
    await settle();
    expect(shell.callsOf("get_cover_art")).toHaveLength(4);
    held[2].resolve({ data_url: "data:image/png;base64,AA", source: "sidecar" });
    await settle();
    expect(shell.argsOf("get_cover_art")).toHaveLength(5);
    expect(shell.argsOf("get_cover_art")[4]).toEqual({ trackPath: "/m/4.flac" });
    held[0].reject("Unable to read tags");
    held[1].resolve(null);
    await settle();
    expect(shell.callsOf("get_cover_art")).toHaveLength(7);
    expect(document.querySelectorAll("img.cover-img")).toHaveLength(1);
  });

  it("asks once for a track without cover, and shares one lookup between components", async () => {
    const held = shell.hold("get_cover_art");
    shell.answer("get_cover_art", null);
    const { rerender } = render(
      <>
        <CoverTile trackPath="/m/a.flac" fallback="A" />
        <CoverTile trackPath="/m/a.flac" fallback="A" size="card" />
      </>,
    );
    await settle();
    held.resolve(null);
    await settle();
    rerender(
      <>
        <CoverTile trackPath="/m/a.flac" fallback="A" />
        <CoverTile trackPath="/m/a.flac" fallback="A" size="card" />
        <CoverTile trackPath="/m/a.flac" fallback="A" size="hero" />
      </>,
    );
    await settle();
    expect(shell.callsOf("get_cover_art")).toHaveLength(1);
    expect(screen.getAllByText("A")).toHaveLength(3);
  });

  it("never shows the previous track's image, and starts nothing when cache-only or disabled", async () => {
    shell.answer("get_cover_art", ({ trackPath }: { trackPath: string }) =>
      trackPath === "/m/a" ? { data_url: "data:a", source: "embedded" } : new Promise(() => undefined),
    );
    const { result, rerender } = renderHook(({ path, opts }) => useCoverArt(path, opts), {
      initialProps: { path: "/m/a", opts: {} as Record<string, boolean> },
    });
    await waitFor(() => expect(result.current).toBe("data:a"));
    rerender({ path: "/m/b", opts: {} });
    expect(result.current).toBeNull();
    rerender({ path: "/m/c", opts: { cacheOnly: true } });
    rerender({ path: "/m/d", opts: { enabled: false } });
    rerender({ path: "/m/a", opts: { cacheOnly: true } });
    expect(result.current).toBe("data:a");
    expect(shell.argsOf("get_cover_art")).toEqual([{ trackPath: "/m/a" }, { trackPath: "/m/b" }]);
  });

  it("defers to an idle callback when there is one, else waits 90 ms", async () => {
    shell.answer("get_cover_art", null);
    vi.useFakeTimers();
    renderHook(() => useCoverArt("/m/late", { defer: true }));
    act(() => vi.advanceTimersByTime(89));
    expect(shell.callsOf("get_cover_art")).toHaveLength(0);
    act(() => vi.advanceTimersByTime(1));
    expect(shell.callsOf("get_cover_art")).toHaveLength(1);

    const idle: Array<[() => void, unknown]> = [];
    vi.stubGlobal("requestIdleCallback", (cb: () => void, options: unknown) => idle.push([cb, options]));
    vi.stubGlobal("cancelIdleCallback", () => undefined);
    renderHook(() => useCoverArt("/m/idle", { defer: true }));
    act(() => vi.advanceTimersByTime(500));
    expect(shell.callsOf("get_cover_art")).toHaveLength(1);
    expect(idle).toHaveLength(1);
    expect(idle[0][1]).toEqual({ timeout: 1000 });
    act(() => idle[0][0]());
    expect(shell.argsOf("get_cover_art")[1]).toEqual({ trackPath: "/m/idle" });
  });

  it("bounds the covers by total size, oldest unused first, and keeps the nulls", async () => {
    reset_artwork_caches(25);
    shell.answer("get_cover_art", ({ trackPath }: { trackPath: string }) =>
      trackPath.endsWith("none") ? null : { data_url: `data:${trackPath.padEnd(8, ".")}`, source: "sidecar" },
    );
    await fetch_cover_art("/none");
    await fetch_cover_art("/a"); // 13 characters each
    await fetch_cover_art("/b");
    expect(is_cover_cached("/a")).toBe(false);
    await fetch_cover_art("/b");
    expect(shell.argsOf("get_cover_art")).toHaveLength(3);
    await fetch_cover_art("/c");
    expect([is_cover_cached("/none"), is_cover_cached("/b"), is_cover_cached("/c")]).toEqual([true, false, true]);
    expect(cover_cache_size()).toBeLessThanOrEqual(25);
  });
});

describe("lazy tiles", () => {
  it("asks for nothing outside the 600 px margin", async () => {
    const observers: Array<{ cb: IntersectionObserverCallback; options?: IntersectionObserverInit; targets: Element[] }> = [];
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        targets: Element[] = [];
        constructor(cb: IntersectionObserverCallback, options?: IntersectionObserverInit) {
          observers.push({ cb, options, targets: this.targets });
        }
        observe(el: Element) {
          this.targets.push(el);
        }
        disconnect() {}
        unobserve() {}
      },
    );
    shell.answer("get_cover_art", null);
    render(
      <>
        {Array.from({ length: 500 }, (_, i) => (
          <CoverTile key={i} trackPath={`/m/${i}`} fallback="·" size="card" lazy />
        ))}
      </>,
    );
    await settle();
    expect(shell.callsOf("get_cover_art")).toHaveLength(0);
    expect(observers[0].options?.rootMargin).toBe("600px 0px");
    // The first twelve come within the margin.
    act(() => {
      for (const o of observers.slice(0, 12))
        o.cb([{ isIntersecting: true, intersectionRatio: 0 } as IntersectionObserverEntry], {} as IntersectionObserver);
    });
    await settle();
    await settle();
    expect(shell.argsOf("get_cover_art").map((a) => (a as { trackPath: string }).trackPath).sort()).toEqual(
      Array.from({ length: 12 }, (_, i) => `/m/${i}`).sort(),
    );
  });
});

describe("artist photos and descriptions", () => {
  it("shares one get_artist_image between two portraits", async () => {
    const held = shell.hold("get_artist_image");
    render(
      <>
        <ArtistPortrait name="Nova" />
        <ArtistPortrait name="Nova" size="lg" />
      </>,
    );
    await settle();
    held.resolve({ url: "http://img/nova.jpg" });
    await settle();
    expect(shell.callsOf("get_artist_image")).toHaveLength(1);
    expect(document.querySelectorAll("img.avatar-img")).toHaveLength(2);
    expect(document.querySelector("img.avatar-img")?.getAttribute("referrerpolicy")).toBe("no-referrer");
  });

  it("falls back from the photo to the sample track's cover, then to the initial", async () => {
    shell.answer("get_artist_image", { url: "http://img/broken.jpg" });
    shell.answer("get_cover_art", { data_url: "data:cover", source: "embedded" });
    const { container } = render(<ArtistPortrait name="élan" fallbackTrackPath="/m/1" />);
    await waitFor(() => expect(container.querySelector("img")?.getAttribute("src")).toBe("http://img/broken.jpg"));
    fireEvent.error(container.querySelector("img")!);
    expect(container.querySelector("img")?.getAttribute("src")).toBe("data:cover");
    fireEvent.error(container.querySelector("img")!);
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toBe("É");
  });

  it("keeps markup in names literal and shows ? for an empty name", async () => {
    shell.answer("get_artist_image", null);
    const { container } = render(
      <>
        <ArtistPortrait name="<img src=x onerror=alert(1)>" />
        <ArtistPortrait name="" />
        <CoverTile trackPath={null} fallback="<b>N</b>" />
        <AlbumBadges badges={["<i>FLAC</i>", "24-bit"]} variant="card" />
        <AlbumBadges badges={[]} variant="hero" />
      </>,
    );
    await settle();
    expect(container.querySelectorAll("img, b, i")).toHaveLength(0);
    expect(container.textContent).toBe("<?<b>N</b><i>FLAC</i>24-bit");
    expect(container.querySelectorAll(".album-badges")).toHaveLength(1);
  });

  it("refreshes a missing photo automatically once per name for the window's life", async () => {
    shell.answer("get_artist_image", null);
    shell.answer("refresh_artist_image", { url: null });
    const first = renderHook(() => useArtistImage("Nova", { autoRefreshOnMiss: true }));
    await waitFor(() => expect(shell.callsOf("refresh_artist_image")).toHaveLength(1));
    await waitFor(() => expect(first.result.current.loading).toBe(false));
    first.unmount();
    const again = renderHook(() => useArtistImage(" nova ", { autoRefreshOnMiss: true }));
    await settle();
    renderHook(() => useArtistImage("Nova", { autoRefreshOnMiss: true }));
    await settle();
    expect(again.result.current.url).toBeNull();
    expect(shell.callsOf("refresh_artist_image")).toHaveLength(1);
  });

  it("shows a retried photo with a fresh cb value", async () => {
    shell.answer("get_artist_image", { url: "https://img/a.jpg?cb=1" });
    shell.answer("refresh_artist_image", { url: "https://img/a.jpg?size=2&cb=1" });
    const { result } = renderHook(() => useArtistImage("Nova"));
    await waitFor(() => expect(result.current.url).toBe("https://img/a.jpg?cb=1"));
    vi.spyOn(Date, "now").mockReturnValue(777);
    act(() => result.current.retry());
    await waitFor(() => expect(result.current.url).toBe("https://img/a.jpg?size=2&cb=777"));
    expect(result.current.retrying).toBe(false);
    vi.restoreAllMocks();
  });

  it("asks again after a failed get_artist_info, but not after a failed get_album_info", async () => {
    shell.failOnce("get_artist_info", "Unable to reach Wikipedia");
    shell.answer("get_artist_info", { description: "Band", source_url: null });
    shell.fail("get_album_info", "Unable to reach Wikipedia");
    const a1 = renderHook(() => useArtistInfo("Nova"));
    const b1 = renderHook(() => useAlbumInfo("Night Songs", "Nova"));
    await waitFor(() => expect(a1.result.current.loading).toBe(false));
    await waitFor(() => expect(b1.result.current.loading).toBe(false));
    expect(a1.result.current.info).toBeNull();
    const a2 = renderHook(() => useArtistInfo("Nova"));
    renderHook(() => useAlbumInfo("NIGHT SONGS", "nova"));
    await waitFor(() => expect(a2.result.current.info).toEqual({ description: "Band", source_url: null }));
    await settle();
    expect(shell.callsOf("get_artist_info")).toHaveLength(2);
    expect(shell.argsOf("get_album_info")).toEqual([{ album: "Night Songs", artist: "Nova" }]);
  });

  it("a failed album retry clears the shown description; an artist's keeps it", async () => {
    shell.answer("get_album_info", { description: "Old", source_url: null });
    shell.answer("get_artist_info", { description: "Old", source_url: null });
    shell.fail("refresh_album_info", "Unable to reach Wikipedia");
    shell.fail("refresh_artist_info", "Unable to reach Wikipedia");
    const album = renderHook(() => useAlbumInfo("Night Songs", null));
    const artist = renderHook(() => useArtistInfo("Nova"));
    await waitFor(() => expect(album.result.current.info).not.toBeNull());
    await waitFor(() => expect(artist.result.current.info).not.toBeNull());
    act(() => {
      album.result.current.retry();
      artist.result.current.retry();
    });
    await waitFor(() => expect(album.result.current.loading).toBe(false));
    await waitFor(() => expect(artist.result.current.loading).toBe(false));
    expect(album.result.current.info).toBeNull();
    expect(artist.result.current.info).toEqual({ description: "Old", source_url: null });
    expect(shell.argsOf("refresh_album_info")).toEqual([{ album: "Night Songs", artist: null }]);
  });
});

describe("cache_bust_url", () => {
  it.each([
    ["http://h/a.jpg", "http://h/a.jpg?cb=42"],
    ["HTTPS://h/a.jpg?x=1&cb=3", "https://h/a.jpg?x=1&cb=42"],
    ["data:image/png;base64,AA", "data:image/png;base64,AA"],
    ["http://[bad", "http://[bad"],
    ["/local/a.jpg", "/local/a.jpg"],
  ])("%s → %s", (url, expected) => {
    expect(cache_bust_url(url, 42)).toBe(expected);
  });
});
