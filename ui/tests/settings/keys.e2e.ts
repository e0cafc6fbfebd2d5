// A provider key typed in the Settings dialog goes to the desktop's keyring
// through the real back end: after a restart of the page it is there and is
// used, and neither the browser profile nor the vault holds it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { launchWithProfile, repoRoot, startServer, tempVault, type Served } from '../../e2e/harness';
import { startKeyring, type Keyring } from '../../e2e/keyring';

const KEY = `sk-ant-e2e-${Math.random().toString(36).slice(2)}`;

/** Anthropic's model list as the back end reads it, answering only the key under test. */
function fakeAnthropic(seen: string[]): Promise<{ server: Server; base: string }> {
  const server = createServer((req, res) => {
    const key = String(req.headers['x-api-key'] ?? '');
    seen.push(key);
    res.setHeader('Content-Type', 'application/json');
    if (key !== KEY) {
      res.statusCode = 401;
      res.end(JSON.stringify({ type: 'error', error: { type: 'authentication_error', message: 'invalid x-api-key' } }));
      return;
    }
    res.end(JSON.stringify({ data: [{ id: 'claude-opus-5', display_name: 'Claude Opus 5', created_at: '2026-01-01T00:00:00Z' }], has_more: false, last_id: null }));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({ server, base: `http://127.0.0.1:${(server.address() as { port: number }).port}` })));
}

/** Every file under a folder that holds the text, as raw bytes. */
function filesHolding(dir: string, text: string): string[] {
  const needle = Buffer.from(text);
  const hits: string[] = [];
  const walk = (d: string) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile() && statSync(p).size < 64 * 1024 * 1024 && readFileSync(p).includes(needle)) hits.push(p);
    }
  };
  walk(dir);
  return hits;
}

const keptAnthropic = {
  activeProfileId: 'default-orvane-cloud',
  credentials: { anthropic: { apiKey: '' } },
  profiles: [
    { id: 'default-orvane-cloud', name: 'Orvane Cloud (Opus 5)', provider: 'orvane-cloud', model: 'claude-opus-5', maxTokens: 16384, temperature: 0.4 },
    { id: 'kept', name: 'Kept Anthropic', provider: 'anthropic', model: 'claude-opus-4-7', maxTokens: 8000, temperature: 0.4 },
  ],
};

async function openProfile(page: Page) {
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByRole('dialog', { name: 'Settings' }).waitFor();
  await page.getByRole('button', { name: 'Edit Kept Anthropic' }).click();
}

const bin = process.env.ORVANE_BIN ?? join(repoRoot, 'build', 'backend', 'orvane');

/** False only while the back end has no keyring commands yet. */
function backEndHasKeyCommands(): boolean {
  try {
    execFileSync(bin, ['invoke', 'get_provider_key', '{}'], { stdio: 'pipe' });
    return true;
  } catch (e) {
    return !`${(e as { stdout?: Buffer }).stdout ?? ''}${(e as { stderr?: Buffer }).stderr ?? ''}`.includes('Command get_provider_key not found');
  }
}

describe.skipIf(!backEndHasKeyCommands())('provider keys in the keyring', () => {
  let keyring: Keyring;
  let served: Served;
  let anthropic: { server: Server; base: string };
  const seen: string[] = [];
  const vault = tempVault();
  const profile = mkdtempSync(join(tmpdir(), 'orvane-e2e-profile-'));
  let context: BrowserContext;

  beforeAll(async () => {
    keyring = await startKeyring();
    anthropic = await fakeAnthropic(seen);
    served = await startServer({ vault, env: { ...keyring.env, ORVANE_ANTHROPIC_API_BASE: anthropic.base } });
    context = await launchWithProfile(profile, { viewport: { width: 800, height: 800 } });
  });
  afterAll(async () => {
    await context?.close().catch(() => {});
    await served?.stop();
    anthropic?.server.close();
    keyring?.stop();
  });

  it('keeps a typed key only in the keyring and uses it after a restart', async () => {
    const page = await context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(served.url);
    await page.getByTestId('app-version').waitFor();
    await page.evaluate(
      ([v, llm]) => {
        localStorage.setItem('ov_vault_path', v);
        localStorage.setItem('ov_llm_settings', llm);
      },
      [vault, JSON.stringify(keptAnthropic)],
    );
    await page.reload();
    await page.getByTestId('app-version').waitFor();

    await openProfile(page);
    await page.getByText('Static').waitFor();
    await page.getByPlaceholder('Enter Anthropic API key...').fill(KEY);
    await page.getByText('Live').waitFor();
    // The dialog holds up at 800 px: nothing runs out sideways.
    const overflow = await page.getByRole('dialog', { name: 'Settings' }).evaluate((el) => el.scrollWidth - el.clientWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    await page.getByRole('button', { name: 'Save Settings' }).click();
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);

    // A restart of the page: the key comes back from the keyring and works.
    const asked = seen.length;
    await page.reload();
    await page.getByTestId('app-version').waitFor();
    await openProfile(page);
    await page.getByText('Live').waitFor();
    expect(seen.slice(asked)).toContain(KEY);
    expect(await page.getByPlaceholder('Enter Anthropic API key...').inputValue()).toBe(KEY);
    await page.getByRole('dialog', { name: 'Settings' }).getByRole('button', { name: 'Cancel', exact: true }).click();
    expect(errors).toEqual([]);

    // The back end reads it from the keyring itself.
    const reply = execFileSync(bin, ['invoke', 'get_provider_key', JSON.stringify({ provider: 'anthropic' })], {
      env: { ...process.env, ...keyring.env },
      encoding: 'utf8',
    });
    expect(JSON.parse(reply)).toEqual({ key: KEY });

    await context.close();
    expect(filesHolding(profile, KEY)).toEqual([]);
    expect(filesHolding(vault, KEY)).toEqual([]);
    expect(readFileSync(join(vault, '_meta', 'settings.json'), 'utf8')).toContain('Kept Anthropic');
  });
});
