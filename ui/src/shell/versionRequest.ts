// The entry imports this first: the request is then on its way while the rest
// of the interface loads, not after it.
import { askAppVersion } from './askVersion';

export const versionRequest = askAppVersion();
