// The entry imports this first: the request is then on its way while the rest
// of the bundle is evaluated, not after it.
import { invoke } from '../bridge';

export const versionRequest = invoke<string>('plugin:app|version');
versionRequest.catch(() => {});
