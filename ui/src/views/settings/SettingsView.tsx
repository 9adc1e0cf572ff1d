import { ViewPlaceholder } from "../../shell/ViewPlaceholder";

export function SettingsView() {
  return <ViewPlaceholder title="Settings" />;
}
