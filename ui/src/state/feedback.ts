// What the window tells of actions: the toast an action's status becomes, and
// the busy label of the action in progress.
import { useEffect } from "react";
import { error_text } from "./startup";
import { classify_status_tone, is_offline_status, is_playback_start_status, TOAST_LIFETIME_MS, type Toast } from "./status";
import { concern, Store } from "./store";

export interface Feedback {
  toast: Toast | null;
  // Text of the action in progress ("Saving BPM…"), or null.
  busyLabel: string | null;
}

export class FeedbackStore extends Store<Feedback> {
  private toastIds = 0;

  constructor() {
    super({ toast: null, busyLabel: null });
  }

  // Reports an action's outcome. The toast is set with the status itself, so
  // it is drawn in the same render as the answer that caused it.
  readonly setStatus = (status: string): void => {
    const message = status.trim();
    if (!message || is_playback_start_status(message)) return;
    if (is_offline_status(message)) return this.setToast(null);
    this.toastIds += 1;
    this.setToast({ id: this.toastIds, message: status, tone: classify_status_tone(message) });
  };

  readonly dismissToast = (): void => this.setToast(null);

  // Ends the toast of this id when its lifetime is over, unless a newer one replaced it.
  readonly expireToast = (id: number): void => {
    if (this.get().toast?.id === id) this.setToast(null);
  };

  readonly setBusyLabel = (label: string | null): void =>
    this.set((f) => (f.busyLabel === label ? f : { ...f, busyLabel: label }));

  // Runs a job under a busy label; a failure becomes the status and gives undefined.
  readonly runBusy = async <T>(label: string, job: () => Promise<T>): Promise<T | undefined> => {
    this.setBusyLabel(label);
    try {
      return await job();
    } catch (reason) {
      this.setStatus(error_text(reason));
      return undefined;
    } finally {
      if (this.get().busyLabel === label) this.setBusyLabel(null);
    }
  };

  private setToast(toast: Toast | null): void {
    this.set((f) => (f.toast === toast ? f : { ...f, toast }));
  }
}

const feedback = concern<FeedbackStore>("feedback");
export const FeedbackProvider = feedback.Provider;
export const useFeedbackStore = feedback.useStore;
export const useFeedback = feedback.use;

// A success or info toast goes after its tone's lifetime; errors and warnings stay.
export function ToastTimer(): null {
  const store = useFeedbackStore();
  const toast = useFeedback((f) => f.toast);
  useEffect(() => {
    const lifetime = toast ? TOAST_LIFETIME_MS[toast.tone] : null;
    if (!toast || lifetime == null) return;
    const timer = setTimeout(() => store.expireToast(toast.id), lifetime);
    return () => clearTimeout(timer);
  }, [toast, store]);
  return null;
}
