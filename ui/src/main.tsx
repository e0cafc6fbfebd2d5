import { versionRequest } from './shell/versionRequest';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './shell/AppRoot';
import './index.css';

// The page itself never scrolls; a focus or anchor jump that moves it is undone.
const pinTop = () => {
  if (window.scrollX !== 0 || window.scrollY !== 0) window.scrollTo(0, 0);
};
pinTop();
window.addEventListener('scroll', pinTop, { passive: true });

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot versionRequest={versionRequest} />
  </StrictMode>,
);
