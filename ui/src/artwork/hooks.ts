// Hooks over the artwork and information caches. Each keeps the answer of the
// key it was asked for and drops answers that arrive after its key changed or
// after it went away, so a component never shows a previous key's image.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  album_info_key,
  albumInfos,
  artistImages,
  artistInfos,
  cache_bust_url,
  cached_cover,
  fetch_album_info,
  fetch_artist_image,
  fetch_artist_info,
  fetch_cover_art,
  forget_artist_image,
  get_artist_image_url,
  is_cover_cached,
  peek_cached_artist_image,
  refresh_album_info_record,
  refresh_artist_image_url,
  refresh_artist_info_record,
  store_artist_image,
  type InfoRecord,
} from "./caches";

// Runs `job` now, or when the browser is idle (1000 ms at the latest); without
// idle callbacks, after 90 ms. Returns the cancel function.
export function schedule_lookup(job: () => void, defer: boolean): () => void {
  if (!defer) {
    job();
    return () => undefined;
  }
  const win = globalThis.window as
    | (Window & {
        requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number;
        cancelIdleCallback?: (id: number) => void;
      })
    | undefined;
  if (typeof win?.requestIdleCallback === "function") {
    const id = win.requestIdleCallback(job, { timeout: 1000 });
    return () => win.cancelIdleCallback?.(id);
  }
  const timer = setTimeout(job, 90);
  return () => clearTimeout(timer);
}

export interface ImageOptions {
  cacheOnly?: boolean;
  defer?: boolean;
  enabled?: boolean;
}

export function useCoverArt(path: string | null | undefined, options: ImageOptions = {}): string | null {
  const { cacheOnly = false, defer = false, enabled = true } = options;
  const [state, setState] = useState<{ path: string | null | undefined; url: string | null }>(() => ({
    path,
    url: path && is_cover_cached(path) ? (cached_cover(path) ?? null) : null,
  }));

  useEffect(() => {
    const show = (url: string | null) =>
      setState((current) => (current.path === path && current.url === url ? current : { path, url }));
    if (!path) return show(null);
    if (is_cover_cached(path)) return show(cached_cover(path) ?? null);
    show(null);
    if (!enabled || cacheOnly) return;
    let active = true;
    const cancel = schedule_lookup(() => {
      fetch_cover_art(path).then((url) => active && show(url));
    }, defer);
    return () => {
      active = false;
      cancel();
    };
  }, [path, cacheOnly, defer, enabled]);

  return state.path === path ? state.url : null;
}

export interface ArtistImageState {
  url: string | null;
  loading: boolean;
  retrying: boolean;
  retry(): void;
  reload(): void;
}

interface ImageState {
  name: string | null | undefined;
  url: string | null;
  loading: boolean;
  retrying: boolean;
}

export function useArtistImage(
  name: string | null | undefined,
  options: ImageOptions & { autoRefreshOnMiss?: boolean } = {},
): ArtistImageState {
  const { cacheOnly = false, defer = false, enabled = true, autoRefreshOnMiss = false } = options;
  const cache = cacheOnly ? artistImages.peek : artistImages.full;
  const [state, setState] = useState<ImageState>(() => {
    if (!name) return { name, url: null, loading: false, retrying: false };
    if (cache.has(name)) return { name, url: cache.get(name) ?? null, loading: false, retrying: false };
    return { name, url: null, loading: true, retrying: false };
  });
  const current = useRef(name);
  current.current = name;
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  // Applies an answer only while the name is still the one asked for.
  const update = useCallback((asked: string, patch: Partial<ImageState>) => {
    if (!alive.current || current.current !== asked) return;
    setState((s) => ({ ...s, name: asked, ...patch }));
  }, []);

  useEffect(() => {
    if (!name) {
      setState({ name, url: null, loading: false, retrying: false });
      return;
    }
    const map = cacheOnly ? artistImages.peek : artistImages.full;
    if (map.has(name)) {
      setState({ name, url: map.get(name) ?? null, loading: false, retrying: false });
      return;
    }
    if (!enabled) {
      setState({ name, url: null, loading: false, retrying: false });
      return;
    }
    setState((s) => ({ name, url: s.name === name ? s.url : null, loading: true, retrying: false }));
    let active = true;
    const cancel = schedule_lookup(() => {
      (cacheOnly ? peek_cached_artist_image(name) : fetch_artist_image(name)).then(
        (url) => active && update(name, { url, loading: false }),
      );
    }, defer);
    return () => {
      active = false;
      cancel();
    };
  }, [name, cacheOnly, defer, enabled, update]);

  const shown = state.name === name ? state : { name, url: null, loading: !!name, retrying: false };

  useEffect(() => {
    if (!autoRefreshOnMiss || cacheOnly || !enabled || !name) return;
    if (shown.loading || shown.retrying || shown.url) return;
    const key = name.trim().toLowerCase();
    if (!key || artistImages.autoRefreshed.has(key)) return;
    artistImages.autoRefreshed.add(key);
    update(name, { loading: true, retrying: true });
    refresh_artist_image_url(name).then(
      (url) => {
        store_artist_image(name, url);
        update(name, { url, loading: false, retrying: false });
      },
      () => update(name, { loading: false, retrying: false }),
    );
  }, [autoRefreshOnMiss, cacheOnly, enabled, name, shown.loading, shown.retrying, shown.url, update]);

  // Both ask past the cache: retry looks the photo up anew, reload reads the stored one again.
  const askAgain = useCallback((lookup: (name: string) => Promise<string | null>, retrying: boolean) => {
    if (!name) return;
    forget_artist_image(name);
    update(name, { loading: true, retrying });
    const done = retrying ? { loading: false, retrying: false } : { loading: false };
    lookup(name).then(
      (answer) => {
        const url = answer === null ? null : cache_bust_url(answer);
        store_artist_image(name, url);
        update(name, { url, ...done });
      },
      () => update(name, done),
    );
  }, [name, update]);
  const retry = useCallback(() => askAgain(refresh_artist_image_url, true), [askAgain]);
  const reload = useCallback(() => askAgain(get_artist_image_url, false), [askAgain]);

  return { url: shown.url, loading: shown.loading, retrying: shown.retrying, retry, reload };
}

