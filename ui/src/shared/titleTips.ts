// The page draws the tips of its `title` texts itself: the window's own stay
// drawn over a dialog their button opened and run past the window's edge, so
// the window draws none (shell/gtk_window.cpp) and this one tip shows beside
// the element the pointer rests on, inside the window. A press, a key, a
// scroll or the focus moving (a dialog opening takes it) hides the tip until
// the pointer comes to another element.

export const TIP_DELAY_MS = 500;
const MARGIN = 8;
const GAP = 6;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Centred below the element, else above it when there is no room below; always inside the window. */
export function placeTip(anchor: Box, tip: { width: number; height: number }, viewport: { width: number; height: number }): { left: number; top: number } {
  const centre = (anchor.left + anchor.right) / 2;
  const left = Math.max(MARGIN, Math.min(centre - tip.width / 2, viewport.width - MARGIN - tip.width));
  const below = anchor.bottom + GAP;
  const fitsBelow = below + tip.height <= viewport.height - MARGIN;
  const top = fitsBelow ? below : Math.max(MARGIN, anchor.top - GAP - tip.height);
  return { left, top };
}

/** Installs the tips on the document; returns the undoing. */
export function installTitleTips(doc: Document = document): () => void {
  const win = doc.defaultView ?? window;
  let over: HTMLElement | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let tip: HTMLDivElement | null = null;

  const hide = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    if (tip) tip.style.display = 'none';
  };

  const show = () => {
    timer = null;
    const el = over;
    const text = el?.getAttribute('title') ?? '';
    if (!el || !el.isConnected || text.trim() === '') return;
    if (!tip) {
      tip = doc.createElement('div');
      tip.className = 'ov-title-tip';
      // The title itself stays the element's description; this is its picture.
      tip.setAttribute('aria-hidden', 'true');
      doc.body.appendChild(tip);
    }
    tip.textContent = text;
    tip.style.display = 'block';
    tip.style.left = '0px';
    tip.style.top = '0px';
    const at = placeTip(el.getBoundingClientRect(), { width: tip.offsetWidth, height: tip.offsetHeight }, { width: win.innerWidth, height: win.innerHeight });
    tip.style.left = `${at.left}px`;
    tip.style.top = `${at.top}px`;
  };

  const onOver = (e: Event) => {
    const el = (e.target as Element | null)?.closest?.<HTMLElement>('[title]') ?? null;
    if (el === over) return;
    hide();
    over = el;
    if (el) timer = setTimeout(show, TIP_DELAY_MS);
  };
  const onOut = (e: MouseEvent) => {
    const to = e.relatedTarget as Node | null;
    if (over && (!to || !over.contains(to))) {
      hide();
      over = null;
    }
  };

  doc.addEventListener('mouseover', onOver, true);
  doc.addEventListener('mouseout', onOut, true);
  const hiders = ['mousedown', 'keydown', 'wheel', 'scroll', 'focusin'] as const;
  for (const h of hiders) doc.addEventListener(h, hide, true);
  return () => {
    hide();
    doc.removeEventListener('mouseover', onOver, true);
    doc.removeEventListener('mouseout', onOut, true);
    for (const h of hiders) doc.removeEventListener(h, hide, true);
    tip?.remove();
  };
}
