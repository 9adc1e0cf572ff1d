// Cover tiles, artist portraits and album badge rows. The image components can
// wait until they come within 600 px of the visible area before asking the
// caches, so long grids do not request every image at once.
import { useEffect, useRef, useState, type RefObject } from "react";
import { useArtistImage, useCoverArt } from "./hooks";

export type ImageMode = "default" | "deferred" | "cache_only";
export type OfflineAvailability = "none" | "partial" | "full";

// True once the element came near the viewport (at once when not lazy or
// without intersection observers); it then stays true.
export function useNearViewport(ref: RefObject<Element | null>, lazy: boolean): boolean {
  const [visible, setVisible] = useState(() => !lazy || typeof IntersectionObserver === "undefined");
  useEffect(() => {
    if (visible) return;
    const element = ref.current;
    if (!element || typeof IntersectionObserver === "undefined") {
      setVisible(true);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting || e.intersectionRatio > 0)) {
          setVisible(true);
          observer.disconnect();
        }
      },
      { rootMargin: "600px 0px" },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref, visible]);
  return visible;
}

const COVER_CLASS: Record<string, string> = {
  hero: "cover-hero",
  mini: "mini-player-artwork",
  card: "card-art",
  queue: "cover cover-queue",
};

export interface CoverTileProps {
  trackPath: string | null | undefined;
  fallback: string;
  size?: string;
  offline?: OfflineAvailability;
  imageMode?: ImageMode;
  lazy?: boolean;
}

export function OfflineBadge({ offline, size }: { offline: OfflineAvailability; size: string }) {
  if (offline === "none") return null;
  const label = offline === "full" ? "Available offline" : "Partially available offline";
  return (
    <span
      className={`offline-available-badge offline-available-badge-${size} is-${offline}`}
      title={label}
      aria-label={label}
    />
  );
}

export function CoverTile({
  trackPath,
  fallback,
  size = "default",
  offline = "none",
  imageMode = "default",
  lazy = false,
}: CoverTileProps) {
  const ref = useRef<HTMLDivElement>(null);
  const visible = useNearViewport(ref, lazy);
  const url = useCoverArt(trackPath, {
    enabled: visible,
    cacheOnly: imageMode === "cache_only",
    defer: imageMode === "deferred",
  });
  return (
    <div ref={ref} className={COVER_CLASS[size] ?? "cover"}>
      {url ? <img className="cover-img" src={url} alt="" /> : fallback}
      <OfflineBadge offline={offline} size={size} />
    </div>
  );
}

const PORTRAIT_CLASS: Record<string, string> = {
  hero: "artist-portrait",
  lg: "avatar avatar-lg",
};

export interface ArtistPortraitProps {
  name: string;
  size?: string;
  imageUrl?: string | null;
  fallbackTrackPath?: string | null;
  imageMode?: ImageMode;
  lazy?: boolean;
}

export function ArtistPortrait({
  name,
  size = "default",
  imageUrl,
  fallbackTrackPath,
  imageMode = "default",
  lazy = false,
}: ArtistPortraitProps) {
  const ref = useRef<HTMLDivElement>(null);
  const visible = useNearViewport(ref, lazy);
  const hasOwnImage = imageUrl != null && imageUrl !== "";
  const artist = useArtistImage(hasOwnImage ? null : name, {
    enabled: visible,
    cacheOnly: imageMode === "cache_only",
    defer: imageMode === "deferred",
  });
  const fallbackUrl = useCoverArt(fallbackTrackPath, {
    enabled: visible,
    cacheOnly: imageMode === "cache_only",
    defer: imageMode !== "default",
  });
  const primary = hasOwnImage ? imageUrl : artist.url;

  const [failed, setFailed] = useState({ primary: false, fallback: false });
  useEffect(() => setFailed({ primary: false, fallback: false }), [primary, fallbackUrl, fallbackTrackPath]);

  let src: string | null = null;
  if (primary && !failed.primary) src = primary;
  else if (fallbackUrl && !failed.fallback) src = fallbackUrl;
  const onError = () =>
    setFailed((f) => (src === primary && !f.primary ? { ...f, primary: true } : { ...f, fallback: true }));

  const initial = name.trim() ? [...name.trim()][0].toUpperCase() : "?";
  return (
    <div ref={ref} className={PORTRAIT_CLASS[size] ?? "avatar"}>
      {src ? (
        <img key={src} className="avatar-img" src={src} alt="" referrerPolicy="no-referrer" onError={onError} />
      ) : (
        initial
      )}
    </div>
  );
}

export function AlbumBadges({ badges, variant }: { badges: readonly string[]; variant: "card" | "hero" }) {
  if (badges.length === 0) return null;
  return (
    <div className={`album-badges album-badges-${variant}`} aria-label="Album badges">
      {badges.map((badge) => (
        <span key={badge} className="album-badge">
          {badge}
        </span>
      ))}
    </div>
  );
}
