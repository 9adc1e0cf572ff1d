import { act, fireEvent, render } from "@testing-library/react";
import { useState } from "react";
import { Tooltips } from "./Tooltips";

function Player() {
  const [playing, setPlaying] = useState(false);
  const [open, setOpen] = useState(true);
  return (
    <>
      {open && <button type="button" title={playing ? "Pause" : "Play"} onClick={() => setPlaying((p) => !p)}>▶</button>}
      <button type="button" onClick={() => setPlaying((p) => !p)}>toggle</button>
      <button type="button" onClick={() => setOpen(false)}>close</button>
      <Tooltips />
    </>
  );
}

const tip = () => document.querySelector(".app-tooltip")?.textContent ?? null;
const button = (name: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === name)!;

describe("tooltips", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("hold the title aside while the engine reads it, follow a new title, and go with a press or the control", async () => {
    render(<Player />);
    const play = button("▶");
    fireEvent.pointerMove(play, { clientX: 5, clientY: 5 });
    // Held aside during the move, back for names and lookups in the next task.
    expect(play.hasAttribute("title")).toBe(false);
    act(() => vi.advanceTimersByTime(0));
    expect(play.getAttribute("title")).toBe("Play");
    expect(tip()).toBeNull();
    act(() => vi.advanceTimersByTime(600));
    expect(tip()).toBe("Play");

    // The state changes while the pointer rests: the tooltip follows (the
    // page's observer answers in a microtask).
    await act(async () => button("toggle").click());
    expect(tip()).toBe("Pause");

    fireEvent.pointerDown(play);
    expect(tip()).toBeNull();
    act(() => vi.advanceTimersByTime(600));
    expect(tip()).toBeNull();

    fireEvent.pointerMove(document.body);
    fireEvent.pointerMove(play, { clientX: 5, clientY: 5 });
    act(() => vi.advanceTimersByTime(600));
    expect(tip()).toBe("Pause");
    await act(async () => button("close").click());
    expect(tip()).toBeNull();
  });
});
