import { askAppVersion } from './shared/askVersion';
import { showVersionInShell } from './shell/staticShell';
import './index.css';

// Asked first, so the answer is on its way while the page sets itself up.
const versionRequest = askAppVersion();

// The page itself never scrolls; a focus or anchor jump that moves it is undone.
const pinTop = () => {
  if (window.scrollX !== 0 || window.scrollY !== 0) window.scrollTo(0, 0);
};
pinTop();
window.addEventListener('scroll', pinTop, { passive: true });

// This script holds no React: the page's own frame shows the version as soon as
// it answers, while React and the app arrive as chunks of their own. Compiling
// them would hold up the frame's first paint, so they wait until it is on screen
// (at most 250 ms, as a hidden window paints nothing).
versionRequest.then(showVersionInShell, () => {});
const painted = new Promise<void>((go) => {
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(go)));
  setTimeout(go, 250);
});
void painted.then(() => import('./shell/mountApp')).then((m) => m.mountApp(versionRequest));
