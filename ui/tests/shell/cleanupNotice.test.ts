import { describe, expect, it } from 'vitest';
import { cleanupNotice } from '../../src/shell/SettingsRoot';

describe('the notice after the clean-up of orphaned generations', () => {
  it.each([
    [{ recovered: 3, redactedKeys: 0, failedRedactions: 0 }, null],
    [{ recovered: 0, redactedKeys: 2, failedRedactions: 0 }, 'Removed stored API key(s) from 2 file(s) in your vault. They were readable on disk — rotate them in Settings.'],
    [{ recovered: 0, redactedKeys: 2, failedRedactions: 1 }, '1 saved job file still contains an API key that could not be removed. Rotate the key in Settings.'],
  ])('%j gives %j', (result, notice) => {
    expect(cleanupNotice(result)).toBe(notice);
  });
});
