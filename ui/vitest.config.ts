import { defineConfig } from "vitest/config";

// The test runner brings its own Vite, so the build's plugins stay out of it;
// TSX is compiled as tsconfig.json says (react-jsx).
export default defineConfig({
  test: {
    // Tests of plain logic name the node environment in their first line: a
    // DOM costs each file that loads one its own setup.
    environment: "jsdom",
    // A ceiling, not a measure: a busy two-core machine can take many seconds
    // for what a quiet one renders at once.
    testTimeout: 180_000,
    hookTimeout: 180_000,
    setupFiles: ["src/testSetup.ts"],
    // One time zone for every machine; tests that format for a locale name it.
    env: { TZ: "UTC" },
    // scripts/ holds the checks of the build's own tools and assets.
    include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.mjs"],
  },
});
