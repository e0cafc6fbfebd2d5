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

describe('session token over http', () => {
  // The module takes the token from the address when it loads, as the page does.
  async function loadBridge(address: string) {
    window.history.replaceState(null, '', address);
    vi.resetModules();
    return import('../src/bridge');
  }

  afterEach(() => {
    window.sessionStorage.clear();
    window.history.replaceState(null, '', '/');
  });

  it('moves the token from the address into a header of every command, and keeps it over a reload', async () => {
    const fetchMock = vi.fn(async () => new Response('null', { headers: { 'Content-Type': 'application/json' } }));
    vi.stubGlobal('fetch', fetchMock);

    const opened = await loadBridge('/?token=t0k&view=x#top');
    expect(window.location.pathname + window.location.search + window.location.hash).toBe('/?view=x#top');
    await opened.invoke('get_cases');
    const reloaded = await loadBridge('/?view=x#top');
    await reloaded.invoke('get_cases');

    expect(fetchMock).toHaveBeenCalledTimes(2);
    for (const [, init] of fetchMock.mock.calls as unknown as [string, RequestInit][]) {
      expect(init.headers).toMatchObject({ 'X-Orvane-Token': 't0k' });
    }
    expect(document.cookie).toBe('');
  });

  it('opens the event stream with the token in its address', async () => {
    const opened: string[] = [];
    vi.stubGlobal(
      'EventSource',
      class {
        constructor(url: string) {
          opened.push(url);
        }
        addEventListener() {}
      },
    );
    const bridge = await loadBridge('/?token=a%2Bb');
    bridge.listen('cloud-ready', () => {});
    expect(opened).toEqual(['/events?token=a%2Bb']);
  });
});
