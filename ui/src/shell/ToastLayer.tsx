import { useLayoutEffect, useRef, type RefObject } from "react";
import { useFeedback, useFeedbackStore } from "../state/feedback";
import { TOAST_PRESENTATION } from "../state/status";

// While a toast shows, the document element carries --toast-clearance, the
// height it takes from the top of the window: the content pane, a dialog and
// the mini player start below it, so a toast never lies over their controls.
function useToastClearance(layer: RefObject<HTMLDivElement | null>, toastId: number | null): void {
  useLayoutEffect(() => {
    const root = document.documentElement;
    const element = layer.current;
    if (toastId === null || !element) return;
    const apply = () => root.style.setProperty("--toast-clearance", `${Math.ceil(element.getBoundingClientRect().bottom) + 10}px`);
    apply();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(apply);
    observer?.observe(element);
    return () => {
      observer?.disconnect();
      root.style.removeProperty("--toast-clearance");
    };
  }, [layer, toastId]);
}

// The only component that re-renders for a toast.
export function ToastLayer() {
  const toast = useFeedback((f) => f.toast);
  const { dismissToast } = useFeedbackStore();
  const layer = useRef<HTMLDivElement>(null);
  useToastClearance(layer, toast?.id ?? null);
  return (
    <div ref={layer} className="toast-layer" aria-live="polite" aria-atomic="true">
      {toast && (
        <div
          key={toast.id}
          className={`app-toast is-${toast.tone}`}
          role={toast.tone === "error" ? "alert" : "status"}
        >
          <span className="app-toast-icon" aria-hidden="true">
            {TOAST_PRESENTATION[toast.tone].icon}
          </span>
          <div className="app-toast-body">
            <strong className="app-toast-title">{TOAST_PRESENTATION[toast.tone].title}</strong>
            <p className="app-toast-message">{toast.message}</p>
          </div>
          <button type="button" className="app-toast-close" aria-label="Dismiss notification" onClick={dismissToast}>
            ×
          </button>
        </div>
      )}
    </div>
  );
}
