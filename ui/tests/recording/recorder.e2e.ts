// The recorder in Chromium with its fake microphone against `orvane serve`:
// takes recorded, transcribed by a stand-in of the cloud's speech service on
// 127.0.0.1 (the proxy a registration named, in a keyring of the test's own),
// filed into the episode and discarded, checked in the files.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { spawnSync } from 'node:child_process';
import { createServer, type Server } from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { AddressInfo } from 'node:net';
import type { Browser, Page } from 'playwright-core';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { seriousViolations } from '../../e2e/a11y';
import { launchBrowser, openServedPage, repoRoot, screenshot, startServer, tempVault, type Served } from '../../e2e/harness';
import { startKeyring, storeSecret, type Keyring } from '../../e2e/keyring';

const person = 'Jansen, Piet';
const dob = '1970-02-03';
const specialty = 'Occupational Medicine';
const date = '2025-01-10';
const folder = `${person} (${dob})`;
const episode = `Episode_${date}`;
const base = '/__recorder/';

/** The speech service's transcription endpoint: verbose JSON, the model each request asked for kept. */
function speechService(): Promise<{ server: Server; url: string; models: string[] }> {
  const models: string[] = [];
  const server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      // The account API shares this address; only the transcriptions are answered.
      if (req.url !== '/v1/audio/transcriptions') {
        res.writeHead(404);
        res.end();
        return;
      }
      const body = Buffer.concat(chunks).toString('latin1');
      const model = /name="model"\r\n\r\n([^\r]*)/.exec(body)?.[1] ?? '';
      models.push(model);
      // A meeting's halves keep the split's names: the microphone's and the system track's.
      const half = /filename="[^"]*_(mic|sys)split[^"]*"/.exec(body)?.[1];
      const text = half ? { mic: 'Good morning, doctor.', sys: 'Please describe the pain.' }[half] : model === 'transcribing' ? 'Dictated line.' : 'Knee pain on stairs.';
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ text, segments: [{ start: 0, end: 2, text, speaker: model === 'transcribing' ? null : 'speaker_0' }] }));
    });
  });
  return new Promise((ok) =>
    server.listen(0, '127.0.0.1', () => ok({ server, url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`, models })),
  );
}

/**
 * A keyring whose registration named the speech service as the proxy, and the
 * environment that lets `serve` speak to it over plain HTTP on this machine.
 */
async function proxyKeyring(url: string): Promise<{ keyring: Keyring; env: Record<string, string> }> {
  const keyring = await startKeyring();
  storeSecret(keyring, 'com.orvane.vault.cloud', 'proxy_base_url', url);
  return { keyring, env: { ...keyring.env, ORVANE_SIDECAR_BASE: url } };
}

let pageDir: Promise<string> | null = null;
/** The test page, built once for both blocks. */
function builtPage(): Promise<string> {
  pageDir ??= (async () => {
    const dir = mkdtempSync(join(tmpdir(), 'orvane-e2e-recorder-'));
    await build({
      configFile: false,
      logLevel: 'warn',
      root: resolve(repoRoot, 'ui', 'tests', 'recording', 'page'),
      base,
      plugins: [react()],
      build: { outDir: dir, emptyOutDir: true, minify: false, chunkSizeWarningLimit: 8000, modulePreload: { polyfill: false } },
    });
    return dir;
  })();
  return pageDir;
}

type Call = { command: string; args: Record<string, unknown> };
type PageOptions = { viewport?: { width: number; height: number }; colorScheme?: 'light' | 'dark'; init?: () => void };

/** The test page under the served app's security policy, with the commands it sends. */
async function openPage(browser: Browser, served: Served, query: Record<string, string>, options: PageOptions = {}) {
  const dir = await builtPage();
  const { init, ...contextOptions } = options;
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...contextOptions });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const errors: string[] = [];
  const calls: Call[] = [];
  // The query of every upload: takes and copies travel as files, never inside a command.
  const uploads: URLSearchParams[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/ipc/')) calls.push({ command: decodeURIComponent(u.pathname.slice(5)), args: JSON.parse(r.postData() ?? '{}') });
    if (u.pathname === '/upload') uploads.push(u.searchParams);
  });
  // The real page first: it holds the session token that the test page's calls carry.
  const res = await openServedPage(page, served);
  const csp = res.headers()['content-security-policy'];
  await page.route(`${served.origin}${base}**`, async (route) => {
    const path = new URL(route.request().url()).pathname.slice(base.length) || 'index.html';
    const file = join(dir, path);
    if (!existsSync(file)) return route.fulfill({ status: 404, body: '' });
    const type = path.endsWith('.js') ? 'text/javascript' : path.endsWith('.css') ? 'text/css' : 'text/html';
    await route.fulfill({ status: 200, contentType: type, headers: { 'Content-Security-Policy': csp }, body: readFileSync(file) });
  });
  await page.goto(`${served.origin}${base}index.html?${new URLSearchParams(query)}`);
  return { page, errors, calls, uploads };
}

const FAKE_MICROPHONE = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'];

/** The seconds the recorder's timer shows; a loaded page may skip one, so tests wait for at least so many. */
async function timerSeconds(page: Page): Promise<number> {
  const m = /(\d+):(\d\d)/.exec((await page.getByRole('timer').textContent({ timeout: 1000 }).catch(() => null)) ?? '');
  return m ? Number(m[1]) * 60 + Number(m[2]) : -1;
}

describe('recorder', () => {
  let served: Served;
  let browser: Browser;
  let speech: Awaited<ReturnType<typeof speechService>>;
  let keyring: Keyring;
  let vault: string;
  const recordings = () => join(vault, folder, specialty, episode, 'Recordings');

  beforeAll(async () => {
    vault = tempVault();
    mkdirSync(join(vault, folder, specialty, episode, 'Reports'), { recursive: true });
    writeFileSync(join(vault, folder, 'person.md'), '---\nfirst_name: Piet\nlast_name: Jansen\n---\n');
    speech = await speechService();
    const proxy = await proxyKeyring(speech.url);
    keyring = proxy.keyring;
    served = await startServer({ vault, env: { ...proxy.env, TMPDIR: mkdtempSync(join(tmpdir(), 'orvane-e2e-tmp-')) } });
    browser = await launchBrowser(FAKE_MICROPHONE);
  });
  afterAll(async () => {
    await browser?.close();
    await served?.stop();
    speech?.server.close();
    keyring?.stop();
  });

  const openRecorder = (options: PageOptions = {}) =>
    openPage(browser, served, { endpoint: speech.url, person, dob, date, specialty, vault, owner: ' Intake Piet ' }, options);

  const field = (page: Page) => page.getByLabel('Transcription').inputValue();
  const sent = (calls: Call[], command: string) =>
    calls.filter((c) => c.command === command).map((c) => c.args);

  it('records a take, transcribes it on stop and files it with its transcript beside the reports', async () => {
    const { page, errors } = await openRecorder();
    await page.getByRole('button', { name: 'Record', exact: true }).click();
    await expect.poll(() => timerSeconds(page), { timeout: 60_000 }).toBeGreaterThanOrEqual(3);
    await page.getByRole('button', { name: 'Stop & Transcribe' }).click();
    await expect.poll(() => field(page), { timeout: 30_000 }).toBe('[speaker_0] Knee pain on stairs.');
    await expect.poll(() => page.getByText('Recording · Intake Piet').count()).toBe(1);
    expect(speech.models).toEqual(['transcribing_diarization']);
    await screenshot(page, 'recorder-held-take');
    await page.getByRole('button', { name: 'Save Recording' }).click();
    // Filed: the recorder holds nothing any more.
    await expect.poll(() => page.getByRole('button', { name: 'Discard held recording' }).count()).toBe(0);
    const files = readdirSync(recordings()).sort();
    expect(files).toHaveLength(2);
    const [transcriptFile, take] = files;
    expect(take).toMatch(/^\d{8}_\d{6}_recording\.webm$/);
    expect(transcriptFile).toBe(take.replace(/\.webm$/, '.txt'));
    expect(readFileSync(join(recordings(), transcriptFile), 'utf8')).toBe('[speaker_0] Knee pain on stairs.');
    expect(await page.getByRole('list', { name: 'Messages' }).textContent()).toBe('');
    expect(errors).toEqual([]);
  });

  it('dictates into the field with the single-speaker engine', async () => {
    speech.models.length = 0;
    const { page, errors } = await openRecorder();
    await page.getByRole('button', { name: 'Dictate' }).click();
    await expect.poll(() => timerSeconds(page), { timeout: 60_000 }).toBeGreaterThanOrEqual(2);
    await page.getByRole('button', { name: 'Stop Dictation' }).click();
    await expect.poll(() => field(page), { timeout: 30_000 }).toBe('Dictated line.');
    expect(speech.models).toEqual(['transcribing']);
    await expect.poll(() => page.getByRole('button', { name: 'Dictate' }).isEnabled()).toBe(true);
    expect(errors).toEqual([]);
  });

  it('discards a held take from its dialog by keyboard and deletes only its temporary file', async () => {
    const { page, errors, calls, uploads } = await openRecorder();
    await page.getByRole('button', { name: 'Record', exact: true }).click();
    await expect.poll(() => timerSeconds(page), { timeout: 60_000 }).toBeGreaterThanOrEqual(2);
    await page.getByRole('button', { name: 'Stop', exact: true }).click();
    const discard = page.getByRole('button', { name: 'Discard held recording' });
    // The take is encoded and saved after Stop: a loaded browser may take its time.
    await expect.poll(() => discard.count(), { timeout: 60_000 }).toBe(1);
    expect(uploads.map((u) => u.get('take'))).toEqual(['webm']);
    expect(sent(calls, 'save_temp_audio')).toEqual([]);
    await discard.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('alertdialog', { name: 'Discard recording?' });
    await expect.poll(() => dialog.count()).toBe(1);
    // The focus starts on "Save & discard"; "Discard" is the button before it.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Save & discard');
    // The deletion is held on its way to the back end: until it is answered the take stays shown.
    let arrived!: () => void;
    const deleting = new Promise<void>((ok) => (arrived = ok));
    let forward!: () => void;
    const held = new Promise<void>((ok) => (forward = ok));
    await page.route('**/ipc/delete_temp_audio', async (route) => {
      arrived();
      await held;
      await route.continue();
    });
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    await expect.poll(() => dialog.count()).toBe(0);
    await deleting;
    expect(sent(calls, 'delete_temp_audio')).toHaveLength(1);
    const deleted = String(sent(calls, 'delete_temp_audio')[0].path);
    expect(deleted).toMatch(/orvane_recording_[0-9a-f-]+\.webm$/);
    expect(await discard.count()).toBe(1);
    forward();
    // Once the recorder shows no take, its file is gone.
    await expect.poll(() => discard.count()).toBe(0);
    expect(existsSync(deleted)).toBe(false);
    expect(errors).toEqual([]);
  });

  it('keeps a take the back end did not take, says why, offers a copy, and files it once tried again', async () => {
    const { page, errors } = await openRecorder();
    // The first hand-over fails as a full disk would make it fail.
    let refused = 0;
    await page.route('**/upload?take=*', async (route) => {
      refused++;
      await route.fulfill({
        status: 422,
        contentType: 'application/json',
        body: JSON.stringify({ type: 'FileWriteError', message: 'Not enough free disk space: the recording needs 0.1 MB, and the temporary folder has 0.0 MB free. Free some space and try again.' }),
      });
    });
    await page.getByRole('button', { name: 'Record', exact: true }).click();
    await expect.poll(() => timerSeconds(page), { timeout: 60_000 }).toBeGreaterThanOrEqual(2);
    await page.getByRole('button', { name: 'Stop & Transcribe' }).click();
    const unsaved = page.getByRole('group', { name: 'Unsaved recording' });
    await unsaved.waitFor({ timeout: 60_000 });
    const messages = page.getByRole('list', { name: 'Messages' });
    expect(await messages.textContent()).toContain('The recording could not be saved: Not enough free disk space: the recording needs 0.1 MB');
    // Nothing new can start over it, and nothing was transcribed.
    expect(await page.getByRole('button', { name: 'Record', exact: true }).count()).toBe(0);
    expect(await field(page)).toBe('');
    await screenshot(page, 'recorder-unsaved-take');

    // A copy straight from the browser.
    const [download] = await Promise.all([page.waitForEvent('download'), unsaved.getByRole('button', { name: 'Save a copy' }).click()]);
    expect(download.suggestedFilename()).toMatch(/^orvane_recording_\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\.webm$/);
    const copy = readFileSync((await download.path())!);
    expect(copy.subarray(0, 4)).toEqual(Buffer.from([0x1a, 0x45, 0xdf, 0xa3])); // a WebM file
    expect(await unsaved.count()).toBe(1);

    // Tried again, the take reaches the back end and the transcription asked for runs.
    await page.unroute('**/upload?take=*');
    await unsaved.getByRole('button', { name: 'Try again' }).click();
    await expect.poll(() => field(page), { timeout: 30_000 }).toBe('[speaker_0] Knee pain on stairs.');
    expect(await unsaved.count()).toBe(0);
    const held = /Temp file: (.*)$/.exec((await page.locator('.recorder-held').getAttribute('title')) ?? '')?.[1] ?? '';
    expect(readFileSync(held)).toEqual(copy);
    expect(refused).toBe(1);
    expect(errors).toEqual([]);
  });

  it('files a take larger than a command may carry', async () => {
    // The recorder's pieces, with 20 MB more after the first: as long a take as an hour's in bytes.
    const init = () => {
      const Real = window.MediaRecorder;
      class Long extends Real {
        set ondataavailable(handler: ((e: BlobEvent) => void) | null) {
          let padded = false;
          super.ondataavailable = (e) => {
            handler?.(e);
            if (!padded && e.data.size > 0) {
              padded = true;
              handler?.({ data: new Blob([new Uint8Array(20_000_000).fill(7)]) } as BlobEvent);
            }
          };
        }
        get ondataavailable() {
          return super.ondataavailable;
        }
      }
      window.MediaRecorder = Long;
    };
    const { page, errors } = await openRecorder({ init });
    const before = new Set(existsSync(recordings()) ? readdirSync(recordings()) : []);
    await page.getByRole('button', { name: 'Record', exact: true }).click();
    await expect.poll(() => timerSeconds(page), { timeout: 60_000 }).toBeGreaterThanOrEqual(2);
    await page.getByRole('button', { name: 'Stop', exact: true }).click();
    await expect.poll(() => page.getByRole('button', { name: 'Discard held recording' }).count(), { timeout: 60_000 }).toBe(1);
    await page.getByRole('button', { name: 'Save Recording' }).click();
    await expect.poll(() => page.getByRole('button', { name: 'Discard held recording' }).count(), { timeout: 60_000 }).toBe(0);
    const filed = readdirSync(recordings()).filter((f) => !before.has(f) && f.endsWith('.webm'));
    expect(filed).toHaveLength(1);
    expect(statSync(join(recordings(), filed[0])).size).toBeGreaterThan(20_000_000);
    expect(await page.getByRole('list', { name: 'Messages' }).textContent()).toBe('');
    expect(errors).toEqual([]);
  });

  it('hands "Save Copy" of a take to the browser as a download under its proposed name', async () => {
    const { page, errors } = await openRecorder();
    await page.getByRole('button', { name: 'Record', exact: true }).click();
    await expect.poll(() => timerSeconds(page), { timeout: 60_000 }).toBeGreaterThanOrEqual(2);
    await page.getByRole('button', { name: 'Stop', exact: true }).click();
    const heldBadge = page.locator('.recorder-held');
    await heldBadge.waitFor({ timeout: 60_000 });
    const take = /Temp file: (.*)$/.exec((await heldBadge.getAttribute('title')) ?? '')?.[1] ?? '';
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Save Copy' }).click()]);
    expect(download.suggestedFilename()).toMatch(/^orvane_recording_\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\.webm$/);
    expect(readFileSync((await download.path())!)).toEqual(readFileSync(take));
    expect(errors).toEqual([]);
  });

  it('files a recording of the vault, transcribed from the sidebar, and leaves it in place', async () => {
    mkdirSync(recordings(), { recursive: true });
    const tone = join(recordings(), 'intake.wav');
    spawnSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1', '-ar', '16000', tone]);
    const before = new Set(readdirSync(recordings()));
    const { page, errors } = await openPage(browser, served, { endpoint: speech.url, person, dob, date, specialty, vault, vaultRecording: 'intake.wav' });
    await page.getByRole('button', { name: 'Transcribe from the vault' }).click();
    await expect.poll(() => field(page), { timeout: 30_000 }).toBe('[speaker_0] Knee pain on stairs.');
    await page.getByRole('button', { name: 'Save Recording' }).click();
    // Files of the vault only, not one on its way in.
    const added = () => readdirSync(recordings()).filter((f) => !before.has(f) && !f.startsWith('.'));
    await expect.poll(() => added().length, { timeout: 30_000 }).toBe(2);
    const filed = added().sort();
    expect(filed[0]).toMatch(/^\d{8}_\d{6}_recording\.txt$/);
    expect(filed[1]).toBe(filed[0].replace(/\.txt$/, '.wav'));
    expect(readFileSync(join(recordings(), filed[1]))).toEqual(readFileSync(tone));
    expect(existsSync(tone)).toBe(true);
    expect(await page.getByRole('list', { name: 'Messages' }).textContent()).toBe('');
    expect(errors).toEqual([]);
  });

  it.each(['light', 'dark'] as const)('fits 800 px without serious accessibility faults (%s)', async (colorScheme) => {
    const { page, errors } = await openRecorder({ viewport: { width: 800, height: 600 }, colorScheme });
    await page.getByRole('button', { name: 'Record', exact: true }).click();
    await expect.poll(() => page.getByRole('timer').count(), { timeout: 15_000 }).toBe(1);
    await screenshot(page, `recorder-800-${colorScheme}`);
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(800);
    expect(await seriousViolations(page)).toEqual([]);
    await page.getByRole('button', { name: 'Stop', exact: true }).click();
    expect(errors).toEqual([]);
  });

  it.each(['light', 'dark'] as const)('shows a take it could not save at 800 px without serious accessibility faults (%s)', async (colorScheme) => {
    const { page, errors } = await openRecorder({ viewport: { width: 800, height: 600 }, colorScheme });
    await page.route('**/upload?take=*', (route) =>
      route.fulfill({ status: 422, contentType: 'application/json', body: JSON.stringify({ type: 'FileWriteError', message: 'Not enough free disk space' }) }),
    );
    await page.getByRole('button', { name: 'Record', exact: true }).click();
    await expect.poll(() => timerSeconds(page), { timeout: 60_000 }).toBeGreaterThanOrEqual(1);
    await page.getByRole('button', { name: 'Stop & Transcribe' }).click();
    const unsaved = page.getByRole('group', { name: 'Unsaved recording' });
    await unsaved.waitFor({ timeout: 60_000 });
    await screenshot(page, `recorder-unsaved-800-${colorScheme}`);
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(800);
    expect(await seriousViolations(page)).toEqual([]);
    // Its actions are reached by keyboard.
    await unsaved.getByRole('button', { name: 'Try again' }).focus();
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.textContent?.trim())).toBe('Save a copy');
    expect(errors).toEqual([]);
  });
});

// A PulseAudio daemon of the test's own: its null sink's monitor is the
// "system audio" the back end records beside the microphone.
const hasSoundServer = spawnSync('sh', ['-c', 'command -v pulseaudio && command -v pactl'], { stdio: 'ignore' }).status === 0;

describe.skipIf(!hasSoundServer)('meeting recorder', () => {
  let served: Served;
  let browser: Browser;
  let speech: Awaited<ReturnType<typeof speechService>>;
  let keyring: Keyring;
  let runtime: string;

  beforeAll(async () => {
    runtime = mkdtempSync(join(tmpdir(), 'orvane-e2e-pulse-'));
    const env = { ...process.env, XDG_RUNTIME_DIR: runtime, HOME: runtime };
    const started = spawnSync(
      'pulseaudio',
      ['-D', '--exit-idle-time=-1', '--system=false', '-n', '--disable-shm=true', '--load=module-native-protocol-unix', '--load=module-null-sink sink_name=meeting'],
      { env, stdio: 'ignore' },
    );
    expect(started.status).toBe(0);
    for (let i = 0; i < 200 && spawnSync('pactl', ['info'], { env, stdio: 'ignore' }).status !== 0; i++) await new Promise((r) => setTimeout(r, 50));
    spawnSync('pactl', ['set-default-sink', 'meeting'], { env });
    speech = await speechService();
    const proxy = await proxyKeyring(speech.url);
    keyring = proxy.keyring;
    served = await startServer({ env: { ...proxy.env, XDG_RUNTIME_DIR: runtime, TMPDIR: mkdtempSync(join(tmpdir(), 'orvane-e2e-tmp-')) } });
    browser = await launchBrowser(FAKE_MICROPHONE);
  });
  afterAll(async () => {
    await browser?.close();
    await served?.stop();
    speech?.server.close();
    keyring?.stop();
    const pid = Number(readFileSync(join(runtime, 'pulse', 'pid'), 'utf8'));
    if (pid > 0) process.kill(pid);
  });

  it('records a silent meeting: warns, still mixes, and transcribes both channels as person 1 and person 2', async () => {
    const { page, errors } = await openPage(browser, served, { endpoint: speech.url, person, specialty });
    const meeting = page.getByRole('button', { name: 'Record Online Meeting' });
    await expect.poll(() => meeting.isEnabled()).toBe(true);
    await meeting.click();
    await expect.poll(() => page.getByText('Meeting', { exact: true }).count(), { timeout: 15_000 }).toBe(1);
    await expect.poll(() => timerSeconds(page), { timeout: 60_000 }).toBeGreaterThanOrEqual(3);
    await page.getByRole('button', { name: 'Stop & Transcribe' }).click();
    const messages = page.getByRole('list', { name: 'Messages' });
    await expect.poll(() => messages.textContent(), { timeout: 30_000 }).toContain('The system-audio track looks silent.');
    await expect.poll(() => page.getByLabel('Transcription').inputValue(), { timeout: 60_000 }).toBe(
      '[person 1] Good morning, doctor.\n[person 2] Please describe the pain.',
    );
    expect(speech.models).toEqual(['transcribing', 'transcribing']);
    expect(await page.getByText('Meeting · unassigned').count()).toBe(1);
    expect(errors).toEqual([]);
  });
});
