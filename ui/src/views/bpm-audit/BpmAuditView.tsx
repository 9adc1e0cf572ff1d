import { ViewPlaceholder } from "../../shell/ViewPlaceholder";

export function BpmAuditView() {
  return <ViewPlaceholder title="BPM audit" />;
}
