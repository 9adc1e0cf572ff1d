import { render, screen } from "@testing-library/react";
import { installMemoryTransport } from "../../native/memoryTransport";
import { PLAYBACK_COMMANDS } from "../../playback/testing";
import { makePayload, makeStartup, makeTrack } from "../../state/fixtures";
import { AppShell } from "../../shell/AppShell";

function start(tracks: ReturnType<typeof makeTrack>[], source: "local_folders" | "tamber_backend" = "local_folders") {
  const shell = installMemoryTransport();
  for (const name of PLAYBACK_COMMANDS) shell.answer(name, null);
  shell.answer("get_playback_state", { path: null, paused: true, idle: true, position_seconds: 0, duration_seconds: 0, playlist_position: null, volume: 80, muted: false, audio_device: "auto", audio_devices: [] });
  shell.answer("bootstrap_cached_app_state", makeStartup(makePayload({ library: { tracks, track_count: tracks.length, album_count: 0, artist_count: 0 } }, { library_source: source })));
  shell.answer("get_runtime_info", { app_version: "1", loudness_analysis_version: 1 });
  shell.answer("list_offline_downloads", []);
  shell.answer("get_missing_library_roots", []);
  shell.answer("get_cover_art", null);
  shell.answer("get_artist_image", null);
  shell.answerOperation("window.theme", "light");
  shell.answerOperation("window.set_theme", null);
  render(<AppShell />);
}

describe("dashboard", () => {
  it("shows only the welcome screen for an empty local library", async () => {
    start([]);
    expect(await screen.findByRole("heading", { name: "Welcome to Tamber" })).toBeTruthy();
    expect(screen.getByText("No music yet")).toBeTruthy();
    expect(screen.getByRole("button", { name: "+ Add folder" })).toBeTruthy();
    expect(screen.queryByText("Quick picks")).toBeNull();
  });

  it("shows the full layout with one track, and in backend mode even when empty", async () => {
    start([makeTrack("/m/a.flac", { title: "A", album: "Alb", artist: "Ann", added_at: "2024-01-01T00:00:00Z" })]);
    expect(await screen.findByRole("heading", { name: "What are we listening to?" })).toBeTruthy();
    expect(screen.getByText("1 tracks across 1 albums and 1 artists.")).toBeTruthy();
    expect(screen.getByText("Recently added")).toBeTruthy();
    expect(screen.getByText("Quick picks")).toBeTruthy();
  });

  it("keeps the full layout for an empty backend library", async () => {
    start([], "tamber_backend");
    expect(await screen.findByRole("heading", { name: "What are we listening to?" })).toBeTruthy();
    expect(screen.queryByText("Welcome to Tamber")).toBeNull();
  });
});
