// The transcription, summary, save and drop flows over a scripted bridge:
// which commands they send, what they answer and what they leave held.
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, renderHook, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { __deliverForTests } from '../../src/bridge';
import { setPrivacyMode } from '../../src/privacy/guard';
import type { TranscriptionConfig } from '../../src/recording/audio';
import { AudioDropZone } from '../../src/recording/AudioDropZone';
import { DiscardRecordingDialog } from '../../src/recording/DiscardRecordingDialog';
import { useAudioDropHandlers, useHeldRecording } from '../../src/recording/heldRecording';
import { PdfOcrButton } from '../../src/recording/PdfOcrButton';
import type { ActiveProfile } from '../../src/shared/modelProfile';
import { SessionRecorder } from '../../src/recording/SessionRecorder';
import { useTranscription } from '../../src/recording/useTranscription';
import { useTranscriptSummary } from '../../src/recording/useTranscriptSummary';
import { TranscriptionSettingsSection, type TranscriptionSettingsValue } from '../../src/recording/TranscriptionSettingsSection';

type Answer = (args: Record<string, unknown>) => unknown;
const calls: { command: string; args: Record<string, unknown> }[] = [];
let answers: Record<string, Answer> = {};

vi.mock('../../src/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/bridge')>()),
  // The window's transport: files are picked in its dialogs.
  transport: () => 'window',
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const answer = answers[command];
    if (!answer) throw { type: 'FileNotFound', message: `no ${command}` };
    return answer(args);
  },
}));

const sent = (command: string) => calls.filter((c) => c.command === command).map((c) => c.args);
const config: TranscriptionConfig = { provider: 'orvane-cloud', model: 'transcribing_diarization', apiKey: 'k', maxFileSizeMb: 15, endpoint: '' };
const transcript = (text: string, speaker?: string) => ({ text, segments: speaker ? [{ start: 0, end: 1, text, speaker }] : [] });

beforeEach(() => {
  calls.length = 0;
  answers = {};
  setPrivacyMode('open');
});
afterEach(cleanup);

describe('useTranscription', () => {
  it('refuses unsupported files and missing keys before the back end', async () => {
    const { result } = renderHook(() => useTranscription());
    let out = await act(() => result.current.transcribeFile('/a/notes.txt', config));
    expect(out.error).toBe('Unsupported file format: .txt. Supported formats: mp3, wav, m4a, ogg, flac, webm.');
    out = await act(() => result.current.transcribeFile('/a/take.m4a', { ...config, apiKey: '' }));
    expect(out).toEqual({ text: null, error: 'Please provide an API key for orvane-cloud in the settings to use transcription.' });
    expect(result.current.transcriptionError).toBe(out.error);
    expect(calls).toEqual([]);
  });

  it('sends the file with an empty endpoint as null and shows speaker lines; a failure gives its message', async () => {
    answers.transcribe_audio = () => transcript('Hello there', 'speaker_0');
    const { result } = renderHook(() => useTranscription());
    const out = await act(() => result.current.transcribeFile('/a/TAKE.MP3', config));
    expect(out).toEqual({ text: '[speaker_0] Hello there' });
    expect(sent('transcribe_audio')).toEqual([
      { provider: 'orvane-cloud', model: 'transcribing_diarization', apiKey: 'k', filePath: '/a/TAKE.MP3', maxFileSizeMb: 15, endpoint: null },
    ]);
    answers.transcribe_audio = () => {
      throw { type: 'Transcription', message: 'Service unavailable' };
    };
    const failed = await act(() => result.current.transcribeFile('/a/take.m4a', config));
    expect(failed).toEqual({ text: null, error: 'Service unavailable' });
    // The earlier result stays until a new one arrives.
    expect(result.current.transcriptionResult).toBe('[speaker_0] Hello there');
    expect(result.current.isTranscribing).toBe(false);
  });

  it('transcribes both halves of a meeting at once, merges them and deletes only the halves', async () => {
    answers.split_meeting_audio = () => ({ localPath: '/tmp/orvane_recording_l.wav', remotePath: '/tmp/orvane_recording_r.wav' });
    const waiting: ((t: unknown) => void)[] = [];
    answers.transcribe_audio = () => new Promise((ok) => waiting.push(ok));
    answers.delete_temp_audio = () => null;
    const { result } = renderHook(() => useTranscription());
    let done!: Promise<{ text: string | null }>;
    act(() => {
      done = result.current.transcribeMeeting('/tmp/orvane_recording_mix.wav', config);
    });
    await waitFor(() => expect(waiting).toHaveLength(2));
    waiting[0]({ text: '', segments: [{ start: 0, end: 2, text: 'Hello' }] });
    waiting[1]({ text: '', segments: [{ start: 3, end: 4, text: 'Hi back' }] });
    expect((await act(() => done)).text).toBe('[person 1] Hello\n[person 2] Hi back');
    expect(sent('delete_temp_audio').map((a) => a.path).sort()).toEqual(['/tmp/orvane_recording_l.wav', '/tmp/orvane_recording_r.wav']);
  });

  it('fails a meeting when one half fails and still deletes both halves', async () => {
    answers.split_meeting_audio = () => ({ localPath: '/tmp/l.wav', remotePath: '/tmp/r.wav' });
    answers.transcribe_audio = (a) => {
      if (a.filePath === '/tmp/r.wav') throw { type: 'ApiError', message: 'quota' };
      return new Promise(() => {});
    };
    answers.delete_temp_audio = () => null;
    const { result } = renderHook(() => useTranscription());
    const out = await act(() => result.current.transcribeMeeting('/tmp/mix.wav', config));
    expect(out).toEqual({ text: null, error: 'quota' });
    expect(sent('delete_temp_audio').map((a) => a.path).sort()).toEqual(['/tmp/l.wav', '/tmp/r.wav']);
  });
});

