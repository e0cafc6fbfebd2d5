// Starts the real back end (`orvane serve`) and Debian's Chromium for the
// end-to-end tests.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

const here = dirname(fileURLToPath(import.meta.url));
const { servedAddresses } = createRequire(import.meta.url)('./servedAddress.cjs') as {
  servedAddresses(printed: string): Promise<{ origin: string; token: string; next(): string }>;
};
export const repoRoot = resolve(here, '..', '..');
export const artifactsDir = join(repoRoot, 'ui', 'test-results');

export interface Served {
  /** The page's address with a new one-time code each time it is read. */
  url: string;
  origin: string;
  token: string;
  vault: string;
  stop(): Promise<void>;
}

/** Writes a file of a test vault, with its folders. */
export function put(path: string, text: string): void {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

/** A fresh vault folder for one test. */
export function tempVault(): string {
  return mkdtempSync(join(tmpdir(), 'orvane-e2e-vault-'));
}

/**
 * The environment of a process of one test: a home, data, settings, cache,
 * runtime and temporary folder of its own under `root`, and no desktop
 * session, sound server or display of the machine's, so that files running
 * side by side share nothing.
 */
export function ownEnvironment(root: string): Record<string, string> {
  const env: Record<string, string> = {};
  for (const [k, v] of Object.entries(process.env))
    if (v !== undefined && !['DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'WAYLAND_DISPLAY', 'PULSE_SERVER'].includes(k)) env[k] = v;
  const dirs = { HOME: 'home', XDG_DATA_HOME: 'data', XDG_CONFIG_HOME: 'config', XDG_CACHE_HOME: 'cache', XDG_RUNTIME_DIR: 'run', TMPDIR: 'tmp' };
  for (const [k, d] of Object.entries(dirs)) mkdirSync((env[k] = join(root, d)), { recursive: true, mode: 0o700 });
  return env;
}

/**
 * Whether a process may be given a small file system of its own (a tmpfs in a
 * mount namespace of its own, as `startServer`'s `smallTemp` does).
 */
export function smallTempPossible(): boolean {
  const dir = mkdtempSync(join(tmpdir(), 'orvane-e2e-mount-'));
  const ok = spawnSync('unshare', ['-rm', 'sh', '-c', `mount -t tmpfs -o size=1m tmpfs '${dir}'`], { stdio: 'ignore' }).status === 0;
  rmSync(dir, { recursive: true, force: true });
  return ok;
}

/**
 * `smallTemp`: the size of the server's temporary folder (as "4m"), a tmpfs
 * that only the server sees, for a disk that is short.
 */
export async function startServer(opts: { vault?: string; env?: Record<string, string>; smallTemp?: string } = {}): Promise<Served> {
  const bin = process.env.ORVANE_BIN ?? join(repoRoot, 'build', 'backend', 'orvane');
  const vault = opts.vault ?? tempVault();
  const own = mkdtempSync(join(tmpdir(), 'orvane-e2e-server-'));
  const args = ['serve', '--port', '0', '--vault', vault];
  const [command, argv] = opts.smallTemp
    ? ['unshare', ['-rm', 'sh', '-c', `mount -t tmpfs -o size=${opts.smallTemp},mode=0700 tmpfs "$TMPDIR" && exec "$0" "$@"`, bin, ...args]]
    : [bin, args];
  const child: ChildProcess = spawn(command, argv, {
    stdio: ['ignore', 'pipe', 'inherit'],
    env: { ...ownEnvironment(own), ...opts.env },
  });
  child.once('exit', () => rmSync(own, { recursive: true, force: true }));
  const url = await new Promise<string>((ok, fail) => {
    const rl = createInterface({ input: child.stdout! });
    rl.once('line', (line) => ok(line.trim()));
    child.once('exit', (code) => fail(new Error(`orvane serve exited with ${code}`)));
    setTimeout(() => fail(new Error('orvane serve printed no address')), 15_000);
  });
  const { origin, token, next } = await servedAddresses(url);
  return {
    get url() {
      return next();
    },
    origin,
    token,
    vault,
    stop: () =>
      new Promise<void>((done) => {
        if (child.exitCode !== null) return done();
        child.once('exit', () => done());
        child.kill('SIGTERM');
      }),
  };
}

/**
 * Opens the app's own page and waits until it has traded its address code for
 * the session token, so that a page of the same origin opened next in this tab
 * carries it. Returns the app page's response (its security policy).
 */
export async function openServedPage(page: Page, server: Served) {
  const res = await page.goto(server.url);
  await page.waitForFunction(() => sessionStorage.getItem('ov_token') !== null);
  return res!;
}

/** A server and a browser for the tests of one describe block, ended after them. */
export function servedApp(opts: Parameters<typeof startServer>[0] = {}): { server: Served; browser: Browser } {
  const app = {} as { server: Served; browser: Browser };
  beforeAll(async () => {
    app.server = await startServer(opts);
    app.browser = await launchBrowser();
  });
  afterAll(async () => {
    await app.browser?.close();
    await app.server?.stop();
  });
  return app;
}

const executablePath = () => ['/usr/lib/chromium/chromium', '/usr/bin/chromium'].find((p) => existsSync(p));

/** `extraArgs`: more Chromium switches, such as its fake microphone. The browser has a home of its own. */
export async function launchBrowser(extraArgs: string[] = []): Promise<Browser> {
  const own = mkdtempSync(join(tmpdir(), 'orvane-e2e-browser-'));
  const browser = await chromium.launch({ executablePath: executablePath(), headless: true, args: [...browserArgs, ...extraArgs], env: ownEnvironment(own) });
  browser.once('disconnected', () => rmSync(own, { recursive: true, force: true }));
  return browser;
}

/**
 * A page of the app on `vault` as a returning user has it (that vault chosen, the sidebar shown),
 * and the page errors it raises.
 */
export async function openOnVault(browser: Browser, server: Served, vault: string, options: BrowserContextOptions = {}) {
  return openApp(browser, server.url, { ov_vault_path: vault, ov_show_vault: 'true' }, { viewport: { width: 1280, height: 800 }, ...options });
}

/** A browser whose profile stays in the given folder, so a test can read what the page stored. */
export async function launchWithProfile(userDataDir: string, options: { viewport?: { width: number; height: number } } = {}): Promise<BrowserContext> {
  const own = mkdtempSync(join(tmpdir(), 'orvane-e2e-browser-'));
  const context = await chromium.launchPersistentContext(userDataDir, { executablePath: executablePath(), headless: true, args: browserArgs, env: ownEnvironment(own), ...options });
  context.once('close', () => rmSync(own, { recursive: true, force: true }));
  return context;
}

const browserArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

export async function screenshot(page: Page, name: string): Promise<string> {
  mkdirSync(artifactsDir, { recursive: true });
  const path = join(artifactsDir, `${name}.png`);
  await page.screenshot({ path, fullPage: true });
  return path;
}

/** A fresh page on the app with these web-storage entries set before it starts; page errors are collected. */
export async function openApp(
  browser: Browser,
  url: string,
  storage: Record<string, string> = {},
  options: Parameters<Browser['newContext']>[0] = { viewport: { width: 1280, height: 800 } },
) {
  const context = await browser.newContext(options);
  await context.addInitScript((entries) => {
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, storage);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.getByTestId('app-version').waitFor();
  // The header draws before the rest of the app has arrived; its controls come with it.
  await page.getByRole('button', { name: 'Settings' }).waitFor();
  return { context, page, errors };
}
