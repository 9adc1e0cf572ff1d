import { installMemoryTransport } from "../native/memoryTransport";
import { invoke } from "../native";
import { in_slices, when_idle } from "./idle";

describe("work for idle time", () => {
  afterEach(() => vi.useRealTimers());

  it("waits for the commands in flight and the frames of their answers", async () => {
    vi.useFakeTimers();
    const shell = installMemoryTransport();
    const held = shell.hold("set_track_favorite");
    const answer = invoke("set_track_favorite", { path: "/a.flac", favorite: true });
    const job = vi.fn();
    when_idle(job);
    await vi.advanceTimersByTimeAsync(5000);
    expect(job).not.toHaveBeenCalled();
    held.resolve(null);
    await answer;
    await vi.advanceTimersByTimeAsync(50);
    expect(job).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(job).toHaveBeenCalledTimes(1);
  });

  it("runs nothing once cancelled", async () => {
    vi.useFakeTimers();
    installMemoryTransport();
    const job = vi.fn();
    when_idle(job)();
    await vi.advanceTimersByTimeAsync(5000);
    expect(job).not.toHaveBeenCalled();
  });

  // Each step of this work takes 3 ms of the page's clock.
  function* work(steps: number, log: number[]) {
    for (let n = 0; n < steps; n++) {
      clock += 3;
      log.push(n);
      yield;
    }
    return "built";
  }
  let clock = 0;

  it("runs stepped work in slices with a task between them", async () => {
    vi.useFakeTimers();
    installMemoryTransport();
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    const log: number[] = [];
    const slices: number[][] = [];
    const done = vi.fn();
    in_slices(() => work(10, log), done);
    // Whatever runs between two slices sees where the work stands. (The
    // work may first wait out the settle of an earlier test's command.)
    for (let t = 0; t < 20_000 && !done.mock.calls.length; t++) {
      await vi.advanceTimersByTimeAsync(1);
      if (log.length > slices.flat().length) slices.push(log.slice(slices.flat().length));
    }
    expect(slices).toEqual([[0, 1, 2], [3, 4, 5], [6, 7, 8], [9]]);
    expect(done).toHaveBeenCalledWith("built");
    vi.restoreAllMocks();
  });

  it("puts the next slice off while input was just handled", async () => {
    vi.useFakeTimers();
    installMemoryTransport();
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    const log: number[] = [];
    const done = vi.fn();
    in_slices(() => work(10, log), done);
    for (let t = 0; t < 20_000 && log.length === 0; t++) await vi.advanceTimersByTimeAsync(1);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    await vi.advanceTimersByTimeAsync(150);
    expect(log).toEqual([0, 1, 2]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(done).toHaveBeenCalledWith("built");
    vi.restoreAllMocks();
  });

  it("stops between slices once cancelled", async () => {
    vi.useFakeTimers();
    installMemoryTransport();
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    const log: number[] = [];
    const done = vi.fn();
    const stop = in_slices(() => work(10, log), done);
    for (let t = 0; t < 20_000 && log.length === 0; t++) await vi.advanceTimersByTimeAsync(1);
    stop();
    await vi.advanceTimersByTimeAsync(5000);
    expect(log).toEqual([0, 1, 2]);
    expect(done).not.toHaveBeenCalled();
    vi.restoreAllMocks();
  });
});
