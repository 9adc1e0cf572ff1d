import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
  },
  test: {
    environment: "jsdom",
    // Component tests render the whole shell; a busy machine can take seconds.
    testTimeout: 60000,
    // One time zone for every machine; tests that format for a locale name it.
    env: { TZ: "UTC" },
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
