// The entry imports this first: the request is then on its way while the rest
// of the bundle is evaluated, not after it.
import { askAppVersion } from './appVersion';

export const versionRequest = askAppVersion();