export interface InfoState {
  info: InfoRecord | null;
  loading: boolean;
  retrying: boolean;
  retry(): void;
}

interface InfoSource {
  values: Map<string, InfoRecord | null>;
  inFlight: Map<string, Promise<InfoRecord | null>>;
  autoRefreshed: Set<string>;
}

interface InfoHookState {
  key: string | null;
  info: InfoRecord | null;
  loading: boolean;
  retrying: boolean;
}

// The shared body of the artist and album description hooks.
function useInfo(
  key: string | null,
  source: InfoSource,
  fetch: () => Promise<InfoRecord | null>,
  refresh: () => Promise<InfoRecord | null>,
  autoRefreshOnMiss: boolean,
  clearOnFailedRetry: boolean,
): InfoState {
  const [state, setState] = useState<InfoHookState>(() => {
    if (!key) return { key, info: null, loading: false, retrying: false };
    if (source.values.has(key)) return { key, info: source.values.get(key) ?? null, loading: false, retrying: false };
    return { key, info: null, loading: true, retrying: false };
  });
  const current = useRef(key);
  current.current = key;
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  const fetchRef = useRef(fetch);
  fetchRef.current = fetch;
  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;
  const update = useCallback((asked: string, patch: Partial<InfoHookState>) => {
    if (!alive.current || current.current !== asked) return;
    setState((s) => ({ ...s, key: asked, ...patch }));
  }, []);

  useEffect(() => {
    if (!key) {
      setState({ key, info: null, loading: false, retrying: false });
      return;
    }
    if (source.values.has(key)) {
      setState({ key, info: source.values.get(key) ?? null, loading: false, retrying: false });
      return;
    }
    setState((s) => ({ key, info: s.key === key ? s.info : null, loading: true, retrying: false }));
    fetchRef.current().then((info) => update(key, { info, loading: false }));
  }, [key, source, update]);

  const shown = state.key === key ? state : { key, info: null, loading: !!key, retrying: false };

  useEffect(() => {
    if (!autoRefreshOnMiss || !key || shown.loading || shown.retrying || shown.info) return;
    const once = key.trim().toLowerCase();
    if (!once || source.autoRefreshed.has(once)) return;
    source.autoRefreshed.add(once);
    update(key, { loading: true, retrying: true });
    refreshRef.current().then(
      (info) => {
        source.values.set(key, info);
        update(key, { info, loading: false, retrying: false });
      },
      () => update(key, { loading: false, retrying: false }),
    );
  }, [autoRefreshOnMiss, key, source, shown.loading, shown.retrying, shown.info, update]);

  const retry = useCallback(() => {
    if (!key) return;
    source.values.delete(key);
    source.inFlight.delete(key);
    update(key, { loading: true, retrying: true });
    refreshRef.current().then(
      (info) => {
        source.values.set(key, info);
        update(key, { info, loading: false, retrying: false });
      },
      () =>
        update(key, clearOnFailedRetry ? { info: null, loading: false, retrying: false } : { loading: false, retrying: false }),
    );
  }, [key, source, update, clearOnFailedRetry]);

  return { info: shown.info, loading: shown.loading, retrying: shown.retrying, retry };
}

export function useArtistInfo(name: string | null | undefined, options: { autoRefreshOnMiss?: boolean } = {}): InfoState {
  const asked = name || null;
  return useInfo(
    asked,
    artistInfos,
    () => fetch_artist_info(asked!),
    () => refresh_artist_info_record(asked!),
    options.autoRefreshOnMiss ?? false,
    false,
  );
}

export function useAlbumInfo(
  album: string | null | undefined,
  artist: string | null | undefined,
  options: { autoRefreshOnMiss?: boolean } = {},
): InfoState {
  const key = album ? album_info_key(album, artist) : null;
  return useInfo(
    key,
    albumInfos,
    () => fetch_album_info(album!, artist ?? null),
    () => refresh_album_info_record(album!, artist ?? null),
    options.autoRefreshOnMiss ?? false,
    true,
  );
}
