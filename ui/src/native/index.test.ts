import { invoke, pickTransport, setTransport } from "./index";

function fakeWindow(parts: { webkit?: unknown; href?: string }): Window {
  const url = new URL(parts.href ?? "tamber://app/index.html");
  return {
    webkit: parts.webkit,
    location: { origin: url.origin, search: url.search, protocol: url.protocol },
    fetch: () => Promise.reject(new Error("unused")),
    EventSource: class {},
  } as unknown as Window;
}

describe("picking the transport", () => {
  it.each([
    ["the WebKit handler inside the window", { webkit: { messageHandlers: { tamber: { postMessage() {} } } } }, "webkit"],
    ["the HTTP shell named by the token", { href: "http://127.0.0.1:5000/?token=abc" }, "http"],
    ["nothing without a token", { href: "http://127.0.0.1:5000/" }, null],
    ["nothing for another handler name", { webkit: { messageHandlers: { other: {} } } }, null],
  ])("finds %s", (_what, parts, kind) => {
    expect(pickTransport(fakeWindow(parts))?.kind ?? null).toBe(kind);
  });

  it("rejects commands with a text when there is no shell", async () => {
    setTransport(null);
    const realWebkit = window.webkit;
    window.webkit = undefined;
    await expect(invoke("get_runtime_info")).rejects.toMatch(/not available/);
    window.webkit = realWebkit;
  });
});
