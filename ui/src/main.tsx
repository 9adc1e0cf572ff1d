import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { installNativeBridge } from "./native";
import { media_theme } from "./state/theme";

// Connect to the shell first, so events can arrive before the first command.
installNativeBridge();

// The first paint follows the platform's colour scheme until settings arrive.
document.documentElement.setAttribute("data-theme", media_theme());

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
