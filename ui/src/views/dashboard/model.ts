// The dashboard's derived lists.
import { sample, timestamp_value, type AlbumSummary, type ArtistSummary, type RandomSource, type SmartMix } from "../../library";
import type { Track } from "../../library/types";

export interface MixSection {
  id: "library" | "signatures" | "vibes";
  title: string;
  mixes: SmartMix[];
}

const LIBRARY_MIXES = ["Favourites", "Top rated", "Most played", "Recently played"];
const VIBE_MIXES = ["Wind down", "Cruise & groove", "Lift & energy", "Get on your feet"];

function named(mixes: readonly SmartMix[], names: readonly string[]): SmartMix[] {
  return names.flatMap((name) => mixes.filter((m) => m.name === name));
}

// The three sections in order, each left out when it holds no mix.
export function mix_sections(mixes: readonly SmartMix[]): MixSection[] {
  const sections: MixSection[] = [
    { id: "library", title: "From your library", mixes: named(mixes, LIBRARY_MIXES) },
    { id: "signatures", title: "Library signatures", mixes: mixes.filter((m) => m.id.startsWith("signature:")) },
    { id: "vibes", title: "Vibes", mixes: named(mixes, VIBE_MIXES) },
  ];
  return sections.filter((s) => s.mixes.length > 0);
}

export function section_columns(count: number): number {
  return Math.min(4, Math.max(1, count));
}

export function recent_albums(albums: readonly AlbumSummary[]): AlbumSummary[] {
  return albums
    .filter((a) => a.addedAt)
    .sort((a, b) => (b.addedAt! > a.addedAt! ? 1 : b.addedAt! < a.addedAt! ? -1 : 0))
    .slice(0, 5);
}

export function featured_albums(albums: readonly AlbumSummary[], random: RandomSource): AlbumSummary[] {
  return sample(albums, 5, random);
}

export function quick_picks(seasonal: readonly Track[], random: RandomSource): Track[] {
  return sample(seasonal, 10, random);
}

// Most tracks first; equal counts keep their order.
export function top_artists(artists: readonly ArtistSummary[]): ArtistSummary[] {
  return [...artists].sort((a, b) => b.count - a.count).slice(0, 6);
}

export function added_value(album: AlbumSummary): number {
  return timestamp_value(album.addedAt);
}
