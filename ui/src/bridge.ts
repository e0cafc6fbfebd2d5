// The one way the interface reaches the back end: named commands and events.
// In the app window the web view's script message handler "orvane" carries
// calls (its promise gives {ok, value}) and the back end delivers events by
// calling window.__orvaneEvent; in a browser against `orvane serve` calls are
// POST /ipc/<name> and events come from the stream at /events.
//
// Files dragged onto the page arrive as the window's drag events
// ("drag-enter", "drag-over", "drag-leave", "drag-drop" with the paths and
// the position in device pixels). The browser has no paths: its dropped files
// are uploaded first and their granted copies' paths stand for them; a file
// that could not be taken comes in the drop's `refused`, with its error.
//
// Files travel as their bytes, never inside a command's JSON: a take of the
// microphone or a picked file is POSTed to /upload, which writes it to disk as
// it arrives (in the window, to the app's own scheme). Over `orvane serve` a
// file that a command wrote where the save dialog pointed is then handed to
// the browser as a download.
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
  const value = await replyValue(res);
  if (!res.ok) throw value;
  followSaves(command, args, value);
  return value as T;
}

async function replyValue(res: Response): Promise<unknown> {
  const type = res.headers.get('Content-Type') ?? '';
  return type.includes('application/json') ? res.json() : res.text();
}

// The places the served save dialog gave, until a command has written one.
const savePlaces = new Set<string>();

/** Over `orvane serve`: a file written where the save dialog pointed goes on to the browser as a download. */
function followSaves(command: string, args: Record<string, unknown>, value: unknown): void {
  if (command === 'plugin:dialog|save') {
    if (typeof value === 'string') savePlaces.add(value);
    return;
  }
  for (const v of Object.values(args)) {
    if (typeof v !== 'string' || !savePlaces.delete(v)) continue;
    void offerDownload(v).catch((e) => console.error('[bridge] could not hand the saved file to the browser', e));
  }
}

async function offerDownload(path: string): Promise<void> {
  const res = await fetch(`/download?path=${encodeURIComponent(path)}`, {
    method: 'POST',
    headers: { 'X-Orvane-Token': sessionToken() },
  });
  const value = await replyValue(res);
  if (!res.ok) throw value;
  const link = document.createElement('a');
  link.href = value as string;
  link.download = path.split('/').pop() ?? '';
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
}

/** Where an upload goes: a picked file's copy, a new take, or a copy of a take where the save dialog pointed. */
export type UploadTarget = { name: string } | { take: string } | { copyTo: string };

/** The window's pieces: the app's scheme cannot take a Blob as a body, so a piece at a time is read into memory. */
const PIECE_BYTES = 4 << 20;

async function posted(address: string, init: RequestInit): Promise<unknown> {
  const res = await fetch(address, { method: 'POST', ...init });
  const value = await replyValue(res);
  if (!res.ok) throw value;
  return value;
}

/**
 * Sends bytes to the back end, which writes them to disk as they arrive.
 * Resolves with the stored file's path; rejects with the error value.
 * Over serve the Blob is the body of one request, streamed by the browser;
 * in the window it goes in pieces, each read only when the one before is stored.
 */
export async function upload(body: Blob, target: UploadTarget): Promise<string> {
  const params = new URLSearchParams({ ...target, size: String(body.size) });
  if (transport() !== 'window') {
    if (!tokenHeld) await tokenReady;
    return (await posted(`/upload?${params}`, {
      headers: { 'Content-Type': 'application/octet-stream', 'X-Orvane-Token': sessionToken() },
      body,
    })) as string;
  }
  const begun = await posted(`/upload?${params}`, {});
  if (typeof begun === 'string') return begun;
  const id = (begun as { id: string }).id;
  let stored: unknown = null;
  for (let at = 0; at < body.size; at += PIECE_BYTES) {
    const piece = await body.slice(at, at + PIECE_BYTES).arrayBuffer();
    stored = await posted(`/upload?${new URLSearchParams({ id })}`, { body: piece });
  }
  if (typeof stored !== 'string') throw 'The upload ended before the back end had all of it';
  return stored;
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
  return upload(file, { name: file.name });
}

let stream: EventSource | null = null;
let streamAsked = false;

const hasFiles = (e: DragEvent) => [...(e.dataTransfer?.types ?? [])].includes('Files');
const devicePoint = (e: DragEvent) => {
  const ratio = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  return { x: e.clientX * ratio, y: e.clientY * ratio };
};

/** A dropped file that could not be taken, with the error value of its upload. */
export interface RefusedFile {
  name: string;
  error: unknown;
}

/** The browser's drops of files, as the window's drag events; copies uploaded in drop order. */
async function forwardBrowserDrop(e: DragEvent): Promise<void> {
  const position = devicePoint(e);
  const paths: string[] = [];
  const refused: RefusedFile[] = [];
  for (const file of [...(e.dataTransfer?.files ?? [])]) {
    try {
      paths.push(await uploadFile(file));
    } catch (err) {
      refused.push({ name: file.name, error: err });
    }
  }
  deliver('drag-drop', { paths, position, refused });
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
