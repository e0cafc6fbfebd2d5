// The window's layers: dialogs, panels and menus open over the page, the last
// opened on top. One listener on the window serves the top layer alone, so
// that wherever the focus is (also after the control it was on went away), Tab
// stays inside that layer and Escape closes it and nothing beneath it. The
// focus moves in when a layer opens and goes back to the control that opened
// it when the layer closes.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

function shown(el: HTMLElement, panel: HTMLElement): boolean {
  if (getComputedStyle(el).visibility === 'hidden') return false;
  for (let e: HTMLElement | null = el; e && e !== panel; e = e.parentElement) {
    if (e.hidden || getComputedStyle(e).display === 'none') return false;
  }
  return true;
}

export function focusables(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => shown(el, panel));
}

export interface LayerOptions {
  /** What Escape does here; null when this layer takes Escape and does nothing with it. */
  onEscape: (() => void) | null;
  /**
   * "trap" keeps Tab inside (dialogs and panels); "close" ends the layer on
   * Tab and gives the focus back (menus).
   */
  tab?: 'trap' | 'close';
  /** Where the focus goes on opening; the first control by default. */
  initialFocus?: () => HTMLElement | null;
}

interface Layer {
  panel: RefObject<HTMLElement | null>;
  options: { current: LayerOptions };
}

const layers: Layer[] = [];
const top = () => layers[layers.length - 1];
const focusIsLost = () => document.activeElement === null || document.activeElement === document.body;

function onKeyDown(e: KeyboardEvent) {
  const layer = top();
  const panel = layer?.panel.current;
  if (!layer || !panel || e.defaultPrevented) return;
  const { onEscape, tab = 'trap' } = layer.options.current;
  if (e.key === 'Escape') {
    e.preventDefault();
    onEscape?.();
    return;
  }
  if (e.key !== 'Tab') return;
  if (tab === 'close') {
    e.preventDefault();
    onEscape?.();
    return;
  }
  const list = focusables(panel);
  const active = document.activeElement;
  if (list.length === 0) {
    e.preventDefault();
    panel.focus();
    return;
  }
  const first = list[0];
  const last = list[list.length - 1];
  const inside = panel.contains(active);
  if (e.shiftKey && (active === first || active === panel || !inside)) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && (active === last || !inside)) {
    e.preventDefault();
    first.focus();
  }
}

function push(layer: Layer) {
  if (layers.length === 0) window.addEventListener('keydown', onKeyDown);
  layers.push(layer);
}
function pop(layer: Layer) {
  const i = layers.indexOf(layer);
  if (i >= 0) layers.splice(i, 1);
  if (layers.length === 0) window.removeEventListener('keydown', onKeyDown);
}

/** Whether `panel` is the top layer now: the one keys go to. */
export function isTopLayer(panel: HTMLElement | null): boolean {
  return panel !== null && top()?.panel.current === panel;
}

/**
 * Makes `panel` a layer of the window while `open`. The panel should be
 * focusable itself (tabIndex -1): it takes the focus when it has no control.
 */
export function useLayer(panel: RefObject<HTMLElement | null>, open: boolean, options: LayerOptions): void {
  const live = useRef(options);
  live.current = options;
  const opener = useRef<Element | null>(null);
  const wasOpen = useRef(false);
  // Taken while rendering: by the layout effects a field inside may already have the focus.
  if (open && !wasOpen.current) opener.current = document.activeElement;
  wasOpen.current = open;

  useLayoutEffect(() => {
    if (!open) return;
    const layer: Layer = { panel, options: live };
    push(layer);
    return () => {
      pop(layer);
      const back = opener.current;
      // A layer beneath keeps the focus inside itself when the opener has gone.
      if (back instanceof HTMLElement && back.isConnected) back.focus();
      else if (focusIsLost()) top()?.panel.current?.focus();
    };
  }, [open, panel]);

  useEffect(() => {
    if (!open) return;
    const el = panel.current;
    if (!el) return;
    // A field marked to take the focus has it by now; otherwise the first control gets it.
    if (!el.contains(document.activeElement)) {
      const chosen = live.current.initialFocus?.();
      const list = focusables(el);
      const first = chosen ?? list.find((c) => !c.classList.contains('icon-plain')) ?? list[0];
      (first ?? el).focus();
    }
    // A control that goes away or turns disabled under the focus leaves it on the page: it comes back here.
    const watch = new MutationObserver(() => {
      if (isTopLayer(el) && focusIsLost()) el.focus();
    });
    watch.observe(el, { childList: true, subtree: true, attributes: true, attributeFilter: ['disabled', 'hidden'] });
    return () => watch.disconnect();
  }, [open, panel]);
}
