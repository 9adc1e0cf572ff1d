// @vitest-environment node
import { parse_audio_device_list, read_mpv_property, stream_url_to_track_ref } from "./mpvProperty";

describe("mpv-property readings", () => {
  it.each([
    ["volume", 140, 100],
    ["volume", -3, 0],
    ["volume", 55.5, 55.5],
    ["volume", "80%", 80],
    ["volume", null, 80],
    ["time-pos", 12.5, 12.5],
    ["time-pos", null, 0],
    ["duration", "x", 0],
    ["pause", true, true],
    ["pause", "true", false],
    ["idle-active", 1, false],
    ["mute", true, true],
  ])("%s %j gives %j", (name, data, expected) => {
    expect(read_mpv_property(name, data)?.value).toEqual(expected);
  });

  it("takes a device name only when it is a non-empty text, and a device list only with entries", () => {
    expect(read_mpv_property("audio-device", "")).toBeNull();
    expect(read_mpv_property("audio-device", 3)).toBeNull();
    expect(read_mpv_property("audio-device", "pulse")).toEqual({ kind: "audioDevice", value: "pulse" });
    expect(read_mpv_property("audio-device-list", [])).toBeNull();
    expect(read_mpv_property("unknown", 1)).toBeNull();
    expect(read_mpv_property("path", 3)).toEqual({ kind: "path", value: null });
  });

  it("parses the device list: drops malformed and repeated entries, fills descriptions", () => {
    expect(
      parse_audio_device_list([
        { name: "auto", description: " " },
        { name: "pulse/sink", description: "Speakers" },
        { name: "alsa" },
        { name: "pulse/sink", description: "again" },
        { description: "nameless" },
        "text",
        null,
        [1],
      ]),
    ).toEqual([
      { name: "auto", description: "System default" },
      { name: "pulse/sink", description: "Speakers" },
      { name: "alsa", description: "alsa" },
    ]);
    expect(parse_audio_device_list({ name: "auto" })).toEqual([]);
  });
});

describe("stream_url_to_track_ref", () => {
  const backend = (url: string | null) => ({ library_source: "tamber_backend" as const, tamber_backend_url: url });
  const offline = new Map([["/cache/7.flac", "tamber-track:7"]]);

  it.each([
    ["local mode keeps any path", "http://srv/api/stream/1", { library_source: "local_folders" as const, tamber_backend_url: "http://srv" }, "http://srv/api/stream/1"],
    ["a track reference stays", "tamber-track:5", backend("http://srv"), "tamber-track:5"],
    ["an offline copy gives its reference", "/cache/7.flac", backend("http://srv"), "tamber-track:7"],
    ["a stream URL gives the decoded id", "http://srv:4533/api/stream/a%2Fb%20c?format=mp3", backend(" http://srv:4533/ "), "tamber-track:a/b c"],
    ["the backend's own base path counts", "https://h/music//api/stream/42", backend("https://h/music///"), "tamber-track:42"],
    ["another origin stays", "http://other:4533/api/stream/1", backend("http://srv:4533"), "http://other:4533/api/stream/1"],
    ["another prefix stays", "http://srv/api/download/1", backend("http://srv"), "http://srv/api/download/1"],
    ["an empty id stays", "http://srv/api/stream/", backend("http://srv"), "http://srv/api/stream/"],
    ["no backend URL keeps the path", "http://srv/api/stream/1", backend(null), "http://srv/api/stream/1"],
    ["an unparsable path stays", "/music/a.flac", backend("http://srv"), "/music/a.flac"],
  ])("%s", (_case, path, settings, expected) => {
    expect(stream_url_to_track_ref(path, settings, offline)).toBe(expected);
  });

  it("gives none without a path", () => {
    expect(stream_url_to_track_ref(null, backend("http://srv"), offline)).toBeNull();
    expect(stream_url_to_track_ref("", backend("http://srv"), offline)).toBeNull();
  });
});
