// @vitest-environment node
import { describe, expect, it } from "vitest";
import { track } from "../../library/testing";
import type { AppSettings, OfflineDownload, OfflineDownloadProgress, Track } from "../../library/types";
import {
  backend_guidance, band_value_text, choose_preset, commit_bands, current_download_label, offline_entry_texts,
  offline_listing, offline_progress_note, sanitize_bands, shown_curve, with_backend_fields,
} from "./model";

const settings = (fields: Partial<AppSettings> = {}) =>
  ({ equalizer_preset: "flat", equalizer_bands: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0], ...fields }) as AppSettings;

describe("equaliser", () => {
  it.each([
    ["eight values get two zeros", [1, 2, 3, 4, 5, 6, -1, -2], [1, 2, 3, 4, 5, 6, -1, -2, 0, 0]],
    ["gains are bounded to ±6", [7, -9, 6, -6, 0, 0, 0, 0, 0, 0], [6, -6, 6, -6, 0, 0, 0, 0, 0, 0]],
    ["non-numbers and extra entries", [null, "2", Number.NaN, 1, 1, 1, 1, 1, 1, 1, 9], [0, 0, 0, 1, 1, 1, 1, 1, 1, 1]],
    ["not a list", "flat", [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]],
  ])("sanitising: %s", (_n, input, expected) => {
    expect(sanitize_bands(input)).toEqual(expected);
  });

  it("Manual from bass boost keeps the bass-boost curve as its bands", () => {
    const manual = choose_preset(settings({ equalizer_preset: "bass_boost" }), "manual");
    expect(manual.equalizer_preset).toBe("manual");
    expect(manual.equalizer_bands).toEqual([2.3, 2.6, 2.2, 1.4, 0.5, 0, 0, -0.2, -0.3, 0]);
    expect(shown_curve(manual)).toEqual(manual.equalizer_bands);
    // Another preset changes only the preset.
    expect(choose_preset(manual, "vocal")).toEqual({ ...manual, equalizer_preset: "vocal" });
  });

  it("a released slider saves only a changed curve, clamped", () => {
    const manual = settings({ equalizer_preset: "manual", equalizer_bands: [1, 1, 1, 1, 1, 1, 1, 1, 1, 1] });
    expect(commit_bands(manual, [1, 1, 1, 1, 1, 1, 1, 1, 1, 1])).toBeNull();
    expect(commit_bands(manual, [1, 7, 1, 1, 1, 1, 1, 1, 1, 1])?.equalizer_bands).toEqual([1, 6, 1, 1, 1, 1, 1, 1, 1, 1]);
  });

  it.each([[2.3, "+2.3"], [0, "0.0"], [-0.3, "-0.3"], [9, "+6.0"]])("shows %s as %s", (gain, text) => {
    expect(band_value_text(gain)).toBe(text);
  });
});

describe("backend block", () => {
  it.each([
    ["no URL", { url: " ", user: "u", password: "p" }, false, /^Enter the backend URL to enable the connection check\. Example: http:\/\/127\.0\.0\.1:2104$/],
    ["only a URL", { url: "http://h", user: "", password: "" }, false, /^Enter the Tamber backend username and password/],
    ["verified", { url: "http://h", user: "u", password: "p" }, true, /^Backend verified\./],
    ["not checked yet", { url: "http://h", user: "u", password: "p" }, false, /^Check the backend first\./],
  ])("guidance: %s", (_n, fields, enabled, pattern) => {
    expect(backend_guidance(fields, enabled)).toMatch(pattern);
  });

  it("saves URL and user name trimmed, the password as typed, empty as none", () => {
    expect(with_backend_fields(settings(), { url: "  http://h:2104/ ", user: " me ", password: " secret " }))
      .toMatchObject({ tamber_backend_url: "http://h:2104/", tamber_backend_username: "me", tamber_backend_password: " secret " });
    expect(with_backend_fields(settings(), { url: " ", user: "", password: "" }))
      .toMatchObject({ tamber_backend_url: null, tamber_backend_username: null, tamber_backend_password: null });
  });
});

describe("offline copies", () => {
  it("13 copies show the 12 newest and say how many are cached", () => {
    const copies = Array.from({ length: 13 }, (_, i) => ({ track_path: `tamber-track:${i}` }) as OfflineDownload);
    const { shown, note } = offline_listing(copies);
    expect(shown.map((c) => c.track_path)).toEqual(copies.slice(0, 12).map((c) => c.track_path));
    expect(note).toBe("Showing the latest 12 offline copies. Tamber is currently caching 13 tracks on this computer.");
    expect(offline_listing(copies.slice(0, 12)).note).toBeNull();
  });

  const copy = (track_path: string) => ({ track_path }) as OfflineDownload;
  it.each<[string, Partial<Track> | null, string, string]>([
    ["tamber-track:7", { title: "Blue", artist: "Ann", album: "Night" }, "Blue", "Ann — Night"],
    ["tamber-track:7", { title: "Blue", artist: "Ann", album: null }, "Blue", "Ann"],
    ["tamber-track:7", { title: "Blue", artist: null }, "Blue", "tamber-track:7"],
    ["/cache/a/Blue.flac", null, "Blue.flac", "/cache/a/Blue.flac"],
    ["/cache/a/", null, "/cache/a/", "/cache/a/"],
  ])("lists %s with %j by title and subtitle", (path, fields, title, subtitle) => {
    expect(offline_entry_texts(copy(path), fields ? track({ path, ...fields }) : undefined)).toEqual({ title, subtitle });
  });

  it("names the current download and notes a batch's state", () => {
    const progress = (fields: Partial<OfflineDownloadProgress>) =>
      ({ operation: "download", status: "running", current_track_path: null, error_message: null, ...fields }) as OfflineDownloadProgress;
    const running = progress({ current_track_path: "/c/x/Song.mp3" });
    expect(current_download_label(running, undefined)).toBe("Song.mp3");
    expect(current_download_label(running, track({ title: "Song" }))).toBe("Song");
    expect([
      offline_progress_note(running, "Song"),
      offline_progress_note(progress({ operation: "remove" }), "Song"),
      offline_progress_note(progress({ status: "error", error_message: "Disk full" }), "Song"),
      offline_progress_note(progress({ status: "completed" }), null),
      offline_progress_note(progress({}), null),
    ]).toEqual([
      "Current track: Song",
      "Current removal: Song",
      "Disk full",
      "The latest offline batch finished successfully.",
      "Tamber is processing your offline media selection in the background.",
    ]);
  });
});
