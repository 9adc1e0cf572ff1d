import { ViewPlaceholder } from "../../shell/ViewPlaceholder";

export function DashboardView() {
  return <ViewPlaceholder title="Dashboard" />;
}
