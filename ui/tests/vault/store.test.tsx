import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { __deliverForTests } from '../../src/bridge';
import { filterVaultIndex } from '../../src/vault/search';
import type { VaultIndex } from '../../src/vault/types';
import { useVaultIndexStore } from '../../src/vault/useVaultIndexStore';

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

const index: VaultIndex = {
  'José García (1970-02-03)': { cases: [], companies: ['Acme'], searchText: 'José García ', specialties: { 'Occupational Medicine': { type: 'episodes', episodes: { Episode_2024: [] } } } },
  'Müller, Anna': {
    cases: [],
    companies: [],
    searchText: 'Anna Müller Hamburg ',
    specialties: {
      Cardiology: { type: 'episodes', episodes: { 'Episode_2024-01-01': [], 'Knee 2023': [] } },
      Lab: { type: 'episodes', episodes: {} },
    },
  },
  Smith: {
    cases: [],
    companies: ['Initech'],
    searchText: '',
    specialties: {
      Orthopaedics: { type: 'episodes', episodes: { 'Knee injury': { files: ['a.md'] }, Shoulder: [] } },
      Lab: { type: 'episodes', episodes: {} },
    },
  },
};

beforeEach(() => {
  calls.length = 0;
  localStorage.clear();
  answers = { get_vault_index: () => index };
});
afterEach(cleanup);

describe('search', () => {
  it.each([
    { query: '', persons: ['José García (1970-02-03)', 'Müller, Anna', 'Smith'] },
    { query: '  jose  ', persons: ['José García (1970-02-03)'] },
    { query: 'MULLER', persons: ['Müller, Anna'] },
    { query: 'acme', persons: ['José García (1970-02-03)'] },
    { query: 'hamburg', persons: ['Müller, Anna'] },
    { query: 'knee', persons: ['Müller, Anna', 'Smith'] },
    { query: 'anna   müller', persons: ['Müller, Anna'] },
    { query: 'nobody', persons: [] },
  ])('"$query" finds $persons', ({ query, persons }) => {
    expect(Object.keys(filterVaultIndex(index, query))).toEqual(persons);
  });

  it('keeps a person found by name, organisation or record whole', () => {
    expect(filterVaultIndex(index, 'initech').Smith).toBe(index.Smith);
    expect(filterVaultIndex(index, 'hamburg')['Müller, Anna']).toBe(index['Müller, Anna']);
  });

  it('narrows a person found by an episode to that domain and its matching episodes', () => {
    const found = filterVaultIndex(index, 'knee');
    expect(found.Smith.specialties).toEqual({ Orthopaedics: { type: 'episodes', episodes: { 'Knee injury': { files: ['a.md'] } } } });
    expect(found['Müller, Anna'].specialties).toEqual({ Cardiology: { type: 'episodes', episodes: { 'Knee 2023': [] } } });
    expect(found.Smith.companies).toEqual(['Initech']);
  });

  it('finds while typing on, back and again what a fresh search finds', () => {
    // Each step is compared with the same search in a copy of the index, which starts from nothing.
    const steps = ['k', 'kn', 'kne', 'knee', 'knee ', 'knee i', 'kne', 'a', 'an', 'ann', 'anna m', 'x', 'xa', '', 'l', 'la', 'lab'];
    for (const query of steps) {
      const fresh = filterVaultIndex(structuredClone(index), query);
      expect(filterVaultIndex(index, query), query).toEqual(fresh);
    }
    const changed: VaultIndex = { ...index, 'Knee, Karel': { cases: [], companies: [], searchText: '', specialties: {} } };
    expect(Object.keys(filterVaultIndex(index, 'kne'))).toEqual(['Müller, Anna', 'Smith']);
    expect(Object.keys(filterVaultIndex(changed, 'knee'))).toEqual(['Müller, Anna', 'Smith', 'Knee, Karel']);
  });

  it('takes a domain whole when its name matches', () => {
    expect(filterVaultIndex(index, 'lab').Smith.specialties).toEqual({ Lab: index.Smith.specialties!.Lab });
  });
});

const mount = (vaultPath: string | null = null, onError = vi.fn()) =>
  renderHook((p: { vaultPath: string | null }) => useVaultIndexStore({ vaultPath: p.vaultPath, onError, defaultSpecialty: 'Lab' }), {
    initialProps: { vaultPath },
  });
const indexCalls = () => calls.filter((c) => c.command === 'get_vault_index');

