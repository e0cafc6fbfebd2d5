import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { useLibraryStore } from '../../src/library/useLibraryStore';
import { bridge } from '../settings/fakeBridge';

vi.mock('../../src/bridge', async () => (await import('../settings/fakeBridge')).mockBridge());

beforeEach(() => {
  localStorage.clear();
  bridge.reset();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const snippetsOf = (name: string) => JSON.stringify({ snippets: [{ id: `${name}-1`, name: `${name}-snippet`, content: 'x', categories: [] }] });
const mount = (path: string | null) =>
  renderHook(({ p }) => useLibraryStore({ vaultPath: p }), { initialProps: { p: path } });

describe('library store and the vault', () => {
  it('reloads the working copy from a newly chosen vault and saves nothing of the old one into it', async () => {
    bridge.on('load_library', () => snippetsOf('a'));
    const { result, rerender } = mount('/a');
    await waitFor(() => expect(result.current.library.snippets.map((s) => s.name)).toEqual(['a-snippet']));
    act(() => result.current.openLibrary());
    act(() => result.current.addSnippet());
    expect(result.current.tempLibrary.snippets).toHaveLength(2);

    const release = bridge.hold('load_library');
    rerender({ p: '/b' });
    expect(result.current.loading).toBe(true);
    act(() => {
      expect(result.current.saveLibrary()).toBe(false);
    });
    expect(bridge.callsOf('save_library')).toEqual([]);

    await act(async () => release(snippetsOf('b')));
    expect(result.current.tempLibrary.snippets.map((s) => s.name)).toEqual(['b-snippet']);
    act(() => {
      expect(result.current.saveLibrary()).toBe(true);
    });
    const sent = bridge.callsOf('save_library');
    expect(sent).toHaveLength(1);
    expect(sent[0].vaultPath).toBe('/b');
    expect(JSON.parse(sent[0].libraryData as string).snippets.map((s: { id: string }) => s.id)).toEqual(['b-1']);
  });

  it('sends the domain list after the primary rule to both commands', async () => {
    bridge.on('load_library', () => null);
    const { result } = mount('/v');
    await waitFor(() => expect(result.current.loading).toBe(false));
    act(() => result.current.openLibrary());
    const n = result.current.tempLibrary.specialties.length;
    act(() => result.current.updateSpecialty(n - 1, { isPrimary: true }));
    act(() => {
      result.current.saveLibrary();
    });
    await waitFor(() => expect(bridge.callsOf('save_specialties_list')).toHaveLength(1));
    const primaries = (list: Array<{ isPrimary?: boolean }>) => list.filter((d) => d.isPrimary).length;
    const library = JSON.parse(bridge.callsOf('save_library')[0].libraryData as string);
    expect(primaries(library.specialties)).toBe(1);
    expect(bridge.callsOf('save_specialties_list')[0].specialties).toEqual(library.specialties);
    expect(primaries(JSON.parse(localStorage.getItem('ov_specialties')!))).toBe(1);
  });

  it('refuses to save a working copy whose domain names fail their check, whoever asks', async () => {
    bridge.on('load_library', () => null);
    const { result } = mount('/v');
    await waitFor(() => expect(result.current.loading).toBe(false));
    act(() => result.current.openLibrary());
    act(() => result.current.updateSpecialty(1, { name: 'Sub/Dir' }));
    act(() => {
      expect(result.current.saveLibrary()).toBe(false);
    });
    expect(bridge.callsOf('save_library')).toEqual([]);
    expect(bridge.callsOf('save_specialties_list')).toEqual([]);
    expect(result.current.library.specialties.map((d) => d.name)).not.toContain('Sub/Dir');
  });

  it('drops the edits of a cancelled dialog and keeps saved values through a restart', async () => {
    const first = mount(null);
    act(() => first.result.current.openLibrary());
    act(() => first.result.current.addCategory('Notes'));
    act(() => first.result.current.updateCategoryDescription('notes', 'Loose notes'));
    act(() => {
      first.result.current.saveLibrary();
    });
    act(() => first.result.current.openLibrary());
    act(() => first.result.current.deleteCategory('notes'));
    first.unmount();
    const again = mount(null);
    expect(again.result.current.library.categories).toContain('notes');
    expect(again.result.current.library.categoryDescriptions.notes).toBe('Loose notes');
    // The default vault is a vault: the library goes there as to a chosen one, named null.
    expect(bridge.callsOf('save_library').map((c) => c.vaultPath)).toEqual([null]);
    expect(bridge.callsOf('save_specialties_list')[0].vaultPath).toBeNull();
  });
});