describe('useTranscriptSummary', () => {
  const profile: ActiveProfile = { name: 'P', provider: 'anthropic', model: 'm', maxTokens: 900, temperature: 0.2, apiKey: 'sk', endpoint: '' };

  it('sends codes instead of names in protected mode and shows the names again', async () => {
    setPrivacyMode('protected');
    answers.generate_report = () => '<think>hidden</think> [P001] of [C001] felt better.';
    answers.get_patient_metadata = () => ({ name: 'Piet Jansen', first_name: 'Piet', last_name: 'Jansen', birth_name: 'Bakker' });
    answers.get_all_companies = () => [];
    const { result } = renderHook(() => useTranscriptSummary('SYS', 'Summarise: {{transcription}}', () => profile));
    const scope = { vaultPath: '/v', session: { personName: 'Piet Jansen', personFolder: 'Piet Jansen (1970-02-03)', companyName: 'Acme BV' } };
    await act(() => result.current.summarize('Piet Jansen from Acme BV said hello; Piet, born Bakker.', scope));
    const [args] = sent('generate_report');
    expect(args.userPrompt).toBe('Summarise: [P001] from [C001] said hello; [P001], born [P001].');
    expect(args).toMatchObject({ systemPrompt: 'SYS', endpoint: null, thinking: null, promptId: null, maxTokens: 900 });
    expect(result.current.summary).toBe('Piet Jansen of Acme BV felt better.');
  });

  it.each([
    ['a blank text', '  ', profile, 'There is no transcription to summarise yet.'],
    ['no key', 'text', { ...profile, apiKey: '' }, 'Add an API key for the active profile in Settings → API Keys.'],
  ])('refuses %s', async (_n, text, p, error) => {
    const { result } = renderHook(() => useTranscriptSummary('SYS', 'T', () => p));
    await act(() => result.current.summarize(text, { vaultPath: '/v' }));
    expect(result.current.error).toBe(error);
    expect(calls).toEqual([]);
  });
});

