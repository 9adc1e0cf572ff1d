// About Tamber: mark, purpose, version, licence and project links.
import appMark from "../../assets/tamber-platform-icon-1024.png";
import { openExternalUrl } from "../../native/commands";
import { useFeedbackStore } from "../../state/feedback";
import { useCore } from "../../state/payload";
import { ABOUT } from "./links";

function message(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

export function AboutView() {
  const { setStatus } = useFeedbackStore();
  const version = useCore((s) => s.runtimeInfo?.app_version ?? null);
  const open = (url: string) => {
    openExternalUrl(url).catch((e) => setStatus(message(e)));
  };
  return (
    <section className="view about-view">
      <header className="about-hero">
        <div className="about-mark" aria-hidden="true">
          <span className="about-mark-glow" />
          <img src={appMark} alt="" />
        </div>
        <div className="eyebrow">About Tamber</div>
        <h1 className="view-title about-title">Your music. Your library. Your rules.</h1>
        <p className="about-lead">
          Tamber is a local-first music player built for people who care about their collection, their sound, and keeping
          both under their own control.
        </p>
        <div className="about-badges" role="group" aria-label="Application details">
          <span className="about-badge">Version {version ?? "—"}</span>
          <span className="about-badge">{ABOUT.licenseBadge}</span>
          <span className="about-badge">{ABOUT.freeBadge}</span>
        </div>
        <div className="about-actions">
          <button type="button" className="primary-button" onClick={() => open(ABOUT.websiteUrl)}>
            {ABOUT.websiteCaption}
          </button>
          <button type="button" className="ghost-button" onClick={() => open(ABOUT.sourceUrl)}>View source</button>
        </div>
      </header>
      <div className="about-panels">
        <section className="panel about-panel">
          <div className="eyebrow">Built for listening</div>
          <h2 className="section-title">No subscription. No rented library.</h2>
          <p>
            Tamber brings careful playback, rich library browsing, offline listening, and your own homeserver together
            without asking you to hand ownership of the experience to somebody else.
          </p>
        </section>
        <section className="panel about-panel">
          <div className="eyebrow">Project details</div>
          <dl className="about-details">
            <dt>Version</dt>
            <dd>{version ?? "Unavailable"}</dd>
            <dt>License</dt>
            <dd><button type="button" className="link-button" onClick={() => open(ABOUT.licenseUrl)}>{ABOUT.licenseName}</button></dd>
            <dt>Technology</dt>
            <dd>{ABOUT.technology}</dd>
            <dt>Website</dt>
            <dd><button type="button" className="link-button" onClick={() => open(ABOUT.websiteUrl)}>{ABOUT.websiteName}</button></dd>
          </dl>
        </section>
      </div>
      <section className="panel about-credit">
        <div className="eyebrow">{ABOUT.creditKicker}</div>
        <p>
          {ABOUT.creditText}{" "}
          <button type="button" className="link-button" onClick={() => open(ABOUT.authorUrl)}>{ABOUT.authorName}</button>.
        </p>
        <p className="muted">{ABOUT.rights}</p>
      </section>
    </section>
  );
}
