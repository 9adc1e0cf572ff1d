// @vitest-environment node
import { run_steps, sorted_steps, STEP } from "./steps";

describe("sorted_steps", () => {
  // Pairs ordered by their first number only: the second shows where ties land.
  const byFirst = (a: number[], b: number[]) => a[0] - b[0];
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const list = (n: number, spread: number) => Array.from({ length: n }, (_, i) => [Math.floor(random() * spread), i]);
  it.each<[string, number[][]]>([
    ["no items", []],
    ["one item", [[3, 0]]],
    ["one short run", list(23, 5)],
    ["a run and one more", list(25, 5)],
    ["all equal", list(300, 1)],
    ["already in order", Array.from({ length: 500 }, (_, i) => [i >> 2, i])],
    ["reversed", Array.from({ length: 500 }, (_, i) => [500 - i, i])],
    ["many ties", list(5000, 40)],
    ["few ties", list(20000, 1e9)],
  ])("is the stable sort's order with %s", (_, items) => {
    const steps = sorted_steps(items, byFirst);
    let yields = 0;
    let next = steps.next();
    for (; !next.done; next = steps.next()) yields++;
    expect(next.value).toEqual([...items].sort(byFirst));
    // A sort of many items stops now and then, a short one need not.
    if (items.length * Math.log2(items.length) > 4 * STEP) expect(yields).toBeGreaterThan(0);
  });

  it("leaves its input as it was", () => {
    const items = list(100, 10);
    const copy = items.map((p) => [...p]);
    run_steps(sorted_steps(items, byFirst));
    expect(items).toEqual(copy);
  });
});