describe('the held recording', () => {
  const form = { personName: 'Jansen, Piet', dateOfBirth: '1970-02-03', date: '2025-01-10', specialty: 'Occupational Medicine', transcription: '  text  ' };

  function held(vaultPath: string | null = '/vault') {
    const showMessage = vi.fn();
    const refreshVault = vi.fn();
    const hook = renderHook(() => useHeldRecording({ vaultPath, refreshVault, showMessage }));
    return { ...hook, showMessage, refreshVault };
  }

  it('keeps the take held and warns when filing it fails', async () => {
    answers.save_recording_to_vault = () => {
      throw { type: 'FileWrite', message: 'disk full' };
    };
    const { result, showMessage, refreshVault } = held();
    act(() => result.current.setHeldRecording('/tmp/orvane_recording_a.m4a'));
    expect(await act(() => result.current.saveHeldRecording(form))).toBe(false);
    expect(showMessage).toHaveBeenCalledWith('Failed to save recording: disk full', 'warning');
    expect(result.current.heldRecording).toBe('/tmp/orvane_recording_a.m4a');
    expect(result.current.clearRequest).toBe(0);
    expect(result.current.saveState).toBe('idle');
    expect(refreshVault).not.toHaveBeenCalled();
  });

  it('files the take with its trimmed transcript, then forgets it and asks the recorder to clear', async () => {
    answers.save_recording_to_vault = () => '/vault/x/Recordings/a.m4a';
    const { result, refreshVault } = held();
    act(() => result.current.setHeldRecording('/tmp/orvane_recording_a.m4a'));
    expect(await act(() => result.current.saveHeldRecording(form))).toBe(true);
    expect(sent('save_recording_to_vault')).toEqual([
      {
        sourcePath: '/tmp/orvane_recording_a.m4a', patientFolder: 'Jansen, Piet (1970-02-03)', episodeName: 'Episode_2025-01-10',
        specialty: 'Occupational Medicine', vaultPath: '/vault', transcript: 'text',
      },
    ]);
    expect(result.current).toMatchObject({ heldRecording: null, clearRequest: 1, saveState: 'saved' });
    expect(refreshVault).toHaveBeenCalled();
  });

  it('files the take into the default vault as into a chosen one, the default going as the empty path', async () => {
    answers.save_recording_to_vault = () => '/data/reports/x/Recordings/a.m4a';
    const { result } = held(null);
    act(() => result.current.setHeldRecording('/tmp/orvane_recording_a.m4a'));
    expect(await act(() => result.current.saveHeldRecording(form))).toBe(true);
    expect(sent('save_recording_to_vault')).toEqual([expect.objectContaining({ patientFolder: 'Jansen, Piet (1970-02-03)', vaultPath: '' })]);
  });

  it.each([
    [null, form, 'No audio file to save. Record or upload an audio file first.'],
    ['/tmp/a.m4a', { ...form, personName: ' ' }, 'Person name is required to save the recording.'],
  ])('refuses to file %s', async (path, f, text) => {
    const { result, showMessage } = held();
    if (path) act(() => result.current.setHeldRecording(path));
    expect(await act(() => result.current.saveHeldRecording(f))).toBe(false);
    expect(showMessage).toHaveBeenCalledWith(text, 'error');
    expect(calls).toEqual([]);
  });

  it.each([
    { vault: 'a chosen vault', vaultPath: '/vault', root: '/vault' },
    { vault: 'the default vault', vaultPath: null, root: '/data/reports' },
  ])('transcribes a dropped file and a recording of $vault, and never deletes either', async ({ vaultPath, root }) => {
    answers.transcribe_audio = () => transcript('dropped words');
    answers['plugin:path|join'] = (a) => (a.paths as string[]).join('/');
    answers.get_vault_root = (a) => a.vaultPath ?? '/data/reports';
    answers.save_recording_to_vault = () => `${root}/x.mp3`;
    const appendTranscription = vi.fn();
    const showMessage = vi.fn();
    const { result } = renderHook(() => {
      const h = useHeldRecording({ vaultPath, refreshVault: () => {}, showMessage });
      const t = useTranscription();
      const d = useAudioDropHandlers({
        vaultPath, transcriptionConfig: () => config, transcribeFile: t.transcribeFile,
        setHeldRecording: h.setHeldRecording, appendTranscription, showMessage,
      });
      return { h, d };
    });
    await act(() => result.current.d.onTranscribeDroppedFile('/home/u/Desktop/interview.mp3'));
    expect(result.current.h.heldRecording).toBe('/home/u/Desktop/interview.mp3');
    expect(await act(() => result.current.h.saveHeldRecording(form))).toBe(true);
    await act(() => result.current.d.onTranscribeRecording('P', 'S', 'E', 'old.m4a'));
    expect(sent('transcribe_audio').map((a) => a.filePath)).toEqual(['/home/u/Desktop/interview.mp3', `${root}/P/S/E/Recordings/old.m4a`]);
    expect(appendTranscription).toHaveBeenCalledTimes(2);
    expect(sent('delete_temp_audio')).toEqual([]);
  });
});

