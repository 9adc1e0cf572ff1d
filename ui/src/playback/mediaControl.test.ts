import { describe, expect, it } from "vitest";
import { apply_media_control } from "./mediaControl";
import { playing, rig, tracks } from "./testing";

const LIB = tracks("a", "b", "c");

describe("the desktop's media controls", () => {
  // Playing the middle track at 50 s: what each control sends to the core.
  it.each([
    [{ action: "play" }, []],
    [{ action: "pause" }, [["pause_playback", {}]]],
    [{ action: "play-pause" }, [["pause_playback", {}]]],
    [{ action: "stop" }, [["stop_playback", {}]]],
    [{ action: "next" }, [["play_queue_index", { index: 2 }]]],
    // Past the first seconds, Previous restarts the track as the button does.
    [{ action: "previous" }, [["seek_playback", { positionSeconds: 0 }]]],
    [{ action: "seek", offset: -20 }, [["seek_playback", { positionSeconds: 30 }]]],
    [{ action: "set-position", position: 120 }, [["seek_playback", { positionSeconds: 120 }]]],
    [{ action: "set-position", position: 999 }, [["seek_playback", { positionSeconds: 200 }]]],
    [{ action: "volume", volume: 140 }, [["set_playback_volume", { volumePercent: 100 }]]],
    [{ action: "seek", offset: "far" }, []],
    [{ action: "rewind" }, []],
    [null, []],
  ])("%j does what the player bar does", async (payload, sent) => {
    const r = rig(LIB);
    await playing(r, LIB, 1, 50);
    await apply_media_control(r.player, payload);
    expect(r.sent()).toEqual(sent);
  });

  it("plays when paused and leaves a paused player paused on pause", async () => {
    const r = rig(LIB);
    await playing(r, LIB, 0);
    r.player.onMpvProperty("pause", true);
    r.shell.clearCalls();
    await apply_media_control(r.player, { action: "pause" });
    expect(r.sent()).toEqual([]);
    await apply_media_control(r.player, { action: "play" });
    expect(r.sent()).toEqual([["resume_playback", {}]]);
  });
});
