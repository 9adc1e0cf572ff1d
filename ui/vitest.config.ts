import { defineConfig } from "vitest/config";

// The test runner brings its own Vite, so the build's plugins stay out of it;
// TSX is compiled as tsconfig.json says (react-jsx).
export default defineConfig({
  test: {
    environment: "jsdom",
    // Component tests render the whole shell; a busy machine can take seconds.
    testTimeout: 60000,
    // One time zone for every machine; tests that format for a locale name it.
    env: { TZ: "UTC" },
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
