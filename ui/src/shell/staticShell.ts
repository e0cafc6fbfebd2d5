// The frame and header are part of the page itself (index.html), so the window
// paints them before any script has run; React replaces them with its own copy.

/** Shows the version in the page's own header, while React has not yet taken it over. */
export function showVersionInShell(version: string, doc: Document = document) {
  const title = doc.querySelector('#root > [data-static-shell] .app-title');
  if (!title || title.parentElement?.querySelector('.app-version')) return;
  const span = doc.createElement('span');
  span.className = 'app-version mono';
  span.dataset.testid = 'app-version';
  span.textContent = `v${version}`;
  title.after(span);
}
