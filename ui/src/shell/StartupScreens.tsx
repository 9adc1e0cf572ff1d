// What the window shows before the library exists: the loading screen and the
// start-up failure card (no retry: the window is reloaded to try again).

export function LoadingScreen() {
  return (
    <div className="fullscreen-message" role="status" aria-live="polite">
      <div className="fullscreen-message-card">
        <span className="fullscreen-message-spinner" aria-hidden="true" />
        <p>Loading…</p>
      </div>
    </div>
  );
}

export function StartupFailureCard({ error }: { error: string | null }) {
  return (
    <div className="fullscreen-message">
      <section className="startup-failure-card" role="alert">
        <p className="eyebrow">Startup problem</p>
        <h1>Tamber couldn't finish launching</h1>
        <p className="startup-failure-error">{error || "The app failed to initialize."}</p>
        <p className="startup-failure-help">
          If your homeserver is offline, bring it back and relaunch Tamber. Once the app has connected at least once, it
          will reuse its cached library and downloaded tracks for offline playback.
        </p>
      </section>
    </div>
  );
}

export function OfflineBanner({ notice }: { notice: string | null }) {
  if (!notice) return null;
  return (
    <div className="connection-banner" role="status">
      <strong className="connection-banner-title">Offline mode</strong>
      <p className="connection-banner-text">
        {notice} Tamber will switch back automatically when the homeserver is reachable again.
      </p>
    </div>
  );
}
