// The page's answer reader over answers the C++ writers wrote from a real
// database (tests/db/answer_writer.cpp, run by CTest before this suite). The
// reader finds the track list by the writer's key order, `{"id":` first in
// each track, then `"tracks":[` and `],"track_count":`, which only the real
// bytes can show: the other reader tests write their answers with
// JSON.stringify.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { BootstrapPayload } from "../library/types";
import { reuse_payload } from "../state/reuse";
import * as markers from "./answerMarkers";
import { AnswerReader, ArrivingAnswer, ByteText, StringText, WindowAnswers, track_list_region, type ToldAnswer } from "./answerText";

const folder = process.env.TAMBER_ANSWER_PAYLOADS;
const answer = (name: string) => new Uint8Array(readFileSync(join(folder ?? "", name)));

// As the window wraps an answer it sends inline (gtk_shell.cpp, answer_head).
const message = (bytes: Uint8Array, id: number) =>
  new StringText(`{"kind":"answer","id":${id},"ok":true,"value":${new TextDecoder().decode(bytes)}}`);

type Read = (bytes: Uint8Array, id: number) => BootstrapPayload;

const kinds: { kind: string; reader: () => Read }[] = [
  {
    kind: "answer bytes read whole",
    reader: () => {
      const r = new AnswerReader<ByteText>();
      return (bytes) => r.read(new ByteText(bytes)) as BootstrapPayload;
    },
  },
  {
    kind: "answer bytes compared as they arrive",
    reader: () => {
      const r = new AnswerReader<ByteText>();
      return (bytes) => {
        const kept = r.kept_text();
        const arriving = kept ? new ArrivingAnswer(kept, bytes.length) : null;
        for (let from = 0; from < bytes.length; from += 97) arriving?.add(bytes, from, Math.min(bytes.length, from + 97));
        return r.read(new ByteText(bytes), arriving) as BootstrapPayload;
      };
    },
  },
  {
    kind: "window messages",
    reader: () => {
      const r = new AnswerReader<StringText>();
      return (bytes, id) => (r.read(message(bytes, id)) as { value: BootstrapPayload }).value;
    },
  },
];

describe.skipIf(!folder)("the page reads the C++ writers' library answers", () => {
  const texts = folder ? ["first.json", "second.json", "third.json"].map(answer) : [];
  const parsed = texts.map((bytes) => JSON.parse(new TextDecoder().decode(bytes)) as BootstrapPayload);

  it("finds the track list where the writer put it", () => {
    for (const [i, bytes] of texts.entries()) {
      const text = new TextDecoder().decode(bytes);
      const region = track_list_region(new StringText(text));
      expect(region).not.toBeNull();
      expect(JSON.parse(`[${text.slice(region!.start, region!.end)}]`)).toEqual(parsed[i].library.tracks);
    }
  });

  it.each(kinds)("as $kind: each answer reads as a whole parse would, keeping the tracks that did not change", ({ reader }) => {
    const read = reader();
    const [first, second, third] = texts.map((bytes, i) => read(bytes, i + 1));
    parsed.forEach((value, i) => expect([first, second, third][i]).toEqual(value));

    expect(first.library.track_count).toBe(3);
    expect(first.library.tracks.map((t) => t.title)).toEqual([
      'Marker {"id":"x"} and ],"track_count":9 inside',
      "Café ♪",
      "Third",
    ]);
    expect(first.library.tracks.map((t) => t.source_tags)).toEqual([["vinyl"], ["vinyl"], ["vinyl"]]);

    // The edit changed one track: the others are the objects read before.
    expect(second.library.tracks[1].rating).toBe(4);
    expect(second.library.tracks[0]).toBe(first.library.tracks[0]);
    expect(second.library.tracks[2]).toBe(first.library.tracks[2]);

    // A track added before the others, the counts after the list changed.
    expect(third.library.track_count).toBe(4);
    expect(third.library.tracks[0].path).toBe("/music/A/01.flac");
    expect(third.library.tracks.slice(1)).toEqual(second.library.tracks);
    expect(third.library.tracks[3]).toBe(second.library.tracks[2]);
  });

  it("keeps the current payload's objects where the next answer equals them", () => {
    const read = kinds[0].reader();
    const first = read(texts[0], 1);
    const second = reuse_payload(first, read(texts[1], 2));
    expect(second.settings).toBe(first.settings);
    expect(second.playlists).toBe(first.playlists);
    expect(second.library).not.toBe(first.library);
    expect(second.library.tracks[1].rating).toBe(4);
    expect(second.library.tracks[0]).toBe(first.library.tracks[0]);
  });

  it("relies on the markers the writer declares", () => {
    expect({ ...markers }).toEqual(JSON.parse(readFileSync(join(folder ?? "", "markers.json"), "utf8")));
  });

  it("rebuilds the answers the C++ side told against the last one, as a whole parse would", () => {
    const window = new WindowAnswers();
    const told = (name: string) => JSON.parse(readFileSync(join(folder ?? "", `${name}.told.json`), "utf8")) as ToldAnswer;
    // As the window's bridge reads a told answer (webkit.ts): its value, or
    // its bytes rebuilt to be read whole.
    const read = (name: string) => {
      const made = window.told(told(name));
      expect(made).not.toBeNull();
      if (made && "value" in made) return { value: made.value, whole: false };
      return { value: window.read_whole(name, (made as { bytes: Uint8Array }).bytes), whole: true };
    };
    const first = window.read_whole("first", texts[0]) as BootstrapPayload;
    expect(first).toEqual(parsed[0]);

    // The edit of the middle track: runs cut to whole tracks around it, the
    // other two taken over as the objects read before.
    const second = read("second");
    expect(second.whole).toBe(false);
    expect(second.value).toEqual(parsed[1]);
    const tracks = (second.value as BootstrapPayload).library.tracks;
    expect(tracks[0]).toBe(first.library.tracks[0]);
    expect(tracks[2]).toBe(first.library.tracks[2]);

    // A track added first: told as it is, however it is read.
    expect(read("third").value).toEqual(parsed[2]);
  });

  it("rebuilds the first edit's answer told in a little text against the start-up answer, which wraps the state", () => {
    const window = new WindowAnswers();
    const startup = answer("startup.json");
    expect(window.read_whole("startup", startup)).toEqual(JSON.parse(new TextDecoder().decode(startup)));
    const told = JSON.parse(readFileSync(join(folder ?? "", "after_startup.told.json"), "utf8")) as ToldAnswer;
    expect(told.base).toBe("startup");
    const text = (told.ops ?? []).reduce<number>((n, op) => n + (typeof op === "string" ? op.length : 0), 0);
    expect(text).toBeLessThan(4096);
    const made = window.told(told);
    expect(made).not.toBeNull();
    expect(made && "value" in made ? made.value : null).toEqual(JSON.parse(new TextDecoder().decode(answer("after_startup.json"))));
  });
});