describe('AudioDropZone', () => {
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue(new DOMRect(100, 100, 200, 100));
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['the first audio file dropped on it', ['/a/letter.pdf', '/a/take.MP3', '/a/b.wav'], { x: 150, y: 150 }, '/a/take.MP3'],
    ['its border counts as inside', ['/a/b.wav'], { x: 300, y: 200 }, '/a/b.wav'],
    ['nothing for a PDF', ['/a/letter.pdf'], { x: 150, y: 150 }, null],
    ['nothing for a drop beside it', ['/a/b.wav'], { x: 50, y: 150 }, null],
  ])('takes %s', (_n, paths, position, want) => {
    const onFileDrop = vi.fn();
    render(<AudioDropZone onFileDrop={onFileDrop}>session</AudioDropZone>);
    act(() => __deliverForTests('drag-enter', { paths, position }));
    act(() => __deliverForTests('drag-drop', { paths, position }));
    if (want) expect(onFileDrop).toHaveBeenCalledWith(want);
    else expect(onFileDrop).not.toHaveBeenCalled();
  });

  it('shows its hint while a drag is over it, and nothing when disabled', () => {
    const { rerender } = render(<AudioDropZone onFileDrop={() => {}}>session</AudioDropZone>);
    act(() => __deliverForTests('drag-over', { position: { x: 150, y: 150 } }));
    expect(screen.getByText('Drop audio file to transcribe')).toBeTruthy();
    expect(screen.getByText('Supported: .mp3, .wav, .m4a, .ogg, .flac, .webm')).toBeTruthy();
    act(() => __deliverForTests('drag-leave', null));
    expect(screen.queryByText('Drop audio file to transcribe')).toBeNull();
    const onFileDrop = vi.fn();
    rerender(<AudioDropZone onFileDrop={onFileDrop} disabled>session</AudioDropZone>);
    act(() => __deliverForTests('drag-drop', { paths: ['/a/b.wav'], position: { x: 150, y: 150 } }));
    expect(onFileDrop).not.toHaveBeenCalled();
  });
});

