import { afterEach, describe, expect, it, vi } from 'vitest';
import { __deliverForTests, invoke, listen, transport, upload } from '../src/bridge';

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

describe('upload in the window', () => {
  it('begins, then sends the bytes a piece at a time in order, and resolves with the last answer', async () => {
    window.webkit = { messageHandlers: { orvane: { postMessage: vi.fn() } } };
    const sent: { url: string; bytes: Uint8Array }[] = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      const bytes = init.body ? new Uint8Array(init.body as ArrayBuffer) : new Uint8Array();
      sent.push({ url, bytes });
      const value = url.includes('id=') ? (sent.length === 4 ? '/tmp/orvane-vault-0/recording.wav' : null) : { id: '7' };
      return new Response(JSON.stringify(value), { status: 200, headers: { 'Content-Type': 'application/json' } });
    });
    const piece = 4 << 20;
    const take = new Uint8Array(2 * piece + 3).map((_, i) => i % 251);
    expect(await upload(new Blob([take]), { take: 'wav' })).toBe('/tmp/orvane-vault-0/recording.wav');
    expect(sent.map((s) => s.url)).toEqual([`/upload?take=wav&size=${take.length}`, '/upload?id=7', '/upload?id=7', '/upload?id=7']);
    expect(sent[0].bytes.length).toBe(0);
    expect(sent.slice(1).map((s) => s.bytes.length)).toEqual([piece, piece, 3]);
    const joined = Buffer.concat(sent.slice(1).map((s) => s.bytes));
    expect(joined.equals(Buffer.from(take))).toBe(true);
  });

  it('stops at the first refused piece with its error', async () => {
    window.webkit = { messageHandlers: { orvane: { postMessage: vi.fn() } } };
    const error = { type: 'FileWriteError', message: 'Not enough free disk space' };
    const urls: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      urls.push(url);
      const refused = url.includes('id=');
      return new Response(JSON.stringify(refused ? error : { id: '1' }), {
        status: refused ? 422 : 200,
        headers: { 'Content-Type': 'application/json' },
      });
    });
    await expect(upload(new Blob([new Uint8Array((4 << 20) + 1)]), { take: 'wav' })).rejects.toEqual(error);
    expect(urls).toEqual([`/upload?take=wav&size=${(4 << 20) + 1}`, '/upload?id=1']);
  });

  it('takes an empty file with the first answer', async () => {
    window.webkit = { messageHandlers: { orvane: { postMessage: vi.fn() } } };
    const json = { 'Content-Type': 'application/json' };
    vi.stubGlobal('fetch', async () => new Response('"/tmp/x/recording.wav"', { status: 200, headers: json }));
    expect(await upload(new Blob([]), { take: 'wav' })).toBe('/tmp/x/recording.wav');
  });
});

describe('files saved over serve', () => {
  it('hands a file a command wrote where the save dialog pointed to the browser, once, under its name', async () => {
    const place = '/tmp/orvane-vault-0/orvane_work_x/abc/Overzicht é.html';
    const urls: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      urls.push(url);
      const value = url === '/ipc/plugin%3Adialog%7Csave' ? place : url.startsWith('/download?') ? '/download/t1' : null;
      return new Response(JSON.stringify(value), { status: 200, headers: { 'Content-Type': 'application/json' } });
    });
    const clicked: { href: string; download: string }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ href: this.getAttribute('href') ?? '', download: this.download });
    });
    expect(await invoke('plugin:dialog|save', { options: { defaultPath: 'Overzicht é.html' } })).toBe(place);
    // Another file written first: nothing to hand on.
    await invoke('write_export_file', { path: '/elsewhere/x.json', content: '{}' });
    await invoke('write_export_file', { path: place, content: '<h1/>' });
    await vi.waitFor(() => expect(clicked).toEqual([{ href: '/download/t1', download: 'Overzicht é.html' }]));
    expect(urls.filter((u) => u.startsWith('/download?'))).toEqual([`/download?path=${encodeURIComponent(place)}`]);
    await invoke('write_export_file', { path: place, content: 'again' });
    expect(urls.filter((u) => u.startsWith('/download?'))).toHaveLength(1);
    expect(document.querySelectorAll('a').length).toBe(0);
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
  // The module trades the code in the address when it loads, as the page does.
  async function loadBridge(address: string) {
    window.history.replaceState(null, '', address);
    vi.resetModules();
    return import('../src/bridge');
  }

  // A server whose /session takes `codes` once each, and answers commands with null.
  function serverTaking(codes: string[], token = 't0k') {
    const left = new Set(codes);
    const fetchMock = vi.fn(async (url: string, init: RequestInit) => {
      if (url === '/session') {
        const code = (init.headers as Record<string, string>)['X-Orvane-Code'];
        if (!left.delete(code)) return new Response('"This address has been opened already"', { status: 403, headers: { 'Content-Type': 'application/json' } });
        return new Response(JSON.stringify({ token }), { headers: { 'Content-Type': 'application/json' } });
      }
      return new Response('null', { headers: { 'Content-Type': 'application/json' } });
    });
    vi.stubGlobal('fetch', fetchMock);
    const commandHeaders = () =>
      (fetchMock.mock.calls as unknown as [string, RequestInit][]).filter(([url]) => url !== '/session').map(([, init]) => init.headers);
    return { fetchMock, commandHeaders };
  }

  afterEach(() => {
    window.sessionStorage.clear();
    window.history.replaceState(null, '', '/');
  });

  it('trades the code for the token, drops it from the address, and keeps the token over a reload', async () => {
    const { commandHeaders } = serverTaking(['c0de']);
    const opened = await loadBridge('/?code=c0de&view=x#top');
    expect(window.location.pathname + window.location.search + window.location.hash).toBe('/?view=x#top');
    await opened.invoke('get_cases');
    const reloaded = await loadBridge('/?view=x#top');
    await reloaded.invoke('get_cases');

    expect(commandHeaders()).toEqual([
      expect.objectContaining({ 'X-Orvane-Token': 't0k' }),
      expect.objectContaining({ 'X-Orvane-Token': 't0k' }),
    ]);
    expect(window.sessionStorage.getItem('ov_token')).toBe('t0k');
    expect(document.cookie).toBe('');
  });

  it('rejects every command with the refusal when the code was used and no token is held', async () => {
    const { commandHeaders } = serverTaking([]);
    const opened = await loadBridge('/?code=used');
    await expect(opened.invoke('get_cases')).rejects.toBe('This address has been opened already');
    await expect(opened.invoke('get_cases')).rejects.toBe('This address has been opened already');
    expect(commandHeaders()).toEqual([]);
  });

  it('goes on with the token it holds when a restored tab offers its used code again', async () => {
    window.sessionStorage.setItem('ov_token', 'kept');
    const { commandHeaders } = serverTaking([]);
    const opened = await loadBridge('/?code=used');
    await opened.invoke('get_cases');
    expect(commandHeaders()).toEqual([expect.objectContaining({ 'X-Orvane-Token': 'kept' })]);
  });

  it('opens the event stream with the token in its address once it holds one', async () => {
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
    serverTaking(['c0de'], 'a+b');
    const bridge = await loadBridge('/?code=c0de');
    bridge.listen('cloud-ready', () => {});
    await vi.waitFor(() => expect(opened).toEqual(['/events?token=a%2Bb']));
  });
});
