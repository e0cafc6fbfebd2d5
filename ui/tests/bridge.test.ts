import { afterEach, describe, expect, it, vi } from 'vitest';
import { __deliverForTests, invoke, listen, transport } from '../src/bridge';

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.webkit;
});

describe('invoke', () => {
  it.each([
    { name: 'fulfils with the value', status: 200, body: '"0.3.11"', ok: true, value: '0.3.11' },
    {
      name: 'rejects with the error object',
      status: 422,
      body: '{"message":"x","type":"FileNotFound"}',
      ok: false,
      value: { message: 'x', type: 'FileNotFound' },
    },
    { name: 'rejects with the bridge text', status: 422, body: '"Command nope not found"', ok: false, value: 'Command nope not found' },
  ])('over http $name', async ({ status, body, ok, value }) => {
    const fetchMock = vi.fn(async () => new Response(body, { status, headers: { 'Content-Type': 'application/json' } }));
    vi.stubGlobal('fetch', fetchMock);
    const call = invoke('plugin:app|version', { a: 1 });
    if (ok) await expect(call).resolves.toEqual(value);
    else await expect(call).rejects.toEqual(value);
    expect(fetchMock).toHaveBeenCalledWith('/ipc/plugin%3Aapp%7Cversion', expect.objectContaining({ method: 'POST', body: '{"a":1}' }));
  });

  it('uses the window handler when the web view offers one', async () => {
    const postMessage = vi.fn(async () => ({ ok: false, value: { type: 'ValidationError', message: 'm' } }));
    window.webkit = { messageHandlers: { orvane: { postMessage } } };
    expect(transport()).toBe('window');
    await expect(invoke('get_cases', { patientName: 'Jan' })).rejects.toEqual({ type: 'ValidationError', message: 'm' });
    expect(postMessage).toHaveBeenCalledWith({ cmd: 'get_cases', args: { patientName: 'Jan' } });
  });
});

describe('listen', () => {
  it('delivers to every listener until it unlistens', () => {
    window.webkit = { messageHandlers: { orvane: { postMessage: vi.fn() } } };
    const a = vi.fn();
    const b = vi.fn();
    const stopA = listen('cloud-ready', a);
    listen('cloud-ready', b);
    __deliverForTests('cloud-ready', { x: 1 });
    stopA();
    window.__orvaneEvent?.('cloud-ready', 2);
    expect(a.mock.calls).toEqual([[{ x: 1 }]]);
    expect(b.mock.calls).toEqual([[{ x: 1 }], [2]]);
  });
});
