// The interface's library model: pure helpers over the core's records.
export * from "./types";
export * from "./text";
export * from "./vibes";
export * from "./seasons";
export * from "./albums";
export * from "./format";
export * from "./sorts";
export * from "./random";
export * from "./edits";
export * from "./mixes";
