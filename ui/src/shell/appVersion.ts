// The version is held by the components that show it, so its arrival redraws
// those alone and not the whole window.
import { useEffect, useState } from 'react';
import { invoke } from '../bridge';

// Answers already in, so that a header drawn again shows the version at once.
const answered = new WeakMap<Promise<string>, string>();

export function askAppVersion(): Promise<string> {
  const request = invoke<string>('plugin:app|version');
  request.then(
    (v) => answered.set(request, v),
    () => {},
  );
  return request;
}

/** The version once the request has answered; null before, and when it failed. */
export function useAppVersion(request: Promise<string>): string | null {
  const [version, setVersion] = useState<string | null>(() => answered.get(request) ?? null);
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
