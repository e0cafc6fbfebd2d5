// The tests' testing library: Preact's, with what a browser and the React
// library's helpers do on top. A browser follows focus with focusin and blur with
// focusout, and the page listens to those; an unmount runs its effect clean-ups
// before it returns.
import {
  act,
  fireEvent as preactFireEvent,
  render as preactRender,
  renderHook as preactRenderHook,
} from '@testing-library/preact';

export * from '@testing-library/preact';

type FocusInit = Parameters<typeof preactFireEvent.focus>[1];

export const fireEvent: typeof preactFireEvent = Object.assign(
  (...args: Parameters<typeof preactFireEvent>) => preactFireEvent(...args),
  preactFireEvent,
  {
    focus: (el: Element | Node | Document | Window, init?: FocusInit) =>
      preactFireEvent.focus(el, init) && preactFireEvent.focusIn(el, init),
    blur: (el: Element | Node | Document | Window, init?: FocusInit) =>
      preactFireEvent.blur(el, init) && preactFireEvent.focusOut(el, init),
  },
);

export function render(...args: Parameters<typeof preactRender>): ReturnType<typeof preactRender> {
  const result = preactRender(...args);
  return { ...result, unmount: () => void act(() => result.unmount()) };
}

export function renderHook<Result, Props>(
  ...args: Parameters<typeof preactRenderHook<Result, Props>>
): ReturnType<typeof preactRenderHook<Result, Props>> {
  const result = preactRenderHook(...args);
  return { ...result, unmount: () => void act(() => result.unmount()) };
}
