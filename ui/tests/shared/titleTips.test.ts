// The page's own tips of `title` texts: drawn inside the window, and never left over a dialog.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installTitleTips, placeTip, TIP_DELAY_MS } from '../../src/shared/titleTips';

describe('where a tip stands', () => {
  const viewport = { width: 800, height: 600 };
  const tip = { width: 200, height: 30 };
  it.each([
    { name: 'centred below a button in the middle', anchor: { left: 390, right: 410, top: 100, bottom: 120 }, at: { left: 300, top: 126 } },
    { name: 'kept off the left edge', anchor: { left: 0, right: 24, top: 100, bottom: 124 }, at: { left: 8, top: 130 } },
    { name: 'kept off the right edge', anchor: { left: 776, right: 800, top: 10, bottom: 34 }, at: { left: 592, top: 40 } },
    { name: 'above a button at the foot', anchor: { left: 390, right: 410, top: 570, bottom: 590 }, at: { left: 300, top: 534 } },
  ])('$name', ({ anchor, at }) => {
    expect(placeTip(anchor, tip, viewport)).toEqual(at);
  });
  it('keeps a tip wider than the window at its left margin', () => {
    expect(placeTip({ left: 10, right: 20, top: 0, bottom: 10 }, { width: 900, height: 20 }, viewport).left).toBe(8);
  });
});

describe('the tips on a page', () => {
  let undo: () => void;
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<button id="b" aria-label="Settings" title="Settings — all of them">⚙</button><span id="s" title="3 open todos"></span><p id="p">plain</p>';
    undo = installTitleTips(document);
  });
  afterEach(() => {
    undo();
    vi.useRealTimers();
    document.body.innerHTML = '';
  });
  const tip = () => document.querySelector<HTMLElement>('.ov-title-tip');
  const over = (id: string) => document.getElementById(id)!.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
  const out = (id: string, to: string | null) =>
    document.getElementById(id)!.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: to ? document.getElementById(to) : null }));

  it('shows the title after a moment beside the element, leaving the title itself in place, and hides on leaving', () => {
    const b = document.getElementById('b')!;
    over('b');
    expect(tip()?.style.display ?? 'none').toBe('none');
    vi.advanceTimersByTime(TIP_DELAY_MS - 1);
    expect(tip()?.style.display ?? 'none').toBe('none');
    vi.advanceTimersByTime(1);
    expect(tip()!.style.display).toBe('block');
    expect(tip()!.textContent).toBe('Settings — all of them');
    expect(tip()!.getAttribute('aria-hidden')).toBe('true');
    expect(b.getAttribute('title')).toBe('Settings — all of them');
    out('b', 'p');
    expect(tip()!.style.display).toBe('none');
  });

  it.each(['mousedown', 'keydown', 'focusin', 'wheel'])('hides on %s, and shows no tip again while the pointer stays', (event) => {
    over('b');
    vi.advanceTimersByTime(TIP_DELAY_MS);
    expect(tip()!.style.display).toBe('block');
    document.getElementById('b')!.dispatchEvent(new Event(event, { bubbles: true }));
    expect(tip()!.style.display).toBe('none');
    vi.advanceTimersByTime(TIP_DELAY_MS * 4);
    expect(tip()!.style.display).toBe('none');
  });

  it('shows no tip when the element is pressed before the moment has passed', () => {
    over('b');
    document.getElementById('b')!.dispatchEvent(new Event('mousedown', { bubbles: true }));
    vi.advanceTimersByTime(TIP_DELAY_MS * 2);
    expect(tip()?.style.display ?? 'none').toBe('none');
  });

  it('shows the tip of the next element the pointer comes to, and the title as it is then', () => {
    over('b');
    vi.advanceTimersByTime(TIP_DELAY_MS);
    document.getElementById('b')!.dispatchEvent(new Event('mousedown', { bubbles: true }));
    over('s');
    document.getElementById('s')!.setAttribute('title', '4 open todos');
    vi.advanceTimersByTime(TIP_DELAY_MS);
    expect(tip()!.style.display).toBe('block');
    expect(tip()!.textContent).toBe('4 open todos');
  });

  it('shows nothing for an element without a title, nor for one taken out of the page', () => {
    over('p');
    vi.advanceTimersByTime(TIP_DELAY_MS);
    expect(tip()?.style.display ?? 'none').toBe('none');
    over('s');
    document.getElementById('s')!.remove();
    vi.advanceTimersByTime(TIP_DELAY_MS);
    expect(tip()?.style.display ?? 'none').toBe('none');
  });

  it('takes its tip away with the undoing', () => {
    over('b');
    vi.advanceTimersByTime(TIP_DELAY_MS);
    undo();
    expect(tip()).toBeNull();
    undo = () => {};
  });
});
