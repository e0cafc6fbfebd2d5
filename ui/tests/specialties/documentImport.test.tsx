// Documents dropped onto the window: their rules, the import run against a
// scripted back end, the dialog, and which drops reach it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, renderHook, screen, within } from '@testing-library/react';
import { __deliverForTests } from '../../src/bridge';
import { setPrivacyMode } from '../../src/privacy/guard';
import { DocumentImportDialog } from '../../src/specialties/DocumentImportDialog';
import { importDroppedDocuments } from '../../src/specialties/documentImport';
import { describeDroppedFile, episodeChoices, importedTitle, outcomeNotice, unreadableNotice } from '../../src/specialties/droppedFiles';
import { useDocumentImport } from '../../src/specialties/useDocumentImport';
import type { ActiveProfile } from '../../src/shared/modelProfile';
import { calls, script, sent } from '../support/scriptedBridge';

vi.mock('../../src/bridge', async (original) => ({ ...(await original()), invoke: (await import('../support/scriptedBridge')).scriptedInvoke }));

const profile: ActiveProfile = { name: 'Claude', provider: 'anthropic', model: 'claude-x', maxTokens: 8000, temperature: 0, apiKey: 'sk-test', endpoint: '' };
const target = { patient: 'Jansen, Piet (1970-02-03)', specialty: 'Occupational Medicine', episode: 'Episode_2025-01-10' };
const files = (...paths: string[]) => paths.map(describeDroppedFile);

beforeEach(() => {
  calls.length = 0;
  script.answers = {
    upload_episode_attachment: (a) => `2025-01-10_${String(a.sourcePath).split('/').pop()}`,
    ocr_document: (a) => `Text of ${String(a.sourcePath).split('/').pop()}`,
    save_report: () => 'report.md',
  };
  setPrivacyMode('open');
});
afterEach(() => {
  cleanup();
  setPrivacyMode('protected');
});

describe('a dropped file', () => {
  it.each([
    ['/in/scan.PDF', 'scan.PDF', 'pdf', true, false],
    ['C:\\docs\\photo.jpeg', 'photo.jpeg', 'jpeg', true, false],
    ['/in/brain.nii.GZ', 'brain.nii.GZ', 'gz', false, true],
    ['/in/slice.dcm', 'slice.dcm', 'dcm', false, true],
    ['/in/.pdf', '.pdf', '', false, false],
    ['/in/notes', 'notes', '', false, false],
    ['/in/letter.docx', 'letter.docx', 'docx', false, false],
  ])('%s', (path, name, extension, canExtractText, isImaging) => {
    expect(describeDroppedFile(path)).toEqual({ path, name, extension, canExtractText, isImaging });
  });

  it.each([
    ['blood_test--results.pdf', 'blood test results'],
    ['x.tar.gz', 'x.tar'],
    ['.pdf', 'Imported document'],
    ['  spaced   out .png', 'spaced out'],
    ['a.', 'a.'],
  ])('%s is reported as %j', (name, title) => {
    expect(importedTitle(name)).toBe(title);
  });

  it.each([
    [['/a.pdf'], null],
    [['/a.dcm'], 'a.dcm is imaging — it will be stored, but no text can be read from it.'],
    [['/a.dcm', '/b.nii'], '2 imaging files will be stored, but no text can be read from them.'],
    [['/a.pdf', '/b.docx'], 'b.docx will be stored without text extraction.'],
    [['/a.dcm', '/b.docx'], '2 files will be stored without text extraction.'],
  ])('%j: %j', (paths, notice) => {
    expect(unreadableNotice(files(...paths))).toBe(notice);
  });

  it('offers the episodes of that person and domain, newest first', () => {
    const index = { P: { specialties: { Lab: { episodes: { Episode_2023: [], Episode_2025: [], Episode_2024: [] } } } } };
    expect(episodeChoices(index, 'P', 'Lab')).toEqual(['Episode_2025', 'Episode_2024', 'Episode_2023']);
    expect(episodeChoices(index, 'P', 'ENT')).toEqual([]);
  });

  it.each([
    [{ stored: 2, read: 1, total: 2, problems: [] }, 'Saved 2 files, read text from 1', 'success'],
    [{ stored: 1, read: 0, total: 1, problems: [] }, 'Saved 1 file', 'success'],
    [{ stored: 1, read: 0, total: 2, problems: ['a: x', 'b: y'] }, 'Saved 1 of 2. Problems: a: x; b: y', 'warning'],
    [{ stored: 0, read: 0, total: 1, problems: ['a: x'] }, 'Saved 0 of 1. Problems: a: x', 'error'],
  ])('%j tells %j', (outcome, message, type) => {
    expect(outcomeNotice(outcome)).toEqual({ message, type });
  });
});

