// Only the rows in and near the visible part of the tree are in the page: a vault of thousands of
// persons then costs no more to draw than one screenful.
import { useCallback, useLayoutEffect, useMemo, useState, type RefObject } from 'react';
import type { TreeRow } from './tree';

export const ROW_HEIGHT = 28;
const OVERSCAN = 10;
// Without a measured height (before layout, or no layout at all) this many rows show.
const UNMEASURED_ROWS = 30;

export function useRowWindow(rows: readonly TreeRow[], scroller: RefObject<HTMLElement | null>) {
  const [measured, setMeasured] = useState<ReadonlyMap<string, number>>(() => new Map());
  const [view, setView] = useState({ top: 0, height: 0 });

  const offsets = useMemo(() => {
    const out = new Float64Array(rows.length + 1);
    rows.forEach((r, i) => {
      // An open case row shows its notes below its line: its height is the one measured.
      const h = r.kind === 'case' ? (measured.get(r.key) ?? ROW_HEIGHT) : ROW_HEIGHT;
      out[i + 1] = out[i] + h;
    });
    return out;
  }, [rows, measured]);

  const indexAt = (y: number) => {
    let lo = 0;
    let hi = rows.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (offsets[mid + 1] <= y) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  let start: number;
  let end: number;
  if (view.height === 0) {
    start = Math.max(0, indexAt(view.top) - OVERSCAN);
    end = Math.min(rows.length, start + UNMEASURED_ROWS);
  } else {
    start = Math.max(0, indexAt(view.top) - OVERSCAN);
    end = Math.min(rows.length, indexAt(view.top + view.height) + 1 + OVERSCAN);
  }

  const sync = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    setView((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
  }, [scroller]);

  const empty = rows.length === 0;
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    sync();
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(sync);
    ro.observe(el);
    return () => ro.disconnect();
  }, [scroller, sync, empty]);

  /** Case blocks differ in height; each tells its own once drawn. */
  const measure = useCallback((key: string, el: HTMLElement | null) => {
    if (!el) return;
    const h = el.offsetHeight;
    if (h > 0) setMeasured((m) => (m.get(key) === h ? m : new Map(m).set(key, h)));
  }, []);

  /** Scrolls so that the row at this index is drawn. */
  const reveal = useCallback(
    (index: number) => {
      const el = scroller.current;
      if (!el) return;
      const top = offsets[index];
      const bottom = offsets[index + 1];
      // The scroller's element is the page's, scrolled here by a key, never while drawing.
      // eslint-disable-next-line react-hooks/immutability
      if (top < el.scrollTop) el.scrollTop = top;
      else if (bottom > el.scrollTop + el.clientHeight) el.scrollTop = bottom - el.clientHeight;
      sync();
    },
    [offsets, scroller, sync],
  );

  return { start, end, before: offsets[start], after: offsets[rows.length] - offsets[end], onScroll: sync, measure, reveal };
}
