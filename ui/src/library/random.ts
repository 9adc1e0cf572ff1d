// Shuffles and samples take their random source, so tests can fix it.
export type RandomSource = () => number;

// Fisher–Yates over a copy.
export function shuffle<T>(items: readonly T[], random: RandomSource): T[] {
  const copy = [...items];
  for (let i = copy.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [copy[i], copy[j]] = [copy[j], copy[i]];
  }
  return copy;
}

export function sample<T>(items: readonly T[], n: number, random: RandomSource): T[] {
  if (items.length <= n) return [...items];
  return shuffle(items, random).slice(0, Math.max(0, n));
}
