// The project's addresses and wording shown by the About view. Every address
// is http or https, so open_external_url opens it.
export const ABOUT = {
  websiteUrl: "https://tamber.corvinhatch.com/",
  websiteCaption: "Visit tamber.corvinhatch.com",
  websiteName: "tamber.corvinhatch.com",
  sourceUrl: "https://github.com/corvinhatch/tamber",
  licenseUrl: "https://github.com/corvinhatch/tamber/blob/main/COPYING",
  licenseName: "GPL-3.0-or-later",
  licenseBadge: "GPL-3.0 licensed",
  freeBadge: "Free and open source",
  technology: "C++20, SQLite, mpv, FFmpeg, TagLib, GTK and WebKitGTK, React and TypeScript",
  authorUrl: "https://corvinhatch.com/",
  authorName: "Corvin Hatch",
  creditKicker: "Made with care",
  creditText: "Tamber is designed and built by",
  rights: "© Corvin Hatch · released under the GNU General Public License, version 3 or later",
} as const;

export const ABOUT_LINKS = [ABOUT.websiteUrl, ABOUT.sourceUrl, ABOUT.licenseUrl, ABOUT.authorUrl] as const;
