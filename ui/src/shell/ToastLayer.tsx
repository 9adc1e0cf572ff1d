import { useFeedback, useFeedbackStore } from "../state/feedback";
import { TOAST_PRESENTATION } from "../state/status";

// The only component that re-renders for a toast.
export function ToastLayer() {
  const toast = useFeedback((f) => f.toast);
  const { dismissToast } = useFeedbackStore();
  // The layer's lane is kept free by the layout (the content pane ends above
  // it), so a toast neither moves nor covers anything.
  return (
    <div className="toast-layer" aria-live="polite" aria-atomic="true">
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
            <p className="app-toast-message" title={toast.message}>{toast.message}</p>
          </div>
          <button type="button" className="app-toast-close" aria-label="Dismiss notification" onClick={dismissToast}>
            ×
          </button>
        </div>
      )}
    </div>
  );
}