describe('VaultIndexStore', () => {
  it('fetches the index with the vault path, again when the path changes and on every report event', async () => {
    const { result, rerender } = mount('/v/one');
    await waitFor(() => expect(Object.keys(result.current.vaultIndex)).toHaveLength(3));
    rerender({ vaultPath: '/v/two' });
    await waitFor(() => expect(indexCalls().map((c) => c.args.vaultPath)).toEqual(['/v/one', '/v/two']));
    answers.get_vault_index = () => ({ Only: { cases: [], companies: [], searchText: '', specialties: {} } });
    act(() => __deliverForTests('report-generation-updated', null));
    await waitFor(() => expect(Object.keys(result.current.vaultIndex)).toEqual(['Only']));
    expect(indexCalls().at(-1)!.args.vaultPath).toBe('/v/two');
  });

  it('keeps the previous index and reports a failed fetch', async () => {
    const onError = vi.fn();
    const { result } = mount(null, onError);
    await waitFor(() => expect(Object.keys(result.current.vaultIndex)).toHaveLength(3));
    answers.get_vault_index = () => {
      throw { type: 'FileReadError', message: 'denied' };
    };
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(() => result.current.refreshVault());
    expect(onError).toHaveBeenCalledWith('Vault Error: denied');
    expect(Object.keys(result.current.vaultIndex)).toHaveLength(3);
  });

  it('opens the nodes a search finds and closes only those when it is cleared', async () => {
    const { result } = mount();
    await waitFor(() => expect(Object.keys(result.current.vaultIndex)).toHaveLength(3));
    act(() => {
      result.current.togglePerson('Smith');
      result.current.toggleSpecialty('Smith_Lab');
    });
    act(() => result.current.setSearchQuery('knee'));
    expect([...result.current.expandedPersons].sort()).toEqual(['Müller, Anna', 'Smith']);
    expect([...result.current.expandedSpecialties].sort()).toEqual(['Müller, Anna_Cardiology', 'Smith_Lab', 'Smith_Orthopaedics']);
    act(() => result.current.setSearchQuery('knee i'));
    act(() => result.current.setSearchQuery(' '));
    expect([...result.current.expandedPersons]).toEqual(['Smith']);
    expect([...result.current.expandedSpecialties]).toEqual(['Smith_Lab']);
    act(() => result.current.toggleEpisode('Smith_Orthopaedics_Shoulder'));
    act(() => result.current.toggleCase('Smith_case_c1'));
    act(() => result.current.collapseAll());
    for (const set of [result.current.expandedPersons, result.current.expandedSpecialties, result.current.expandedEpisodes, result.current.expandedCases])
      expect(set.size).toBe(0);
  });

  it('keeps the sidebar switch in web storage', () => {
    const first = mount();
    expect(first.result.current.showVault).toBe(false);
    act(() => first.result.current.setShowVault(true));
    expect(localStorage.getItem('ov_show_vault')).toBe('true');
    first.unmount();
    expect(mount().result.current.showVault).toBe(true);
    localStorage.setItem('ov_show_vault', 'yes');
    expect(mount().result.current.showVault).toBe(false);
  });

  it('opens a report with its generation status and the default specialty', async () => {
    answers.get_report_content = () => 'Body';
    answers.get_in_progress_reports = () => [{ patient: 'Smith', specialty: 'Lab', episode: 'E', filename: 'r.md', status: 'generating' }];
    const { result } = mount('/v');
    let body: string | undefined;
    await act(async () => {
      body = await result.current.loadReport('Smith', 'E', 'r.md');
    });
    expect(body).toBe('Body');
    expect(calls.find((c) => c.command === 'get_report_content')!.args).toEqual({ patient: 'Smith', episode: 'E', specialty: 'Lab', filename: 'r.md', vaultPath: '/v' });
    expect(result.current.currentReport).toEqual({ patient: 'Smith', specialty: 'Lab', episode: 'E', filename: 'r.md', status: 'generating' });
    answers.get_in_progress_reports = () => {
      throw 'busy';
    };
    await act(async () => {
      await result.current.loadReport('Smith', 'E', 'other.md', 'Orthopaedics');
    });
    expect(result.current.currentReport).toEqual({ patient: 'Smith', specialty: 'Orthopaedics', episode: 'E', filename: 'other.md' });
    answers.get_report_content = () => {
      throw { type: 'ReportNotFound', message: 'gone.md' };
    };
    await expect(result.current.loadReport('Smith', 'E', 'gone.md')).rejects.toEqual({ type: 'ReportNotFound', message: 'gone.md' });
  });

  it('follows a rename of the open report and clears it when it is deleted', async () => {
    answers.get_report_content = () => '';
    answers.get_in_progress_reports = () => [];
    answers.rename_vault_file = () => null;
    answers.delete_vault_file = () => null;
    const { result } = mount();
    await act(async () => {
      await result.current.loadReport('Smith', 'E', 'old.md');
    });
    const before = indexCalls().length;
    await act(async () => expect(await result.current.renameReport('Smith', 'E', 'old.md', 'new.md')).toBe(true));
    expect(result.current.currentReport?.filename).toBe('new.md');
    await act(async () => expect(await result.current.deleteReport('Smith', 'E', 'other.md')).toBe(true));
    expect(result.current.currentReport?.filename).toBe('new.md');
    await act(async () => expect(await result.current.deleteReport('Smith', 'E', 'new.md')).toBe(true));
    expect(result.current.currentReport).toBeNull();
    expect(indexCalls().length).toBe(before + 3);
  });

  it.each([
    { op: 'delete', command: 'delete_vault_file', text: 'Delete failed: locked' },
    { op: 'rename', command: 'rename_vault_file', text: 'Rename failed: locked' },
  ])('reports a failed $op and answers false', async ({ op, command, text }) => {
    answers[command] = () => {
      throw { type: 'DeleteError', message: 'locked' };
    };
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const onError = vi.fn();
    const { result } = mount(null, onError);
    let ok: boolean | undefined;
    await act(async () => {
      ok = op === 'delete' ? await result.current.deleteReport('S', 'E', 'f.md') : await result.current.renameReport('S', 'E', 'f.md', 'g.md');
    });
    expect(ok).toBe(false);
    expect(onError).toHaveBeenCalledWith(text);
  });

  it('gives no last note when the command fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = mount();
    await expect(result.current.loadLastNote('S', 'E')).resolves.toBeNull();
  });
});
