// A grid (or list) that draws only the rows near the viewport of the content
// pane, so a library of thousands of albums or artists keeps only a few dozen
// cards, and their cover requests, alive at a time.
import { measureElement as measureRow, useVirtualizer } from "@tanstack/react-virtual";
import { memo, useLayoutEffect, useRef, useState, type CSSProperties, type ReactElement, type ReactNode } from "react";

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

interface RowProps<T> {
  index: number;
  top: number;
  items: readonly T[];
  columns: number;
  gap: number;
  className: string;
  itemKey(item: T): string;
  renderItem(item: T): ReactNode;
  measure(element: HTMLDivElement | null): void;
}

// The most common measured row height of one column width: the guess for the
// rows not drawn yet, so that drawing them rarely moves the rows below or the
// pane's scroll height.
export class RowHeights {
  private width = -1;
  private counts = new Map<number, number>();
  private best: number | null = null;

  typical(width: number): number | null {
    return width === this.width ? this.best : null;
  }

  add(width: number, size: number): void {
    if (width !== this.width) {
      this.width = width;
      this.counts.clear();
      this.best = null;
    }
    const n = (this.counts.get(size) ?? 0) + 1;
    this.counts.set(size, n);
    if (this.best === null || n > this.counts.get(this.best)!) this.best = size;
  }
}

const GridCell = memo(function GridCell<T>({ item, renderItem }: { item: T; renderItem(item: T): ReactNode }) {
  return <div className="virtual-cell">{renderItem(item)}</div>;
}) as <T>(props: { item: T; renderItem(item: T): ReactNode }) => ReactElement;

// A row keeps its cards while the pane scrolls: the grid renders again on
// every scroll step, and only rows that came into range render their cards.
const GridRow = memo(function GridRow<T>({ index, top, items, columns, gap, className, itemKey, renderItem, measure }: RowProps<T>) {
  const style: CSSProperties = {
    position: "absolute",
    top: 0,
    left: 0,
    width: "100%",
    paddingBottom: gap,
    display: "grid",
    gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
    gap: `${gap}px`,
    transform: `translateY(${top}px)`,
  };
  return (
    <div data-index={index} ref={measure} className={`virtual-row ${className}`} style={style}>
      {items.slice(index * columns, index * columns + columns).map((item) => (
        <GridCell key={itemKey(item)} item={item} renderItem={renderItem} />
      ))}
    </div>
  );
}) as <T>(props: RowProps<T>) => ReactElement;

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
  // `settled` turns true once the pane was looked for; until then a browser
  // that can measure draws no cards, so the first frame is not built twice.
  const [frame, setFrame] = useState<{ settled: boolean; scroller: HTMLElement | null; width: number; offset: number }>({
    settled: false,
    scroller: null,
    width: 0,
    offset: 0,
  });

  useLayoutEffect(() => {
    const element = ref.current;
    const scroller = scroll_parent(element);
    if (!element || !scroller) {
      setFrame((f) => (f.settled ? f : { ...f, settled: true }));
      return;
    }
    const measure = () => {
      const top = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      setFrame((f) =>
        f.settled && f.scroller === scroller && f.width === element.clientWidth && f.offset === top
          ? f
          : { settled: true, scroller, width: element.clientWidth, offset: top },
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
  const measured = frame.scroller !== null && frame.width > 0 && frame.scroller.clientHeight > 0;

  const heights = useRef(new RowHeights()).current;
  const virtualizer = useVirtualizer({
    count: measured ? rowCount : 0,
    getScrollElement: () => frame.scroller,
    estimateSize: () => heights.typical(columnWidth) ?? estimateRowHeight(columnWidth) + gap,
    measureElement: (element, entry, instance) => {
      const size = measureRow(element, entry, instance);
      heights.add(columnWidth, size);
      return size;
    },
    overscan: 2,
    scrollMargin: frame.offset,
  });

  if (!measured) {
    // Without a laid-out pane (a test's DOM, a hidden pane) only a screenful
    // of items is drawn in plain grid flow.
    const waiting = !frame.settled && typeof ResizeObserver !== "undefined";
    return (
      <div
        ref={ref}
        className={`virtual-grid ${className}`}
        aria-label={label}
        style={{ display: "grid", gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, gap: `${gap}px` }}
      >
        {!waiting &&
          items.slice(0, UNMEASURED_ITEMS).map((item) => (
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
        <GridRow
          key={v.key}
          index={v.index}
          top={v.start - frame.offset}
          items={items}
          columns={columns}
          gap={gap}
          className={className}
          itemKey={itemKey}
          renderItem={renderItem}
          measure={virtualizer.measureElement}
        />
      ))}
    </div>
  );
}
