// Focus for modal panels: moves in on opening, stays inside on Tab, returns to the opener on closing.
import { useEffect, useLayoutEffect, useRef, type KeyboardEvent, type RefObject } from 'react';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

function shown(el: HTMLElement, panel: HTMLElement): boolean {
  if (getComputedStyle(el).visibility === 'hidden') return false;
  for (let e: HTMLElement | null = el; e && e !== panel; e = e.parentElement) {
    if (e.hidden || getComputedStyle(e).display === 'none') return false;
  }
  return true;
}

function focusables(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => shown(el, panel));
}

/** Keeps the focus inside `panel` while `open`; the returned key handler wraps Tab at the ends. */
export function useFocusTrap(panel: RefObject<HTMLElement | null>, open = true) {
  const opener = useRef<Element | null>(null);
  const wasOpen = useRef(false);
  // Taken while rendering: by the layout effects a field inside may already have the focus.
  if (open && !wasOpen.current) opener.current = document.activeElement;
  wasOpen.current = open;
  useLayoutEffect(() => {
    if (!open) return;
    return () => {
      const back = opener.current;
      opener.current = null;
      if (back instanceof HTMLElement && back.isConnected) back.focus();
    };
  }, [open]);
  useEffect(() => {
    if (!open) return;
    const el = panel.current;
    // A field marked to take the focus has it by now; otherwise the first control gets it.
    if (el && !el.contains(document.activeElement)) {
      const first = focusables(el).find((c) => !c.classList.contains('icon-plain')) ?? focusables(el)[0];
      (first ?? el).focus();
    }
  }, [open, panel]);
  return (e: KeyboardEvent) => {
    if (e.key !== 'Tab' || !panel.current) return;
    const list = focusables(panel.current);
    if (list.length === 0) return;
    const first = list[0];
    const last = list[list.length - 1];
    const active = document.activeElement;
    if (e.shiftKey && (active === first || !panel.current.contains(active))) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && (active === last || !panel.current.contains(active))) {
      e.preventDefault();
      first.focus();
    }
  };
}