describe('DiscardRecordingDialog', () => {
  it('focuses "Save & discard" and ignores Escape while saving', async () => {
    const onCancel = vi.fn();
    const props = { isOpen: true, canSave: true, onCancel, onDiscard: () => {}, onSaveAndDiscard: () => {} };
    const { rerender } = render(<DiscardRecordingDialog {...props} />);
    expect(document.activeElement?.textContent).toBe('Save & discard');
    rerender(<DiscardRecordingDialog {...props} isSaving />);
    await userEvent.keyboard('{Escape}');
    expect(onCancel).not.toHaveBeenCalled();
    expect(screen.getByText('Saving…')).toBeTruthy();
    rerender(<DiscardRecordingDialog {...props} isSaving={false} canSave={false} />);
    expect(document.activeElement?.textContent).toBe('Cancel');
    await userEvent.keyboard('{Escape}');
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe('SessionRecorder', () => {
  const base = { onAppendText: vi.fn(), onError: vi.fn(), transcriptionConfig: config, hasTranscriptionApiKey: true };

  it('uploads a chosen file, reports it and appends its text', async () => {
    answers.system_audio_support = () => ({ supported: true, reason: null });
    answers['plugin:dialog|open'] = () => '/home/u/visit.wav';
    answers.transcribe_audio = () => transcript('uploaded words');
    const onAudioFileAvailable = vi.fn();
    const onAppendText = vi.fn();
    render(<SessionRecorder {...base} onAppendText={onAppendText} onAudioFileAvailable={onAudioFileAvailable} />);
    await userEvent.click(screen.getByRole('button', { name: /Upload Audio/ }));
    await waitFor(() => expect(onAppendText).toHaveBeenCalledWith('uploaded words'));
    expect(onAudioFileAvailable).toHaveBeenCalledWith('/home/u/visit.wav');
    expect(sent('transcribe_audio')[0].model).toBe('transcribing_diarization');
    expect(sent('plugin:dialog|open')[0]).toMatchObject({ options: { filters: [{ name: 'Audio', extensions: ['mp3', 'wav', 'm4a', 'ogg', 'flac', 'webm'] }] } });
  });

  it.each([
    [{ supported: false, reason: 'No sound server.' }, 'No sound server.'],
    [{ supported: false, reason: null }, 'Meeting recording is not available on this machine.'],
  ])('disables meetings where they cannot be recorded: %j', async (support, tip) => {
    answers.system_audio_support = () => support;
    render(<SessionRecorder {...base} show={{ meeting: true }} />);
    const button = await screen.findByRole('button', { name: /Record Online Meeting/ });
    await waitFor(() => expect(button.getAttribute('title')).toBe(tip));
    expect((button as HTMLButtonElement).disabled).toBe(true);
  });

  it('without a key: dictation and upload are disabled and Transcribe says why', async () => {
    answers.system_audio_support = () => ({ supported: true, reason: null });
    render(<SessionRecorder {...base} hasTranscriptionApiKey={false} />);
    expect((screen.getByRole('button', { name: /Dictate/ }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: /Upload Audio/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('button', { name: /Transcribe/ }).getAttribute('title')).toBe('Add a transcription API key in Settings');
  });
});

describe('PdfOcrButton', () => {
  const profile: ActiveProfile = { name: '', provider: 'anthropic', model: 'm', maxTokens: 4000, temperature: 0, apiKey: 'sk', endpoint: '' };

  it('asks first in protected mode; a cancel sends nothing, a confirm reads the PDF', async () => {
    setPrivacyMode('protected');
    answers['plugin:dialog|open'] = () => '/home/u/letter.pdf';
    answers.ocr_document = () => '# Letter';
    const onResult = vi.fn();
    render(<PdfOcrButton onResult={onResult} activeProfile={() => profile} />);
    await userEvent.click(screen.getByRole('button', { name: /Attach PDF & OCR/ }));
    expect(screen.getByText('Send this PDF to the AI provider?')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(calls).toEqual([]);
    await userEvent.click(screen.getByRole('button', { name: /Attach PDF & OCR/ }));
    await userEvent.click(screen.getByRole('button', { name: 'Choose PDF & send' }));
    await waitFor(() =>
      expect(onResult).toHaveBeenCalledWith({ markdown: '# Letter', fileName: 'letter.pdf', filePath: '/home/u/letter.pdf', modelProfile: 'anthropic/m' }),
    );
    expect(sent('ocr_document')).toEqual([
      { provider: 'anthropic', model: 'm', apiKey: 'sk', endpoint: null, maxTokens: 4000, sourcePath: '/home/u/letter.pdf' },
    ]);
  });

  it('shows the failure below itself when no error callback is given', async () => {
    answers['plugin:dialog|open'] = () => '/home/u/letter.pdf';
    answers.ocr_document = () => {
      throw 'The model refused the document';
    };
    render(<PdfOcrButton onResult={() => {}} activeProfile={() => profile} compact />);
    await userEvent.click(screen.getByRole('button', { name: /PDF OCR/ }));
    expect((await screen.findByRole('alert')).textContent).toBe('The model refused the document');
  });
});

describe('TranscriptionSettingsSection', () => {
  function Section({ initial }: { initial: TranscriptionSettingsValue }) {
    const [value, setValue] = useState(initial);
    return <TranscriptionSettingsSection value={value} onChange={(patch) => setValue((v) => ({ ...v, ...patch }))} />;
  }

  it('sets the provider default model, lists Groq only while it is chosen and shows the engine only for the cloud', async () => {
    render(<Section initial={{ transcriptionProvider: 'groq', transcriptionModel: 'whisper-large-v3', transcriptionMaxFileSize: 15 }} />);
    expect((screen.getByLabelText('Whisper Model') as HTMLSelectElement).value).toBe('whisper-large-v3');
    expect(screen.queryByLabelText('Transcription Engine')).toBeNull();
    expect((screen.getByRole('option', { name: 'OpenAI (Coming Soon)' }) as HTMLOptionElement).disabled).toBe(true);
    await userEvent.selectOptions(screen.getByLabelText('Provider'), 'orvane-cloud');
    expect((screen.getByLabelText('Transcription Engine') as HTMLSelectElement).value).toBe('transcribing_diarization');
    expect(screen.queryByRole('option', { name: 'Groq (Whisper)' })).toBeNull();
    expect(screen.queryByLabelText('Whisper Model')).toBeNull();
    expect(screen.getByText('15MB')).toBeTruthy();
  });
});
