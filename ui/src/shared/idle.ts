// Work that waits for a quiet moment of the page, so that it never competes
// with a paint or with what the user is doing.

/** Runs `fn` at the page's next idle moment, or after a short wait where the browser names none; returns its cancel. */
export function whenIdle(fn: () => void): () => void {
  if (typeof window.requestIdleCallback === 'function') {
    const id = window.requestIdleCallback(fn);
    return () => window.cancelIdleCallback(id);
  }
  const id = window.setTimeout(fn, 50);
  return () => window.clearTimeout(id);
}
