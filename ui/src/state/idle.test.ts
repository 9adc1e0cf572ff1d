import { installMemoryTransport } from "../native/memoryTransport";
import { invoke } from "../native";
import { when_idle } from "./idle";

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
});
