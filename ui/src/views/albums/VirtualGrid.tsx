// A grid (or list) that draws only the rows near the viewport of the content
// pane, so a library of thousands of albums or artists keeps only a few dozen
// cards, and their cover requests, alive at a time.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

export interface VirtualGridProps<T> {
  items: readonly T[];
  itemKey(item: T): string;
  renderItem(item: T): ReactNode;
  // Narrowest column; the column count fills the width like CSS auto-fill does.
  minColumnWidth: number;
  gap: number;
  // Row height guess before a row is measured, from the column width.
  estimateRowHeight(columnWidth: number): number;
  className?: string;
  label?: string;
}

function scroll_parent(element: HTMLElement | null): HTMLElement | null {
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

export const UNMEASURED_ITEMS = 60;

export function columns_for(width: number, minColumnWidth: number, gap: number): number {
  return Math.max(1, Math.floor((width + gap) / (minColumnWidth + gap)));
}

export function VirtualGrid<T>({
  items,
  itemKey,
  renderItem,
  minColumnWidth,
  gap,
  estimateRowHeight,
  className = "card-grid",
  label,
}: VirtualGridProps<T>) {
  const ref = useRef<HTMLDivElement>(null);
  const [frame, setFrame] = useState<{ scroller: HTMLElement | null; width: number; offset: number }>({
    scroller: null,
    width: 0,
    offset: 0,
  });

  useLayoutEffect(() => {
    const element = ref.current;
    const scroller = scroll_parent(element);
    if (!element || !scroller) return;
    const measure = () => {
      const top = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      setFrame((f) =>
        f.scroller === scroller && f.width === element.clientWidth && f.offset === top
          ? f
          : { scroller, width: element.clientWidth, offset: top },
      );
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    observer.observe(scroller);
    return () => observer.disconnect();
  }, []);

  const columns = columns_for(frame.width, minColumnWidth, gap);
  const columnWidth = frame.width > 0 ? (frame.width - gap * (columns - 1)) / columns : minColumnWidth;
  const rowCount = Math.ceil(items.length / columns);
  // Without a laid-out pane (a test's DOM, the render before the first
  // measure) only a screenful of items is drawn in plain grid flow.
  const measured = frame.scroller !== null && frame.width > 0 && frame.scroller.clientHeight > 0;

  const virtualizer = useVirtualizer({
    count: measured ? rowCount : 0,
    getScrollElement: () => frame.scroller,
    estimateSize: () => estimateRowHeight(columnWidth) + gap,
    overscan: 2,
    scrollMargin: frame.offset,
  });

  const row = (index: number) => items.slice(index * columns, index * columns + columns);
  const rowStyle = { gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, gap: `${gap}px` };

  if (!measured) {
    return (
      <div ref={ref} className={`virtual-grid ${className}`} aria-label={label} style={{ display: "grid", ...rowStyle }}>
        {items.slice(0, UNMEASURED_ITEMS).map((item) => (
          <div key={itemKey(item)} className="virtual-cell">
            {renderItem(item)}
          </div>
        ))}
      </div>
    );
  }

  return (
    <div ref={ref} className="virtual-grid" aria-label={label} style={{ position: "relative", height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((v) => (
        <div
          key={v.key}
          data-index={v.index}
          ref={virtualizer.measureElement}
          className={`virtual-row ${className}`}
          style={{
            position: "absolute",
            top: 0,
            left: 0,
            width: "100%",
            paddingBottom: gap,
            display: "grid",
            ...rowStyle,
            transform: `translateY(${v.start - frame.offset}px)`,
          }}
        >
          {row(v.index).map((item) => (
            <div key={itemKey(item)} className="virtual-cell">
              {renderItem(item)}
            </div>
          ))}
        </div>
      ))}
    </div>
  );
}
