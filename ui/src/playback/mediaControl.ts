// The desktop's media controls (its media keys, lock screen and panel): the
// shell hands each one over as "media-control", and it does what the player
// bar's own control does, so shuffle, repeat, play counts and the saved
// session follow as after a click.
import type { PlaybackController } from "./controller";

export const MEDIA_CONTROL_EVENT = "media-control";

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function apply_media_control(player: PlaybackController, payload: unknown): Promise<void> {
  if (!payload || typeof payload !== "object") return Promise.resolve();
  const { action, offset, position, volume } = payload as Record<string, unknown>;
  const playing = player.getState().playing;
  switch (action) {
    case "play":
      return playing ? Promise.resolve() : player.togglePlay();
    case "pause":
      return playing ? player.togglePlay() : Promise.resolve();
    case "play-pause":
      return player.togglePlay();
    case "stop":
      return player.stop();
    case "next":
      return player.next();
    case "previous":
      return player.previous();
    case "seek":
      return finite(offset) ? player.commitScrub(player.view().shownPosition + offset) : Promise.resolve();
    case "set-position":
      return finite(position) ? player.commitScrub(position) : Promise.resolve();
    case "volume":
      return finite(volume) ? player.changeVolume(volume) : Promise.resolve();
    default:
      return Promise.resolve();
  }
}
