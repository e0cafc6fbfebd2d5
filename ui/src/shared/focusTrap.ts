// The window's layers: dialogs, panels and menus open over the page, the last
// opened on top. One listener on the window serves the top layer alone, so
// that wherever the focus is (also after the control it was on went away), Tab
// stays inside that layer and Escape closes it and nothing beneath it. The
// focus moves in when a layer opens and goes back to the control that opened
// it when the layer closes.
import { useEffect, useInsertionEffect, useLayoutEffect, useRef, type RefObject } from 'react';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

function shown(el: HTMLElement, panel: HTMLElement): boolean {
  if (getComputedStyle(el).visibility === 'hidden') return false;
  for (let e: HTMLElement | null = el; e && e !== panel; e = e.parentElement) {
    if (e.hidden || getComputedStyle(e).display === 'none') return false;
  }
  return true;
}

/** A radio button is a stop only as its group's checked one (or first, none checked), as the browser has it. */
function radioStop(el: HTMLElement, panel: HTMLElement): boolean {
  if (!(el instanceof HTMLInputElement) || el.type !== 'radio' || el.name === '') return true;
  const group = [...panel.querySelectorAll<HTMLInputElement>('input[type="radio"]')].filter((r) => r.name === el.name && !r.disabled);
  const checked = group.find((r) => r.checked);
  return checked ? checked === el : group[0] === el;
}

export function focusables(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => shown(el, panel) && radioStop(el, panel));
}

export interface LayerOptions {
  /** What Escape does here; null when this layer takes Escape and does nothing with it. */
  onEscape: (() => void) | null;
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
  const { onEscape } = layer.options.current;
  if (e.key === 'Escape') {
    e.preventDefault();
    onEscape?.();
    return;
  }
  if (e.key !== 'Tab') return;
  // Moved here, not left to the browser: from a control that turned disabled,
  // or from the panel itself, the browser's next stop may lie outside.
  e.preventDefault();
  const list = focusables(panel);
  if (list.length === 0) {
    panel.focus();
    return;
  }
  const active = document.activeElement;
  const at = active instanceof HTMLElement ? list.indexOf(active) : -1;
  let next: HTMLElement;
  if (at >= 0) next = list[(at + (e.shiftKey ? list.length - 1 : 1)) % list.length];
  else if (!active || !panel.contains(active) || active === panel) next = e.shiftKey ? list[list.length - 1] : list[0];
  else {
    // A control off the list (disabled meanwhile): the next one after it in the page's order.
    const after = list.filter((c) => active.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_FOLLOWING);
    const before = list.filter((c) => active.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_PRECEDING);
    next = e.shiftKey ? (before.at(-1) ?? list[list.length - 1]) : (after[0] ?? list[0]);
  }
  next.focus();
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
  useInsertionEffect(() => {
    live.current = options;
  });
  const opener = useRef<Element | null>(null);
  const wasOpen = useRef(false);
  // Taken before the layout effects, by which a field inside may already have the focus.
  useInsertionEffect(() => {
    if (open && !wasOpen.current) opener.current = document.activeElement;
    wasOpen.current = open;
  });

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
    // A control that goes away or turns disabled under the focus leaves it on the page: it comes back
    // here. A disabled one loses it only when the page is next drawn, hence the second look then.
    const regain = () => {
      if (isTopLayer(el) && focusIsLost()) el.focus();
    };
    const watch = new MutationObserver(() => {
      regain();
      requestAnimationFrame(regain);
    });
    watch.observe(el, { childList: true, subtree: true, attributes: true, attributeFilter: ['disabled', 'hidden'] });
    return () => watch.disconnect();
  }, [open, panel]);
}
