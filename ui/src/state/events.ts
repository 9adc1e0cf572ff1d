// Subscribes to a core event for the component's life; a registration that
// completes after the component went is undone at once.
import { useEffect, useRef } from "react";
import { listen } from "../native";

export function useCoreEvent<T>(event: string, handler: (payload: T) => void): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => {
    let cancelled = false;
    let unlisten: (() => void) | null = null;
    listen<T>(event, (e) => ref.current(e.payload)).then(
      (stop) => {
        if (cancelled) stop();
        else unlisten = stop;
      },
      () => {
        // Outside a shell there are no events.
      },
    );
    return () => {
      cancelled = true;
      unlisten?.();
    };
  }, [event]);
}
