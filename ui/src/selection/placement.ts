// Where the result popup stands beside the selection.

export interface AnchorRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export const POPUP_GAP = 8;
export const POPUP_MARGIN = 12;
export const POPUP_MIN_HEIGHT = 160;

export interface Placement {
  top: number;
  left: number;
  maxHeight: number;
  side: 'below' | 'above';
}

/**
 * Below the selection when the popup fits there or there is at least as much
 * room below as above, else above; kept inside the window.
 */
export function placePopup(
  anchor: AnchorRect,
  popup: { width: number; height: number },
  viewport: { width: number; height: number },
): Placement {
  const below = viewport.height - anchor.bottom - POPUP_GAP - POPUP_MARGIN;
  const above = anchor.top - POPUP_GAP - POPUP_MARGIN;
  const side = popup.height <= below || below >= above ? 'below' : 'above';
  const maxHeight = Math.max(side === 'below' ? below : above, POPUP_MIN_HEIGHT);
  const height = Math.min(popup.height, maxHeight);
  const top = side === 'below' ? anchor.bottom + POPUP_GAP : Math.max(POPUP_MARGIN, anchor.top - POPUP_GAP - height);
  const rightmost = viewport.width - POPUP_MARGIN - popup.width;
  const left = Math.max(POPUP_MARGIN, Math.min(anchor.left, rightmost));
  return { top, left, maxHeight, side };
}
