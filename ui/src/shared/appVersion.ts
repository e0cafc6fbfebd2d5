// The version is held by the components that show it, so its arrival redraws
// those alone and not the whole window.
import { useEffect, useState } from 'react';
import { answeredVersion } from './askVersion';

/** The version once the request has answered; null before, and when it failed. */
export function useAppVersion(request: Promise<string>): string | null {
  const [version, setVersion] = useState<string | null>(() => answeredVersion(request) ?? null);
  useEffect(() => {
    let live = true;
    request.then(
      (v) => live && setVersion(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [request]);
  return version;
}
