// Starts the real back end (`orvane serve`) and Debian's Chromium for the
// end-to-end tests.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '..', '..');
export const artifactsDir = join(repoRoot, 'ui', 'test-results');

export interface Served {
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

export async function startServer(opts: { vault?: string; env?: Record<string, string> } = {}): Promise<Served> {
  const bin = process.env.ORVANE_BIN ?? join(repoRoot, 'build', 'backend', 'orvane');
  const vault = opts.vault ?? tempVault();
  const dataHome = mkdtempSync(join(tmpdir(), 'orvane-e2e-data-'));
  const child: ChildProcess = spawn(bin, ['serve', '--port', '0', '--vault', vault], {
    stdio: ['ignore', 'pipe', 'inherit'],
    env: { ...process.env, XDG_DATA_HOME: dataHome, ...opts.env },
  });
  const url = await new Promise<string>((ok, fail) => {
    const rl = createInterface({ input: child.stdout! });
    rl.once('line', (line) => ok(line.trim()));
    child.once('exit', (code) => fail(new Error(`orvane serve exited with ${code}`)));
    setTimeout(() => fail(new Error('orvane serve printed no address')), 15_000);
  });
  const u = new URL(url);
  return {
    url,
    origin: u.origin,
    token: u.searchParams.get('token') ?? '',
    vault,
    stop: () =>
      new Promise<void>((done) => {
        if (child.exitCode !== null) return done();
        child.once('exit', () => done());
        child.kill('SIGTERM');
      }),
  };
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

/** `extraArgs`: more Chromium switches, such as its fake microphone. */
export async function launchBrowser(extraArgs: string[] = []): Promise<Browser> {
  const executablePath = ['/usr/lib/chromium/chromium', '/usr/bin/chromium'].find((p) => existsSync(p));
  return chromium.launch({
    executablePath,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
      ...extraArgs,
    ],
  });
}

export async function screenshot(page: Page, name: string): Promise<string> {
  mkdirSync(artifactsDir, { recursive: true });
  const path = join(artifactsDir, `${name}.png`);
  await page.screenshot({ path, fullPage: true });
  return path;
}
