import { AppShell } from "./shell/AppShell";
import "./styles/app.css";

export function App() {
  return <AppShell />;
}
