// The episode dialogs with a fake bridge: what each sends, when it lets the user save, what a failure says.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answers, resetBridge, sent } from '../fakeBridge';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { EditorView } from '@codemirror/view';
import { EditEpisodeDialog } from '../../src/episodes/EditEpisodeDialog';
import { CorrespondenceDialog, MedicalHistoryDialog } from '../../src/episodes/LetterDialogs';
import { LinkedEpisodesDialog } from '../../src/episodes/LinkedEpisodesDialog';
import { MoveItemDialog } from '../../src/episodes/MoveItemDialog';
import { setPrivacyMode } from '../../src/privacy/guard';
import type { VaultIndex } from '../../src/vault/types';

// The window's transport: files are picked in its dialogs.
vi.mock('../../src/bridge', async (orig) => ({
  ...(await orig<object>()),
  transport: () => 'window',
  invoke: (await import('../fakeBridge')).invoke,
}));

const p = 'Jansen, Piet (1970-01-01)';
const om = 'Occupational Medicine';
const ep = 'Episode_2025-01-06';
const index: VaultIndex = {
  [p]: {
    specialties: {
      [om]: { type: 'episodes', episodes: { [ep]: [], 'Episode_2024-05-01': [] } },
      Psychology: { type: 'episodes', episodes: {} },
    },
  },
  Solo: { specialties: { [om]: { type: 'episodes', episodes: { [ep]: [] } } } },
};

beforeEach(() => {
  resetBridge();
  localStorage.clear();
});
afterEach(cleanup);

