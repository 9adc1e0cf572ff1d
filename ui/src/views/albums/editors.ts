// The token rules of the album genre and source-tag editors: what is selected,
// what is offered for a typed text, and what adding a text selects.
import {
  compare_loose,
  genre_key,
  genre_label,
  source_tag_key,
  split_genres,
  split_source_tags,
  SOURCE_TAG_PRESETS,
} from "../../library";

export interface TokenKind {
  key(text: string | null | undefined): string | null;
  label(key: string): string;
  // The labels a typed or stored text holds, distinct, in order.
  split(text: string | null | undefined): string[];
}

export const GENRES: TokenKind = {
  key: genre_key,
  label: genre_label,
  split: (text) => split_genres(text).map((e) => e.label),
};

export const SOURCE_TAGS: TokenKind = {
  key: source_tag_key,
  label: (key) => key,
  split: (text) => split_source_tags(text ?? ""),
};

export const OPTION_LIMIT = 24;

function distinct_sorted(kind: TokenKind, labels: Iterable<string>): string[] {
  const byKey = new Map<string, string>();
  for (const label of labels) {
    const key = kind.key(label);
    if (key !== null && !byKey.has(key)) byKey.set(key, label);
  }
  return [...byKey.values()].sort(compare_loose);
}

export function sorted_suggestions(kind: TokenKind, labels: Iterable<string>): string[] {
  return distinct_sorted(kind, labels);
}

// Appends each text's label unless its key is empty or already chosen.
export function add_tokens(kind: TokenKind, selected: readonly string[], texts: readonly string[]): string[] {
  const next = [...selected];
  const keys = new Set(next.map((l) => kind.key(l)));
  for (const text of texts) {
    const key = kind.key(text);
    if (key === null || keys.has(key)) continue;
    keys.add(key);
    next.push(kind.label(key));
  }
  return next;
}

export function remove_token(kind: TokenKind, selected: readonly string[], label: string): string[] {
  const key = kind.key(label);
  return selected.filter((l) => kind.key(l) !== key);
}

// Enter with a typed text adds the labels it splits into, or the label of its key.
export function typed_tokens(kind: TokenKind, typed: string): string[] {
  const labels = kind.split(typed);
  if (labels.length > 0) return labels;
  const key = kind.key(typed);
  return key === null ? [] : [kind.label(key)];
}

export interface Offer {
  candidates: string[];
  options: string[];
  // "Add …" leads the options when some typed candidate is not offered.
  create: string | null;
}

export function offer(
  kind: TokenKind,
  typed: string,
  selected: readonly string[],
  suggestions: readonly string[],
  available: readonly string[],
  noun: string,
): Offer {
  const chosen = new Set(selected.map((l) => kind.key(l)));
  const candidates = kind.split(typed).filter((l) => !chosen.has(kind.key(l)));
  const needle = typed.trim().toLowerCase();
  const needleKey = kind.key(typed);
  const all = distinct_sorted(kind, [...suggestions, ...available]).filter((l) => !chosen.has(kind.key(l)));
  const options = needle
    ? all.filter((l) => {
        const key = kind.key(l) ?? "";
        return l.toLowerCase().includes(needle) || key.includes(needle) || (needleKey !== null && key.includes(needleKey));
      })
    : all;
  const offered = new Set(options.map((l) => kind.key(l)));
  const missing = candidates.some((c) => !offered.has(kind.key(c)));
  const create =
    candidates.length > 0 && missing ? `Add ${candidates.length === 1 ? candidates[0] : `${candidates.length} ${noun}`}` : null;
  return { candidates, options: options.slice(0, OPTION_LIMIT), create };
}

export const SOURCE_PRESETS: readonly string[] = SOURCE_TAG_PRESETS;
