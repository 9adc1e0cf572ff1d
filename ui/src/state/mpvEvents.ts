// mpv's events for the playback: "mpv-property" readings and "mpv-file-error",
// with paths mapped to library paths / track references, handed to the sink
// the playback controller sets.
import { createContext, useContext, type MutableRefObject } from "react";
import { useCoreEvent } from "./events";
import { deliver_mpv_reading, offline_map, read_file_error, read_mpv_property, stream_url_to_track_ref, type MpvPropertySink } from "./mpvProperty";
import type { OfflineStore } from "./offlineCopies";
import type { CoreStore } from "./payload";

export interface MpvEvents {
  sinkRef: MutableRefObject<MpvPropertySink | null>;
  // A raw mpv path as a library path or track reference (current settings and
  // offline copies), for readings that do not come through the sink.
  mapPath(raw: string | null): string | null;
}

export function create_mpv_events(core: CoreStore, offline: OfflineStore): MpvEvents {
  let kept: { downloads: unknown; byLocal: Map<string, string> } | null = null;
  const offlineByLocal = () => {
    const downloads = offline.get().downloads;
    if (kept?.downloads !== downloads) kept = { downloads, byLocal: offline_map(downloads) };
    return kept.byLocal;
  };
  return {
    sinkRef: { current: null },
    mapPath: (raw) => stream_url_to_track_ref(raw, core.get().payload?.settings ?? null, offlineByLocal()),
  };
}

const Context = createContext<MpvEvents | null>(null);
export const MpvEventsProvider = Context.Provider;

export function useMpvEvents(): MpvEvents {
  const value = useContext(Context);
  if (!value) throw new Error("The mpv events need the AppStateProvider");
  return value;
}

// Registered once: the mapping reads the current settings and offline copies
// from their stores, so no event is lost to a re-registration.
export function MpvListeners(): null {
  const { sinkRef, mapPath } = useMpvEvents();
  useCoreEvent<{ name?: unknown; data?: unknown }>("mpv-property", (event) => {
    const sink = sinkRef.current;
    if (!sink || !event || typeof event !== "object") return;
    deliver_mpv_reading(read_mpv_property(event.name, event.data), sink, mapPath);
  });
  useCoreEvent<unknown>("mpv-file-error", (payload) => {
    const failed = read_file_error(payload);
    if (failed) sinkRef.current?.fileError(mapPath(failed.path), failed.reason);
  });
  return null;
}
