import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installTitleTips } from '../shared/titleTips';
import { AppRoot } from './AppRoot';

/**
 * React takes the page over from the frame the page itself drew, once the app is
 * in: no fallback of React's own, whose reveal React would hold back a while.
 */
export function mountApp(versionRequest: Promise<string>) {
  installTitleTips();
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <AppRoot versionRequest={versionRequest} />
    </StrictMode>,
  );
}
