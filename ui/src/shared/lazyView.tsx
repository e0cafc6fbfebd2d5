// Views the window opens on demand are chunks of their own, so the first paint
// parses only the shell; they are fetched once the window is idle, so that
// opening one never waits on the network or the parser.
import { lazy, Suspense, type ComponentType, type ReactElement } from 'react';

export interface LazyView<P> {
  (props: P): ReactElement;
  preload(): Promise<unknown>;
}

const loaders: (() => Promise<unknown>)[] = [];

export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): LazyView<P> {
  let pending: Promise<{ default: ComponentType<P> }> | null = null;
  const get = () =>
    (pending ??= load().then(
      (component) => ({ default: component }),
      (error: unknown) => {
        // A chunk that failed to arrive is asked for again next time.
        pending = null;
        throw error;
      },
    ));
  const Loaded = lazy(get);
  const View = (props: P) => (
    <Suspense fallback={null}>
      <Loaded {...props} />
    </Suspense>
  );
  View.preload = get;
  loaders.push(get);
  return View;
}

/** Fetches every on-demand view when the window has nothing else to do. */
export function preloadViews(): () => void {
  const run = () => loaders.forEach((load) => void load().catch(() => {}));
  if (typeof window.requestIdleCallback === 'function') {
    const id = window.requestIdleCallback(run, { timeout: 2000 });
    return () => window.cancelIdleCallback(id);
  }
  const id = window.setTimeout(run, 200);
  return () => window.clearTimeout(id);
}
