import { versionRequest } from './shell/versionRequest';
import { lazy, StrictMode, Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import { Header } from './shell/Header';
import './index.css';

// The page itself never scrolls; a focus or anchor jump that moves it is undone.
const pinTop = () => {
  if (window.scrollX !== 0 || window.scrollY !== 0) window.scrollTo(0, 0);
};
pinTop();
window.addEventListener('scroll', pinTop, { passive: true });

// The window's frame and header draw from the entry alone; the rest of the app
// is a chunk of its own, asked for now so it arrives while the frame is drawn.
const app = import('./shell/AppRoot');
const AppRoot = lazy(() => app.then((m) => ({ default: m.AppRoot })));

const frame = (
  <div className="app">
    <Header versionRequest={versionRequest} />
    <main className="app-main" />
  </div>
);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Suspense fallback={frame}>
      <AppRoot versionRequest={versionRequest} />
    </Suspense>
  </StrictMode>,
);
