import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { lazyView } from '../../src/shared/lazyView';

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
});
