// Views the window opens on demand are chunks of their own, so the first paint
// parses only the shell; they are fetched a while after the window has
// settled, so that opening one seldom waits on the network or the parser.
import { useEffect, useState, type ComponentType, type ReactElement, type ReactNode } from 'react';
import { whenIdle } from './idle';

export interface LazyView<P> {
  (props: P): ReactElement;
  preload(): Promise<unknown>;
}

/**
 * A component whose chunk is fetched when it is first drawn, `fallback` standing
 * in until it is in. Not through Suspense: React holds back what a boundary
 * reveals for a while after any fallback it has shown, which would keep the
 * first screen's editors and views waiting after their chunks have arrived.
 */
export function loadOnUse<P extends object>(
  load: () => Promise<ComponentType<P>>,
  fallback: (props: P) => ReactNode = () => null,
): LazyView<P> {
  let loaded: ComponentType<P> | undefined;
  let pending: Promise<ComponentType<P>> | null = null;
  const get = () =>
    (pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        // A chunk that failed to arrive is asked for again next time.
        pending = null;
        throw error;
      },
    ));
  const View = (props: P) => {
    const [Loaded, setLoaded] = useState<ComponentType<P> | undefined>(() => {
      if (!loaded) get().catch(() => {});
      return loaded;
    });
    useEffect(() => {
      if (Loaded) return;
      let live = true;
      get().then(
        (component) => live && setLoaded(() => component),
        (error: unknown) => console.error('A part of the window failed to load:', error),
      );
      return () => {
        live = false;
      };
    }, [Loaded]);
    return Loaded ? <Loaded {...props} /> : <>{fallback(props)}</>;
  };
  View.preload = get;
  return View;
}

const loaders: (() => Promise<unknown>)[] = [];

/** An on-demand view: drawn once its chunk is in, and fetched early by `preloadViews`. */
export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): LazyView<P> {
  const View = loadOnUse(load);
  loaders.push(View.preload);
  return View;
}

/** Quiet time after the page has loaded before the on-demand views are fetched. */
export const PRELOAD_DELAY_MS = 5000;

/**
 * Fetches the on-demand views once the window has been quiet for a while after
 * loading, one per idle slot: parsing them all at once would compete with the
 * first paint and the start-up calls, and weigh on memory before anything is opened.
 */
export function preloadViews(): () => void {
  let cancelled = false;
  let timer = 0;
  let cancelIdle = () => {};
  const queue = [...loaders];
  const later = (fn: () => void) => {
    cancelIdle = whenIdle(fn);
  };
  const next = () => {
    const load = queue.shift();
    if (cancelled || !load) return;
    void load().catch(() => {}).finally(() => later(next));
  };
  const start = () => {
    window.removeEventListener('load', start);
    if (!cancelled) timer = window.setTimeout(() => later(next), PRELOAD_DELAY_MS);
  };
  if (document.readyState === 'complete') start();
  else window.addEventListener('load', start);
  return () => {
    cancelled = true;
    window.removeEventListener('load', start);
    window.clearTimeout(timer);
    cancelIdle();
  };
}