describe('importDroppedDocuments', () => {
  const run = (paths: string[], choice = { readText: true, sendAllowed: true }, p: ActiveProfile | null = profile) =>
    importDroppedDocuments(files(...paths), target, choice, { vaultPath: '/vault', activeProfile: () => p });

  it('stores each file, reads the readable ones and files their text beside the attachment', async () => {
    const outcome = await run(['/in/blood_test--results.pdf', '/in/slice.dcm']);
    expect(outcome).toEqual({ stored: 2, read: 1, total: 2, problems: [] });
    expect(calls.map((c) => c.command)).toEqual(['upload_episode_attachment', 'ocr_document', 'save_report', 'upload_episode_attachment']);
    expect(sent('upload_episode_attachment')[0]).toEqual({ ...target, sourcePath: '/in/blood_test--results.pdf', vaultPath: '/vault' });
    expect(sent('ocr_document')[0]).toEqual({ provider: 'anthropic', model: 'claude-x', maxTokens: 8000, apiKey: 'sk-test', endpoint: null, sourcePath: '/in/blood_test--results.pdf' });
    expect(sent('save_report')[0]).toEqual({
      title: 'blood test results', content: 'Text of blood_test--results.pdf', reportType: 'Imported document',
      patientName: target.patient, episodeName: target.episode, specialty: target.specialty, vaultPath: '/vault',
      attachmentFilename: '2025-01-10_blood_test--results.pdf', module: 'core', modelProfile: 'Claude (anthropic/claude-x)',
    });
  });

  it('stores three PDFs without a key and names the missing key for each', async () => {
    const outcome = await run(['/a.pdf', '/b.pdf', '/c.pdf'], undefined, { ...profile, apiKey: '' });
    expect(outcomeNotice(outcome).message).toBe(
      'Saved 3 of 3. Problems: a.pdf: no API key for the active profile; b.pdf: no API key for the active profile; c.pdf: no API key for the active profile',
    );
    expect(sent('ocr_document')).toEqual([]);
  });

  it('sends nothing from a protected vault without the permission, and reads nothing when not asked', async () => {
    setPrivacyMode('protected');
    expect((await run(['/a.png'], { readText: true, sendAllowed: false })).problems).toEqual(['a.png: not sent — this vault protects names']);
    expect(await run(['/a.png'], { readText: false, sendAllowed: true })).toEqual({ stored: 1, read: 0, total: 1, problems: [] });
    expect(sent('ocr_document')).toEqual([]);
  });

  it('sends a protected vault\'s file once the user let it go', async () => {
    setPrivacyMode('protected');
    expect(await run(['/a.png'], { readText: true, sendAllowed: true })).toMatchObject({ read: 1, problems: [] });
  });

  it('goes on with the next file after a failed step; a stored file stays stored', async () => {
    script.answers.upload_episode_attachment = (a) => {
      if (String(a.sourcePath).endsWith('a.pdf')) throw { type: 'ValidationError', message: "Source file '/a.pdf' was not chosen in a file dialog or dropped" };
      return 'b.pdf';
    };
    script.answers.ocr_document = () => {
      throw { type: 'NetworkError', message: 'offline' };
    };
    const outcome = await run(['/a.pdf', '/b.pdf']);
    expect(outcome).toEqual({
      stored: 1, read: 0, total: 2,
      problems: ["a.pdf: Source file '/a.pdf' was not chosen in a file dialog or dropped", 'b.pdf: offline'],
    });
    expect(sent('save_report')).toEqual([]);
  });
});

