// Enter in a dialog's text field submits the dialog, as its primary button
// would; nothing happens while that button is disabled or an input method is
// still composing the text.
import type { KeyboardEvent } from "react";

export function enter_submits(enabled: boolean, submit: () => void) {
  return (e: KeyboardEvent<HTMLInputElement>): void => {
    if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
    e.preventDefault();
    if (enabled) submit();
  };
}
