import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { lazyView, loadOnUse, preloadViews, PRELOAD_DELAY_MS } from '../../src/shared/lazyView';

const Hello = ({ name }: { name: string }) => <p>Hello {name}</p>;

describe('views loaded on demand', () => {
  it('draws the view once its chunk arrived, with the props given', async () => {
    const View = lazyView(() => Promise.resolve(Hello));
    render(<View name="Ann" />);
    expect(await screen.findByText('Hello Ann')).toBeTruthy();
  });

  it('asks again for a chunk that failed to arrive', async () => {
    const load = vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValue(Hello);
    const View = lazyView<{ name: string }>(load);
    await expect(View.preload()).rejects.toThrow('offline');
    await act(() => View.preload());
    render(<View name="Bob" />);
    expect(await screen.findByText('Hello Bob')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('stands in with the placeholder until the chunk is in, and a later one draws at once', async () => {
    let arrive: (c: typeof Hello) => void = () => {};
    const load = vi.fn(() => new Promise<typeof Hello>((ok) => (arrive = ok)));
    const View = loadOnUse(load, ({ name }) => <p>Waiting for {name}</p>);
    const first = render(<View name="Ann" />);
    expect(load).toHaveBeenCalledTimes(1);
    expect(first.container.textContent).toBe('Waiting for Ann');
    await act(async () => arrive(Hello));
    expect(first.container.textContent).toBe('Hello Ann');
    // Drawn again: the loaded view from its first frame, no placeholder between.
    const second = render(<View name="Bob" />);
    expect(second.container.textContent).toBe('Hello Bob');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('keeps the placeholder when the chunk fails, and asks again when drawn again', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const load = vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValue(Hello);
    const View = loadOnUse<{ name: string }>(load, () => <p>Waiting</p>);
    const failed = render(<View name="Ann" />);
    await act(async () => {});
    expect(failed.container.textContent).toBe('Waiting');
    expect(error).toHaveBeenCalled();
    failed.unmount();
    const again = render(<View name="Cy" />);
    await act(async () => {});
    expect(again.container.textContent).toBe('Hello Cy');
    expect(load).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });

  it('fetches the views a while after the page settled, one after another, past a failed one, and not once cancelled', async () => {
    vi.useFakeTimers();
    try {
      let arrive: (c: typeof Hello) => void = () => {};
      const first = vi.fn(() => new Promise<typeof Hello>((ok) => (arrive = ok)));
      const failing = vi.fn().mockRejectedValue(new Error('offline'));
      const last = vi.fn().mockResolvedValue(Hello);
      [first, failing, last].forEach((load) => lazyView(load));
      const stop = preloadViews();
      await vi.advanceTimersByTimeAsync(PRELOAD_DELAY_MS - 1);
      expect(first).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1000);
      expect(first).toHaveBeenCalledTimes(1);
      expect(failing).not.toHaveBeenCalled();
      arrive(Hello);
      await vi.advanceTimersByTimeAsync(1000);
      expect(failing).toHaveBeenCalledTimes(1);
      expect(last).toHaveBeenCalledTimes(1);
      stop();

      const never = vi.fn().mockResolvedValue(Hello);
      lazyView(never);
      preloadViews()();
      await vi.advanceTimersByTimeAsync(PRELOAD_DELAY_MS * 2);
      expect(never).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});
