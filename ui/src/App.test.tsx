import { render, screen } from "@testing-library/react";
import { App } from "./App";
import { setTransport } from "./native";

describe("App", () => {
  it("outside the app window ends on the failure card with the bridge's text", async () => {
    setTransport(null);
    render(<App />);
    expect(await screen.findByText("Tamber couldn't finish launching")).toBeTruthy();
    expect(screen.getAllByText(/The Tamber window is not available/).length).toBeGreaterThan(0);
  });
});
