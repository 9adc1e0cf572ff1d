// A page's backdrop band: its image drawn once onto a small canvas, covering
// the band, blurred, saturated and faded out towards the bottom, and stretched
// by the browser over the band. A CSS blur of the full-size image made every
// raster of the band (its first paint, any repaint of what lies over it) run a
// large filter; the canvas costs a plain image draw.
import { useEffect, useRef, useState } from "react";

export interface BackdropLook {
  // In CSS pixels, as the CSS blur() takes it.
  blur: number;
  saturate: number;
  // At the top of the band; the bottom is transparent.
  opacity: number;
}

// The album and artist pages' look.
export const BACKDROP_LOOK: BackdropLook = { blur: 28, saturate: 1.2, opacity: 0.35 };

// CSS pixels per canvas pixel: the blur hides the lost detail.
export const BACKDROP_SCALE = 4;

export function cover_fit(width: number, height: number, imageWidth: number, imageHeight: number) {
  const scale = Math.max(width / imageWidth, height / imageHeight);
  const w = imageWidth * scale;
  const h = imageHeight * scale;
  return { x: (width - w) / 2, y: (height - h) / 2, w, h };
}

function canvas_filters(ctx: CanvasRenderingContext2D): boolean {
  if (typeof ctx.filter !== "string") return false;
  ctx.filter = "blur(1px)";
  const supported = ctx.filter === "blur(1px)";
  ctx.filter = "none";
  return supported;
}

// Draws `image` into `canvas` (already sized); answers false when the canvas
// cannot filter, so the caller blurs it with CSS instead.
export function draw_backdrop(canvas: HTMLCanvasElement, image: CanvasImageSource & { width: number; height: number }, look: BackdropLook): boolean {
  const ctx = canvas.getContext("2d");
  if (!ctx || canvas.width === 0 || canvas.height === 0 || !image.width || !image.height) return true;
  const { width, height } = canvas;
  const sigma = look.blur / BACKDROP_SCALE;
  const filtered = canvas_filters(ctx);
  ctx.clearRect(0, 0, width, height);
  ctx.imageSmoothingQuality = "high";
  if (filtered) ctx.filter = `blur(${sigma}px) saturate(${look.saturate})`;
  // The image overlaps the edges by three deviations, so that every engine
  // blurs real pixels there; the edges' fade is drawn below.
  const margin = Math.ceil(3 * sigma);
  const fit = cover_fit(width + 2 * margin, height + 2 * margin, image.width, image.height);
  ctx.drawImage(image, fit.x - margin, fit.y - margin, fit.w, fit.h);
  ctx.filter = "none";
  ctx.globalCompositeOperation = "destination-in";
  const mask = (x0: number, y0: number, x1: number, y1: number, stops: Array<[number, number]>) => {
    const gradient = ctx.createLinearGradient(x0, y0, x1, y1);
    for (const [at, alpha] of stops) gradient.addColorStop(at, `rgba(0, 0, 0, ${alpha})`);
    ctx.fillStyle = gradient;
    ctx.fillRect(0, 0, width, height);
  };
  // Fades out downwards from the look's opacity.
  mask(0, 0, 0, height, [[0, look.opacity], [1, 0]]);
  // A blur of a box fades its top and side edges to half over about two
  // deviations, as the CSS blur of the band did.
  const edge: Array<[number, number]> = [[0, 0.5], [0.5, 0.84], [1, 1]];
  const reach = 2 * sigma;
  mask(0, 0, 0, reach, edge);
  mask(0, 0, reach, 0, edge);
  mask(width, 0, width - reach, 0, edge);
  ctx.globalCompositeOperation = "source-over";
  return filtered;
}

export function BlurredBackdrop({ src, look }: { src: string; look: BackdropLook }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const [image, setImage] = useState<HTMLImageElement | null>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [unfiltered, setUnfiltered] = useState(false);

  useEffect(() => {
    let active = true;
    const img = new Image();
    // An artist photo may be a web address: it loads with no referrer.
    img.referrerPolicy = "no-referrer";
    img.onload = () => active && setImage(img);
    img.src = src;
    return () => {
      active = false;
      img.onload = null;
    };
  }, [src]);

  useEffect(() => {
    const canvas = ref.current;
    if (!canvas || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const width = Math.ceil(canvas.clientWidth / BACKDROP_SCALE);
      const height = Math.ceil(canvas.clientHeight / BACKDROP_SCALE);
      setSize((s) => (s.width === width && s.height === height ? s : { width, height }));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(canvas);
    return () => observer.disconnect();
  }, []);

  const { blur, saturate, opacity } = look;
  useEffect(() => {
    const canvas = ref.current;
    if (!canvas || !image || size.width === 0) return;
    canvas.width = size.width;
    canvas.height = size.height;
    setUnfiltered(!draw_backdrop(canvas, image, { blur, saturate, opacity }));
  }, [image, size, blur, saturate, opacity]);

  return (
    <div className="detail-backdrop" aria-hidden="true">
      <canvas
        ref={ref}
        className="detail-backdrop-canvas"
        style={unfiltered ? { filter: `blur(${blur}px) saturate(${saturate})` } : undefined}
      />
    </div>
  );
}
