// Which timeline entry a file was dropped on; read by the root, outside the dialog.
/** The timeline entry under a drop, from the window's position in physical pixels. */
export function entryIdAtDropPoint(position: { x: number; y: number } | null | undefined, doc: Document = document): string | null {
  if (!position) return null;
  const ratio = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  const element = doc.elementFromPoint(position.x / ratio, position.y / ratio);
  return element?.closest('[data-tracking-entry]')?.getAttribute('data-tracking-entry') ?? null;
}
