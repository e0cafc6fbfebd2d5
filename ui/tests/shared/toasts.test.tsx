import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { ToastStack, useToasts, type ToastType } from '../../src/shared/toasts';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('toast timing', () => {
  it.each<{ type: ToastType; ms: number }>([
    { type: 'success', ms: 3000 },
    { type: 'info', ms: 3000 },
    { type: 'warning', ms: 5000 },
    { type: 'error', ms: 6000 },
  ])('a $type toast stays $ms ms', ({ type, ms }) => {
    const { result } = renderHook(() => useToasts());
    act(() => void result.current.showToast('m', type));
    act(() => vi.advanceTimersByTime(ms - 1));
    expect(result.current.toasts).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.toasts).toHaveLength(0);
  });

  it('gives toasts shown together consecutive ids and lets each go on its own time', () => {
    const { result } = renderHook(() => useToasts());
    let ids: string[] = [];
    act(() => {
      ids = [result.current.showToast('saved', 'success'), result.current.showToast('failed', 'error')];
    });
    const n = Number(ids[0].slice('toast-'.length));
    expect(ids).toEqual([`toast-${n}`, `toast-${n + 1}`]);
    expect(result.current.toasts.map((t) => t.message)).toEqual(['saved', 'failed']);
    act(() => vi.advanceTimersByTime(3000));
    expect(result.current.toasts.map((t) => t.id)).toEqual([ids[1]]);
    act(() => vi.advanceTimersByTime(3000));
    expect(result.current.toasts).toEqual([]);
  });

  it('defaults to info', () => {
    const { result } = renderHook(() => useToasts());
    act(() => void result.current.showToast('hello'));
    expect(result.current.toasts[0].type).toBe('info');
  });

  it('cancels the timer on dismissal and ignores unknown ids', () => {
    const { result } = renderHook(() => useToasts());
    let id = '';
    act(() => {
      id = result.current.showToast('a', 'warning');
      result.current.showToast('b', 'warning');
    });
    const before = result.current.toasts;
    act(() => result.current.dismissToast('toast-0'));
    expect(result.current.toasts).toBe(before);
    act(() => result.current.dismissToast(id));
    expect(result.current.toasts.map((t) => t.message)).toEqual(['b']);
    expect(vi.getTimerCount()).toBe(1);
  });
});

describe('ToastStack', () => {
  it('renders nothing while empty', () => {
    const { container } = render(<ToastStack toasts={[]} onDismiss={() => {}} />);
    expect(container.innerHTML).toBe('');
  });

  it('shows each toast as an alert with a dismiss button, message as text', () => {
    const onDismiss = vi.fn();
    render(
      <ToastStack
        toasts={[
          { id: 'toast-1', message: '<b>x</b>', type: 'error' },
          { id: 'toast-2', message: 'ok', type: 'success' },
        ]}
        onDismiss={onDismiss}
      />,
    );
    const alerts = screen.getAllByRole('alert');
    expect(alerts.map((a) => a.textContent)).toEqual(['<b>x</b>', 'ok']);
    expect(alerts[0].className).toContain('toast-error');
    fireEvent.click(screen.getAllByRole('button', { name: 'Dismiss' })[1]);
    expect(onDismiss).toHaveBeenCalledWith('toast-2');
  });
});
