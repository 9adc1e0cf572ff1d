import { ViewPlaceholder } from "../../shell/ViewPlaceholder";

export function AboutView() {
  return <ViewPlaceholder title="About" />;
}
