import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, renderHook, waitFor } from '@testing-library/react';
import { MIGRATION_OFFER, useVaultMigrationOffer } from '../../src/vault/useVaultMigrationOffer';

const calls: { command: string; args: Record<string, unknown> }[] = [];
let answers: Record<string, (args: Record<string, unknown>) => unknown> = {};

vi.mock('../../src/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/bridge')>()),
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const answer = answers[command];
    if (!answer) throw { type: 'FileNotFound', message: `no ${command}` };
    return answer(args);
  },
}));

const result = { success: true, patients_migrated: 2, companies_migrated: 1, todos_migrated: 0, message: 'Migration complete: 2 patients, 1 companies, 0 TODOs migrated' };

function mount(version: number, accept: boolean, vaultPath: string | null = '/v') {
  answers = { detect_vault_version: () => ({ version, description: '' }), migrate_vault: () => result };
  const confirm = vi.fn(async () => accept);
  const refreshVault = vi.fn();
  const showToast = vi.fn();
  const hook = renderHook(({ path }) => useVaultMigrationOffer({ vaultPath: path, confirm, refreshVault, showToast }), {
    initialProps: { path: vaultPath },
  });
  return { confirm, refreshVault, showToast, hook };
}

const commands = () => calls.map((c) => c.command);

beforeEach(() => {
  calls.length = 0;
});
afterEach(cleanup);

describe('vault migration offer', () => {
  it.each([0, 2, 7])('asks nothing for version %i', async (version) => {
    const { confirm } = mount(version, true);
    await waitFor(() => expect(commands()).toEqual(['detect_vault_version']));
    await new Promise((r) => setTimeout(r, 20));
    expect(confirm).not.toHaveBeenCalled();
    expect(commands()).toEqual(['detect_vault_version']);
  });

  it('migrates the same vault after the user accepts, then refreshes and tells the result', async () => {
    const { confirm, refreshVault, showToast } = mount(1, true);
    await waitFor(() => expect(refreshVault).toHaveBeenCalledTimes(1));
    expect(confirm).toHaveBeenCalledWith(MIGRATION_OFFER);
    expect(calls).toEqual([
      { command: 'detect_vault_version', args: { vaultPath: '/v' } },
      { command: 'migrate_vault', args: { vaultPath: '/v' } },
    ]);
    expect(showToast).toHaveBeenCalledWith(result.message, 'success');
    expect(MIGRATION_OFFER.message).not.toContain('No files are deleted');
  });

  it('leaves the vault alone when declined and asks again for another vault', async () => {
    const { confirm, hook } = mount(1, false, null);
    await waitFor(() => expect(confirm).toHaveBeenCalledTimes(1));
    expect(calls[0].args).toEqual({ vaultPath: null });
    hook.rerender({ path: '/other' });
    await waitFor(() => expect(confirm).toHaveBeenCalledTimes(2));
    expect(commands()).not.toContain('migrate_vault');
  });

  it('shows a stopped migration as an error and keeps a failed check in the console', async () => {
    const { showToast, refreshVault } = mount(1, true);
    answers.migrate_vault = () => {
      throw { type: 'RenameError', message: "Failed to rename file: Failed to move patient 'x' from 'Acme': busy" };
    };
    await waitFor(() => expect(refreshVault).toHaveBeenCalled());
    expect(showToast.mock.calls[0][1]).toBe('error');
    expect(showToast.mock.calls[0][0]).toContain("Failed to move patient 'x'");

    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    answers.detect_vault_version = () => {
      throw { type: 'FileReadError', message: 'denied' };
    };
    const again = vi.fn(async () => true);
    renderHook(() => useVaultMigrationOffer({ vaultPath: '/w', confirm: again, refreshVault, showToast }));
    await waitFor(() => expect(error).toHaveBeenCalledWith('Vault version check failed:', expect.anything()));
    expect(again).not.toHaveBeenCalled();
    error.mockRestore();
  });
});