describe('DocumentImportDialog', () => {
  const index = {
    'B, Ann (1990-01-01)': { specialties: { Lab: { episodes: { 'Episode_2024-01-05': [] } } } },
    [target.patient]: { specialties: { [target.specialty]: { episodes: { 'Episode_2024-01-05': [], [target.episode]: [] } }, Lab: { episodes: {} } } },
  };
  const specialties = [
    { name: target.specialty, hasEpisodes: true, alwaysCreate: true, isPrimary: true },
    { name: 'Lab', hasEpisodes: true, alwaysCreate: false, starred: true },
  ];
  const show = (over: Partial<Parameters<typeof DocumentImportDialog>[0]> = {}) => {
    const onSave = vi.fn();
    const onCancel = vi.fn();
    const props = { paths: ['/in/scan.pdf', '/in/slice.dcm'], refused: [], vaultIndex: index, specialties, workingOn: target, protectsNames: false, busy: false, onCancel, onSave, ...over };
    const view = render(<DocumentImportDialog {...props} />);
    return { onSave, onCancel, props, ...view };
  };
  const select = (label: string) => screen.getByLabelText(label) as HTMLSelectElement;
  const options = (label: string) => [...select(label).options].map((o) => o.textContent);
  const box = () => screen.getByRole('checkbox') as HTMLInputElement;

  it('starts from the workspace episode, lists the files and files them with the text read', () => {
    const { onSave } = show();
    const dialog = screen.getByRole('dialog', { name: 'Save 2 files?' });
    expect(within(dialog).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['scan.pdf', 'slice.dcm']);
    expect([select('Person').value, select('Domain').value, select('Episode').value]).toEqual([target.patient, target.specialty, target.episode]);
    expect(options('Person')).toEqual(['Select…', 'B, Ann (1990-01-01)', target.patient]);
    expect(options('Domain')).toEqual(['Select…', '★ Lab', target.specialty]);
    expect(options('Episode')).toEqual(['Select…', 'Episode 2025-01-10', 'Episode 2024-01-05']);
    expect(box().checked).toBe(true);
    expect(box().closest('label')?.textContent).toBe(
      'Also read the text out of it and save that as a report, so it can be searched and asked about. Uses your AI credits.',
    );
    expect(screen.getByText('slice.dcm is imaging — it will be stored, but no text can be read from it.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(onSave).toHaveBeenCalledWith(files('/in/scan.pdf', '/in/slice.dcm'), target, { readText: true, sendAllowed: true });
  });

  it('clears the episode when the person or domain changes, and says when a domain has none', () => {
    show({ paths: ['/in/a.pdf'] });
    fireEvent.change(select('Domain'), { target: { value: 'Lab' } });
    expect(select('Episode').value).toBe('');
    expect(screen.getByText('No episodes here yet — create one first, or pick a different domain.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(select('Person'), { target: { value: 'B, Ann (1990-01-01)' } });
    expect(options('Episode')).toEqual(['Select…', 'Episode 2024-01-05']);
    fireEvent.change(select('Episode'), { target: { value: 'Episode_2024-01-05' } });
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('starts unticked in a protected vault, warns once ticked, and unticks when protection comes on', () => {
    const { onSave, rerender, props } = show({ paths: ['/in/scan.pdf'], protectsNames: true });
    expect(box().checked).toBe(false);
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(box());
    const warning = screen.getByRole('alert');
    expect(warning.textContent).toBe(
      'This vault protects names — these files would leave your computerscan.pdf' +
        'Reading the text sends the complete file to the AI provider. It cannot be anonymised first, so any names, dates of birth or ID numbers in it are sent as they are.' +
        'Untick the box above to store the files without sending anything.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(onSave).toHaveBeenLastCalledWith(expect.anything(), target, { readText: true, sendAllowed: true });
    rerender(<DocumentImportDialog {...props} protectsNames={false} />);
    expect(box().checked).toBe(true);
    rerender(<DocumentImportDialog {...props} protectsNames />);
    expect(box().checked).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(onSave).toHaveBeenLastCalledWith(expect.anything(), target, { readText: false, sendAllowed: false });
  });

  it('names the dropped files that could not be taken, with their reasons', () => {
    show({ paths: ['/in/letter.pdf'], refused: [{ name: 'big-scan.pdf', error: { type: 'FileWriteError', message: 'Not enough free disk space' } }] });
    const dialog = screen.getByRole('dialog', { name: 'Save this file?' });
    expect(within(dialog).getByRole('alert').textContent).toBe('Could not take big-scan.pdf: Not enough free disk space');
  });

  it('offers no reading for a single imaging file', () => {
    show({ paths: ['/in/slice.dcm'], workingOn: null });
    expect(screen.getByRole('dialog', { name: 'Save this file?' })).toBeTruthy();
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(select('Person').value).toBe('');
  });

  it('holds its buttons while saving and keeps Escape from dropping the files then', () => {
    const { onCancel } = show({ busy: true });
    expect((screen.getByRole('button', { name: 'Saving…' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(onCancel).not.toHaveBeenCalled();
  });
});

describe('drops reaching the import', () => {
  const mount = (taken = false) => {
    const deps = { vaultPath: '/vault', activeProfile: () => profile, refresh: vi.fn(async () => {}), showToast: vi.fn(), takenElsewhere: vi.fn(() => taken) };
    return { deps, hook: renderHook(() => useDocumentImport(deps)) };
  };

  it('keeps a drop with files for the dialog, the hover flag only while files are over the window', () => {
    const { hook } = mount();
    act(() => __deliverForTests('drag-over', { position: { x: 1, y: 2 } }));
    expect(hook.result.current.hovering).toBe(true);
    act(() => __deliverForTests('drag-drop', { paths: [], position: { x: 1, y: 2 } }));
    expect(hook.result.current).toMatchObject({ hovering: false, pending: null });
    act(() => __deliverForTests('drag-drop', { paths: ['/in/a.pdf'], position: { x: 3, y: 4 } }));
    expect(hook.result.current.pending).toEqual({ paths: ['/in/a.pdf'], position: { x: 3, y: 4 }, refused: [] });
    act(() => hook.result.current.cancel());
    expect(hook.result.current.pending).toBeNull();
  });

  it('leaves a drop another view takes', () => {
    const { hook, deps } = mount(true);
    act(() => __deliverForTests('drag-drop', { paths: ['/in/a.mp3'], position: { x: 3, y: 4 } }));
    expect(deps.takenElsewhere).toHaveBeenCalledWith({ paths: ['/in/a.mp3'], position: { x: 3, y: 4 } });
    expect(hook.result.current.pending).toBeNull();
  });

  const tooBig = { name: 'big-scan.pdf', error: { type: 'FileWriteError', message: 'Not enough free disk space: the file needs 17.8 MB' } };

  it('tells at once of a dropped file that could not be taken when it came alone', () => {
    const { hook, deps } = mount();
    act(() => __deliverForTests('drag-drop', { paths: [], refused: [tooBig], position: { x: 3, y: 4 } }));
    expect(hook.result.current.pending).toBeNull();
    expect(deps.showToast).toHaveBeenCalledWith('Saved 0 of 1. Problems: big-scan.pdf: Not enough free disk space: the file needs 17.8 MB', 'error');
  });

  it('counts a file that could not be taken in the outcome of the files beside it', async () => {
    const { hook, deps } = mount();
    act(() => __deliverForTests('drag-drop', { paths: ['/in/letter.pdf'], refused: [tooBig] }));
    expect(hook.result.current.pending?.refused).toEqual([tooBig]);
    await act(() => hook.result.current.save(files('/in/letter.pdf'), target, { readText: false, sendAllowed: true }));
    expect(deps.showToast).toHaveBeenCalledWith('Saved 1 of 2. Problems: big-scan.pdf: Not enough free disk space: the file needs 17.8 MB', 'warning');
  });

  it('names the refused files of a drop another view takes, and of a drop while the dialog is open', () => {
    const taken = mount(true);
    act(() => __deliverForTests('drag-drop', { paths: ['/in/a.mp3'], refused: [tooBig] }));
    expect(taken.deps.showToast).toHaveBeenCalledWith('Could not take big-scan.pdf: Not enough free disk space: the file needs 17.8 MB', 'error');
    const open = mount();
    act(() => __deliverForTests('drag-drop', { paths: ['/in/letter.pdf'] }));
    act(() => __deliverForTests('drag-drop', { paths: ['/in/b.pdf'], refused: [tooBig] }));
    expect(open.hook.result.current.pending?.paths).toEqual(['/in/letter.pdf']);
    expect(open.deps.showToast).toHaveBeenCalledWith('Finish or cancel the open import first: b.pdf, big-scan.pdf not taken.', 'warning');
  });

  it('closes after the import, tells the outcome and reloads the vault', async () => {
    const { hook, deps } = mount();
    act(() => __deliverForTests('drag-drop', { paths: ['/in/a.pdf'] }));
    await act(() => hook.result.current.save(files('/in/a.pdf'), target, { readText: true, sendAllowed: true }));
    expect(deps.showToast).toHaveBeenCalledWith('Saved 1 file, read text from 1', 'success');
    expect(deps.refresh).toHaveBeenCalled();
    expect(hook.result.current).toMatchObject({ pending: null, busy: false });
  });
});
