// The version request, apart from React so that the page's first script can ask it.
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

/** The version the request has answered with, if it has. */
export function answeredVersion(request: Promise<string>): string | undefined {
  return answered.get(request);
}
