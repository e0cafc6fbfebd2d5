import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { hashPrompts, modelProfileStamp, promptHashFor, routesToServerPrompt, singleLine } from '../../src/lib/provenance';

// Shared with the back end's tests: both sides must stamp alike.
const table = JSON.parse(
  readFileSync(resolve(__dirname, '../../../backend/tests/data/provenance_cases.json'), 'utf8'),
);

interface HashCase {
  provider: string;
  prompt_id: string | null;
  server_prompt: boolean;
  system: string;
  user: string;
  hash: string;
  ui_hash?: string;
}

describe('provenance', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('collapses white space like the back end', () => {
    for (const c of table.single_line) expect(singleLine(c.input), JSON.stringify(c)).toBe(c.output);
  });

  it('stamps model profiles like the back end', () => {
    for (const c of table.model_profile_stamp)
      expect(modelProfileStamp(c.name, c.provider, c.model), JSON.stringify(c)).toBe(c.stamp);
  });

  it('hashes prompts like the back end', async () => {
    for (const c of table.prompt_hash as HashCase[]) {
      const expected = c.ui_hash ?? c.hash;
      expect(await promptHashFor(c.provider, c.prompt_id, c.server_prompt, c.system, c.user), JSON.stringify(c)).toBe(
        expected,
      );
      expect(routesToServerPrompt(c.provider, c.prompt_id, c.server_prompt)).toBe(expected.startsWith('server:'));
    }
  });

  it('gives no hash without a digest facility', async () => {
    vi.stubGlobal('crypto', undefined);
    expect(await hashPrompts('a', 'b')).toBeNull();
    expect(await promptHashFor('groq', null, false, 'a', 'b')).toBeNull();
  });
});