/** Replaces the whole text of the one editor on screen, as typing would. */
async function typeInEditor(text: string) {
  const content = await waitFor(() => {
    const el = document.querySelector('.cm-content');
    if (!el) throw new Error('no editor yet');
    return el as HTMLElement;
  }, { timeout: 20_000 }); // the editor's chunk loads on first use: a stall guard, not a measure
  const view = EditorView.findFromDOM(content)!;
  act(() => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } }));
}
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('MoveItemDialog', () => {
  it('has nowhere to move an episode of a one-domain person', () => {
    render(<MoveItemDialog isOpen target={{ kind: 'episode', patient: 'Solo', fromSpecialty: om, episode: ep }} vaultIndex={index} onClose={() => {}} onConfirm={() => {}} />);
    screen.getByText('No other domains available for this person. Add one first.');
    expect(button('Move').disabled).toBe(true);
    expect(document.querySelector('.ep-from')?.textContent).toBe(`Solo  /  ${om}  /  ${ep}`);
  });

  it('moves a report to another episode of its own domain, and says when a domain has none', () => {
    const onConfirm = vi.fn();
    render(
      <MoveItemDialog
        isOpen
        target={{ kind: 'report', patient: p, fromSpecialty: om, fromEpisode: ep, filename: 'a.md' }}
        vaultIndex={index}
        onClose={() => {}}
        onConfirm={onConfirm}
      />,
    );
    screen.getByRole('dialog', { name: 'Move Report' });
    fireEvent.change(screen.getByLabelText('Destination domain'), { target: { value: 'Psychology' } });
    screen.getByText('No episodes available in this domain. Pick another domain or create an episode first.');
    fireEvent.change(screen.getByLabelText('Destination domain'), { target: { value: om } });
    const episodes = [...(screen.getByLabelText('Destination episode') as HTMLSelectElement).options].map((o) => o.value);
    expect(episodes).toEqual(['', 'Episode_2024-05-01']);
    expect(button('Move').disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Destination episode'), { target: { value: 'Episode_2024-05-01' } });
    fireEvent.click(button('Move'));
    expect(onConfirm).toHaveBeenCalledWith({ toSpecialty: om, toEpisode: 'Episode_2024-05-01' });
  });

  it('keeps the choice while it stays open after a move that failed, and starts empty when opened again', () => {
    const target = { kind: 'report' as const, patient: p, fromSpecialty: om, fromEpisode: ep, filename: 'a.md' };
    const props = { target, vaultIndex: index, onClose: () => {}, onConfirm: () => {} };
    const { rerender } = render(<MoveItemDialog isOpen {...props} />);
    fireEvent.change(screen.getByLabelText('Destination domain'), { target: { value: om } });
    fireEvent.change(screen.getByLabelText('Destination episode'), { target: { value: 'Episode_2024-05-01' } });
    button('Move').focus();
    fireEvent.click(button('Move'));
    // The root keeps the dialog open after a failure: the button that had the focus can be pressed again.
    expect(button('Move').disabled).toBe(false);
    expect(document.activeElement).toBe(button('Move'));
    rerender(<MoveItemDialog isOpen={false} {...props} />);
    rerender(<MoveItemDialog isOpen {...props} />);
    expect((screen.getByLabelText('Destination domain') as HTMLSelectElement).value).toBe('');
  });
});

describe('EditEpisodeDialog', () => {
  const target = { patient: p, specialty: om, episode: ep };
  const open = (extra: Partial<Parameters<typeof EditEpisodeDialog>[0]> = {}) => {
    const onSaved = vi.fn();
    const onEpisodeRenamed = vi.fn();
    render(
      <EditEpisodeDialog isOpen target={target} vaultPath="/v" onClose={() => {}} onSaved={onSaved} onEpisodeRenamed={onEpisodeRenamed} confirmDiscard={async () => true} {...extra} />,
    );
    return { onSaved, onEpisodeRenamed };
  };

  it('saves the record back with its person id, an emptied company as null, and renames for a new first day', async () => {
    answers.get_episode_metadata = () => ({ first_sick_day_date: '2025-01-06', is_preventative: false, company_name: 'Acme', patient_info: 'Back.', person_id: 'p-1' });
    answers.save_episode_metadata = () => null;
    answers.rename_episode = () => null;
    const { onSaved, onEpisodeRenamed } = open();
    await typeInEditor('---\nfirst_day: 2025-01-08\npreventative: no\ncompany:  \n---\n\nBack, better.');
    fireEvent.click(button('Save'));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(sent('save_episode_metadata')).toEqual([
      { patient: p, episode: ep, specialty: om, firstSickDayDate: '2025-01-08', isPreventative: false, patientInfo: 'Back, better.', personId: 'p-1', companyName: null, vaultPath: '/v' },
    ]);
    expect(sent('rename_episode')).toEqual([{ patient: p, specialty: om, oldName: ep, newName: 'Episode_2025-01-08', vaultPath: '/v' }]);
    expect(onEpisodeRenamed).toHaveBeenCalledWith(p, om, ep, 'Episode_2025-01-08');
  });

  it('starts empty without a record; preventative sends no first day and never renames', async () => {
    answers.get_episode_metadata = () => null;
    answers.save_episode_metadata = () => null;
    const { onSaved } = open();
    await waitFor(() => expect([...document.querySelectorAll('.cm-line')].map((l) => l.textContent)).toContain('first_day:'));
    await typeInEditor('---\nfirst_day: 2025-02-01\npreventative: yes\ncompany: \n---\n');
    fireEvent.click(button('Save'));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(sent('save_episode_metadata')[0]).toMatchObject({ firstSickDayDate: '', isPreventative: true, personId: null, companyName: null });
    expect(sent('rename_episode')).toEqual([]);
  });

  it('keeps Save disabled while a date line is invalid', async () => {
    answers.get_episode_metadata = () => null;
    open();
    await typeInEditor('---\nfirst_day: 2025-13-01\n---\n');
    screen.getByText('Line 2: first_day: expected a date like 2026-07-25');
    expect(button('Save').disabled).toBe(true);
    await typeInEditor('---\nfirst_day: 2025-12-01\n---\n');
    expect(button('Save').disabled).toBe(false);
  });

  it.each([
    { failure: { type: 'IoError', message: 'x' }, text: 'Failed to save episode details.' },
    { failure: 'Episode folder already exists', text: 'Episode folder already exists' },
  ])('stays open after a failed rename and says $text', async ({ failure, text }) => {
    answers.get_episode_metadata = () => ({ first_sick_day_date: '2025-01-06' });
    answers.save_episode_metadata = () => null;
    answers.rename_episode = () => {
      throw failure;
    };
    const { onSaved } = open();
    await typeInEditor('---\nfirst_day: 2025-01-09\n---\n');
    fireEvent.click(button('Save'));
    await screen.findByText(text);
    expect(onSaved).not.toHaveBeenCalled();
    screen.getByRole('dialog', { name: 'Edit Episode' });
  });

  it('asks before dropping edits on Cancel', async () => {
    answers.get_episode_metadata = () => null;
    const onClose = vi.fn();
    const confirmDiscard = vi.fn().mockResolvedValue(false);
    open({ onClose, confirmDiscard });
    await typeInEditor('---\nfirst_day: 2025-12-01\n---\nNew.');
    fireEvent.click(button('Cancel'));
    await waitFor(() => expect(confirmDiscard).toHaveBeenCalled());
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('LinkedEpisodesDialog', () => {
  it('lists links with their notes, adds one with an empty note as null under the stored vault, and reloads', async () => {
    localStorage.setItem('ov_vault_path', '/stored');
    let refs: unknown[] = [{ specialty: om, episode: 'Episode_2024-05-01', note: 'old knee' }];
    answers.get_episode_metadata = () => ({ references: refs });
    answers.add_episode_reference = () => {
      refs = [...refs, { specialty: om, episode: 'Episode_2024-05-01' }];
      return null;
    };
    const onChanged = vi.fn();
    render(<LinkedEpisodesDialog isOpen onClose={() => {}} patient={p} specialty="Psychology" episode="E" vaultPath="/v" patientEntry={index[p]} onChanged={onChanged} />);
    await screen.findByText('old knee');
    expect(button('Add link').disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Domain'), { target: { value: om } });
    fireEvent.change(screen.getByLabelText('Episode'), { target: { value: 'Episode_2024-05-01' } });
    fireEvent.click(button('Add link'));
    await waitFor(() => expect(onChanged).toHaveBeenCalled());
    expect(sent('add_episode_reference')).toEqual([
      { patient: p, specialty: 'Psychology', episode: 'E', refSpecialty: om, refEpisode: 'Episode_2024-05-01', note: null, vaultPath: '/stored' },
    ]);
    expect(sent('get_episode_metadata')).toHaveLength(2);
  });

  it('says when there is nothing to link and when the links cannot be read', async () => {
    render(<LinkedEpisodesDialog isOpen onClose={() => {}} patient="Solo" specialty={om} episode={ep} vaultPath={null} patientEntry={index.Solo} onChanged={() => {}} />);
    await screen.findByText('Failed to load references.');
    screen.getByText('No other episodes available to link to. Create episodes under another domain for this person first.');
    screen.getByText('No linked episodes yet.');
  });
});

describe('letters', () => {
  const at = { patient: p, hostSpecialty: om, episode: ep, vaultPath: '/v', onClose: () => {}, onSaved: () => {}, confirmDiscard: async () => true, activeProfile: () => null };

  const opt = (value: string, starred = false) => ({ value, label: starred ? `★ ${value}` : value });

  it('offers every other domain as author, starred first, saves once both are filled, and names a failure in its own words', async () => {
    answers.save_report = () => {
      throw { type: 'IoError', message: 'disk' };
    };
    render(<CorrespondenceDialog isOpen {...at} specialties={[opt('Cardiology', true), opt(om), opt('Psychology')]} />);
    const domains = [...(screen.getByLabelText('Author domain *') as HTMLSelectElement).options].map((o) => [o.value, o.textContent]);
    expect(domains).toEqual([['', 'Select…'], ['Cardiology', '★ Cardiology'], ['Psychology', 'Psychology']]);
    expect(button('Save Letter').disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Author domain *'), { target: { value: 'Psychology' } });
    expect(button('Save Letter').disabled).toBe(true);
    await typeInEditor('   ');
    expect(button('Save Letter').disabled).toBe(true);
    await typeInEditor('Sleeps better.');
    fireEvent.click(button('Save Letter'));
    await screen.findByText('Failed to save clinical correspondence.');
    expect(sent('save_report')[0]).toMatchObject({ title: 'Clinical correspondence — Psychology', content: 'Sleeps better.', authorSpecialty: 'Psychology', authorName: null, module: null });
  });

  it('reads an attached PDF into the letter and files it with the model that read it while unedited', async () => {
    setPrivacyMode('open');
    answers['plugin:dialog|open'] = () => '/docs/reply.pdf';
    answers.ocr_document = () => 'Sleeps better since March.';
    answers.upload_episode_attachment = () => 'reply.pdf';
    answers.save_report = () => '2025-01-06 Clinical correspondence.md';
    const profile = { name: 'Local', provider: 'ollama', model: 'llama', maxTokens: 4096, temperature: 0.2, apiKey: 'http://127.0.0.1:1', endpoint: '' };
    render(<CorrespondenceDialog isOpen {...at} specialties={[opt(om), opt('Psychology')]} activeProfile={() => profile} />);
    fireEvent.change(screen.getByLabelText('Author domain *'), { target: { value: 'Psychology' } });
    fireEvent.click(screen.getByRole('button', { name: 'Attach PDF & OCR' }));
    await screen.findByText('Original attached: reply.pdf');
    expect(sent('ocr_document')[0]).toMatchObject({ provider: 'ollama', model: 'llama', sourcePath: '/docs/reply.pdf', endpoint: null });
    fireEvent.click(button('Save Letter'));
    await waitFor(() => expect(sent('save_report')).toHaveLength(1));
    expect(sent('upload_episode_attachment')[0]).toMatchObject({ sourcePath: '/docs/reply.pdf', specialty: om });
    expect(sent('save_report')[0]).toMatchObject({
      content: 'Sleeps better since March.', attachmentFilename: 'reply.pdf', module: 'core', modelProfile: 'Local (ollama/llama)',
    });
  });

  it('files a history with its source and today as the local date', async () => {
    answers.save_report = () => '2025-01-06 Medical history.md';
    const onSaved = vi.fn();
    render(<MedicalHistoryDialog isOpen {...at} onSaved={onSaved} />);
    const now = new Date();
    const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    expect((screen.getByLabelText('Date') as HTMLInputElement).value).toBe(today);
    fireEvent.change(screen.getByLabelText('Source'), { target: { value: 'GP' } });
    await typeInEditor('Appendix out, 1990.');
    fireEvent.click(button('Save History'));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(sent('save_report')).toEqual([
      {
        title: 'Medical history — GP', content: 'Appendix out, 1990.', reportType: 'medical_history', patientName: p, episodeName: ep, specialty: om,
        vaultPath: '/v', reportDate: today, authorName: 'GP', displayFilename: 'Medical history', attachmentFilename: null, module: null, modelProfile: null,
      },
    ]);
  });
});
