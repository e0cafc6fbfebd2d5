import { configure } from '@testing-library/react';

// jsdom measures no text ranges; the editor asks for them while it lays out.
const empty = { length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] } as unknown as DOMRectList;
Range.prototype.getClientRects ??= () => empty;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

// findBy* and waitFor wait for the page's own change; their bound only guards a stall.
configure({ asyncUtilTimeout: 15_000 });
