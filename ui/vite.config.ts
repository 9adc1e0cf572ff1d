import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The interface build; the tests have their own configuration (vitest.config.ts).
export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
  },
});
