/** The one fixed host of every editor's tooltips, so they never lengthen the page. */
export function getCmPortalRoot(): HTMLElement {
  let root = document.getElementById('cm-portal-root');
  if (!root) {
    root = document.createElement('div');
    root.id = 'cm-portal-root';
    document.body.appendChild(root);
  }
  return root;
}
