// The one way the interface reaches the back end: named commands and events.
// In the app window the web view's script message handler "orvane" carries
// calls (its promise gives {ok, value}) and the back end delivers events by
// calling window.__orvaneEvent; in a browser against `orvane serve` calls are
// POST /ipc/<name> and events come from the stream at /events.
//
// Files dragged onto the page arrive as the window's drag events
// ("drag-enter", "drag-over", "drag-leave", "drag-drop" with the paths and
// the position in device pixels). The browser has no paths: its dropped files
// are uploaded first and their granted copies' paths stand for them.
//
// The served page is opened with a one-time code in its address, which it
// trades for the session token at once and drops from the address: the code
// left in the browser's history opens nothing. No cookie carries the token
// (cookies are shared by every port of the host): the page keeps it in
// session storage, so a reload still works.

export type EventHandler<T = unknown> = (payload: T) => void;
export type Unlisten = () => void;

interface WindowReply {
  ok: boolean;
  value: unknown;
}

interface WebKitHandlers {
  orvane?: { postMessage(message: unknown): Promise<WindowReply> };
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: WebKitHandlers };
    __orvaneEvent?: (event: string, payload: unknown) => void;
  }
}

const handlers = new Map<string, Set<EventHandler>>();

function deliver(event: string, payload: unknown): void {
  for (const h of handlers.get(event) ?? []) {
    try {
      h(payload);
    } catch (e) {
      console.error(`[bridge] listener of ${event} failed`, e);
    }
  }
}

export function transport(): 'window' | 'http' {
  return typeof window !== 'undefined' && window.webkit?.messageHandlers?.orvane ? 'window' : 'http';
}

const TOKEN_KEY = 'ov_token';
let memoryToken = ''; // when session storage is refused

function keepToken(token: string): void {
  try {
    window.sessionStorage.setItem(TOKEN_KEY, token);
  } catch {
    memoryToken = token;
  }
}

function sessionToken(): string {
  try {
    return window.sessionStorage.getItem(TOKEN_KEY) ?? memoryToken;
  } catch {
    return memoryToken;
  }
}

/** Settles once the page holds its token; rejects with the server's refusal when it has none. */
let tokenReady: Promise<void> = Promise.resolve();
// Once it has, a command goes out at once: a wait on the settled promise would
// let a render queued meanwhile run first.
let tokenHeld = true;

/** Trades the one-time code in the page's address for the session token, and drops it from the address. */
function tradeAddressCode(): void {
  if (typeof window === 'undefined' || transport() === 'window') return;
  const url = new URL(window.location.href);
  const code = url.searchParams.get('code');
  if (code === null) return;
  url.searchParams.delete('code');
  window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
  tokenHeld = false;
  tokenReady = fetch('/session', { method: 'POST', headers: { 'X-Orvane-Code': code } }).then(async (res) => {
    const value: unknown = await res.json().catch(() => res.statusText);
    if (res.ok) keepToken((value as { token: string }).token);
    // A used code of a tab that already holds its token (a restored session) changes nothing.
    else if (!sessionToken()) throw value;
    tokenHeld = true;
  });
  // Each command meets a refusal itself; nothing else waits on it.
  tokenReady.catch(() => {});
}

tradeAddressCode();

/** Runs a command; resolves with its value, rejects with its error value. */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  if (transport() === 'window') {
    const reply = await window.webkit!.messageHandlers!.orvane!.postMessage({ cmd: command, args });
    if (reply.ok) return reply.value as T;
    throw reply.value;
  }
  if (!tokenHeld) await tokenReady;
  const res = await fetch(`/ipc/${encodeURIComponent(command)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Orvane-Token': sessionToken() },
    body: JSON.stringify(args),
  });
  const type = res.headers.get('Content-Type') ?? '';
  const value: unknown = type.includes('application/json') ? await res.json() : await res.text();
  if (res.ok) return value as T;
  throw value;
}

/**
 * Over `orvane serve`, where no native dialog exists: sends a file the user
 * picked in the browser to the back end, which keeps a private copy in the
 * app's temporary folder and grants the page that copy. Resolves with the
 * copy's path, to hand to commands as a picked file's; rejects with the
 * error value. The window has no use for it: its dialogs give real paths.
 */
export async function uploadFile(file: File): Promise<string> {
  if (transport() === 'window') throw 'uploadFile is for the served page; the window picks files in its dialogs';
  if (!tokenHeld) await tokenReady;
  const res = await fetch(`/upload?name=${encodeURIComponent(file.name)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/octet-stream', 'X-Orvane-Token': sessionToken() },
    body: file,
  });
  const type = res.headers.get('Content-Type') ?? '';
  const value: unknown = type.includes('application/json') ? await res.json() : await res.text();
  if (res.ok) return value as string;
  throw value;
}

let stream: EventSource | null = null;
let streamAsked = false;

const hasFiles = (e: DragEvent) => [...(e.dataTransfer?.types ?? [])].includes('Files');
const devicePoint = (e: DragEvent) => {
  const ratio = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  return { x: e.clientX * ratio, y: e.clientY * ratio };
};

/** The browser's drops of files, as the window's drag events; copies uploaded in drop order. */
async function forwardBrowserDrop(e: DragEvent): Promise<void> {
  const position = devicePoint(e);
  const paths: string[] = [];
  for (const file of [...(e.dataTransfer?.files ?? [])]) {
    try {
      paths.push(await uploadFile(file));
    } catch (err) {
      console.error(`[bridge] could not take the dropped file ${file.name}`, err);
    }
  }
  deliver('drag-drop', { paths, position });
}

let browserDropsTaken = false;
function takeBrowserDrops(): void {
  if (browserDropsTaken || typeof window === 'undefined') return;
  browserDropsTaken = true;
  // Without preventDefault the browser would open a dropped file in place of the app.
  window.addEventListener('dragenter', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    deliver('drag-enter', { paths: [], position: devicePoint(e) });
  });
  window.addEventListener('dragover', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    deliver('drag-over', { paths: [], position: devicePoint(e) });
  });
  window.addEventListener('dragleave', (e) => {
    // Moving between the page's own elements is no leave of the page.
    if (hasFiles(e) && e.relatedTarget === null) deliver('drag-leave', null);
  });
  window.addEventListener('drop', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    void forwardBrowserDrop(e);
  });
}

function ensureStream(): void {
  if (transport() === 'window') {
    window.__orvaneEvent = deliver;
    return;
  }
  takeBrowserDrops();
  if (streamAsked || typeof EventSource === 'undefined') return;
  streamAsked = true;
  void tokenReady.then(
    () => {
      // An event stream cannot send headers: its token travels in its address.
      stream = new EventSource(`/events?token=${encodeURIComponent(sessionToken())}`);
      for (const name of handlers.keys()) subscribeStream(name);
    },
    () => {}, // no token: the commands report the refusal
  );
}

const streamed = new Set<string>();
function subscribeStream(event: string): void {
  if (!stream || streamed.has(event)) return;
  streamed.add(event);
  stream.addEventListener(event, (e) => {
    const data = (e as MessageEvent<string>).data;
    let payload: unknown = data;
    try {
      payload = JSON.parse(data);
    } catch {
      /* a plain text payload */
    }
    deliver(event, payload);
  });
}

/** Listens to a back-end event; the returned function stops listening. */
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Unlisten {
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(handler as EventHandler);
  ensureStream();
  subscribeStream(event);
  return () => {
    set!.delete(handler as EventHandler);
  };
}

/** Test hook: hands an event to the listeners as a transport would. */
export const __deliverForTests = deliver;
