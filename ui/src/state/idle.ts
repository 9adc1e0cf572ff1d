// Long derived work (whole-library orders, smart mixes) runs when the page is
// idle and no command waits for its answer, so it never holds up the answer
// of an edit or the frame that shows it. It waits at most MAX_WAIT_MS.
import { commands_in_flight } from "../native";

const MAX_WAIT_MS = 3000;

export function when_idle(job: () => void): () => void {
  const start = Date.now();
  let cancel = () => {};
  const attempt = () => {
    if (commands_in_flight() > 0 && Date.now() - start < MAX_WAIT_MS) {
      schedule();
      return;
    }
    job();
  };
  const schedule = () => {
    if (typeof window.requestIdleCallback === "function") {
      const id = window.requestIdleCallback(attempt, { timeout: 1000 });
      cancel = () => window.cancelIdleCallback(id);
    } else {
      const id = window.setTimeout(attempt, 30);
      cancel = () => window.clearTimeout(id);
    }
  };
  schedule();
  return () => cancel();
}
