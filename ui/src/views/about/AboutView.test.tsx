import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installMemoryTransport } from "../../native/memoryTransport";
import { AppStateProvider } from "../../state/AppState";
import { startedStores } from "../../state/fixtures";
import { AboutView } from "./AboutView";
import { ABOUT_LINKS } from "./links";

afterEach(cleanup);

function renderAbout(version: string | null) {
  const stores = startedStores(undefined, version ? { app_version: version, loudness_analysis_version: 2 } : null);
  const setStatus = vi.spyOn(stores.feedback, "setStatus");
  render(<AppStateProvider stores={stores}><AboutView /></AppStateProvider>);
  return setStatus;
}

describe("About", () => {
  it("every project address is http or https", () => {
    for (const url of ABOUT_LINKS) expect(new URL(url).protocol).toMatch(/^https?:$/);
  });

  it("shows the version, or a dash and Unavailable without one", () => {
    renderAbout("0.1.2");
    expect(screen.getByText("Version 0.1.2")).toBeTruthy();
    cleanup();
    renderAbout(null);
    expect(screen.getByText("Version —")).toBeTruthy();
    expect(screen.getByText("Unavailable")).toBeTruthy();
  });

  it("opens View source, and a refused link becomes the status", async () => {
    const shell = installMemoryTransport();
    shell.failOnce("open_external_url", "Unable to open link");
    const setStatus = renderAbout("0.1.2");
    await act(async () => fireEvent.click(screen.getByText("View source")));
    expect(shell.argsOf("open_external_url")).toEqual([{ url: ABOUT_LINKS[1] }]);
    expect(setStatus).toHaveBeenCalledWith("Unable to open link");
  });
});
