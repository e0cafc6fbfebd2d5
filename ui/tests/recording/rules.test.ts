// The recorder's small rules: which files, which format, which engine, which
// name, when a promised transcription runs, and the summary prompt.
process.env.TZ = 'Pacific/Auckland';
import { describe, expect, it } from 'vitest';
import {
  copyFileName,
  isSupportedAudio,
  singleSpeakerConfig,
  transcriptionConfigFrom,
  unsupportedFormatText,
} from '../../src/recording/audio';
import { pendingIsDue, type PendingMark, type RecorderState } from '../../src/recording/pending';
import { episodeNameOf, personFolderOf } from '../../src/recording/heldRecording';
import { modelProfileLabel } from '../../src/shared/modelProfile';
import { fileNameOf } from '../../src/recording/useDocumentOcr';
import { chooseRecordingFormat, microphoneErrorText, recordsWithMediaRecorder, unsavedTakeText } from '../../src/recording/useMicrophoneRecorder';
import { PcmParts, toPcm16 } from '../../src/recording/pcmRecorder';
import { fillSummaryPrompt } from '../../src/recording/useTranscriptSummary';
import { withoutThinking } from '../../src/shared/thinking';

describe('audio files', () => {
  it.each([
    ['/a/take.MP3', true],
    ['/a/b.c/take.webm', true],
    ['/a/letter.pdf', false],
    ['/a/notes.txt', false],
  ])('%s supported: %s', (path, want) => expect(isSupportedAudio(path)).toBe(want));

  it.each([
    ['/a/notes.txt', 'Unsupported file format: .txt. Supported formats: mp3, wav, m4a, ogg, flac, webm.'],
    ['/A/NoDot', 'Unsupported file format: ./a/nodot. Supported formats: mp3, wav, m4a, ogg, flac, webm.'],
    ['/a/ends.', 'Unsupported file format: .unknown. Supported formats: mp3, wav, m4a, ogg, flac, webm.'],
  ])('%s: %s', (path, want) => expect(unsupportedFormatText(path)).toBe(want));
});

describe('recording format', () => {
  it.each<[string[], string | null, string]>([
    [['audio/mp4'], 'audio/mp4', 'm4a'],
    [['audio/ogg;codecs=opus', 'audio/mp4'], 'audio/ogg;codecs=opus', 'ogg'],
    [['audio/webm', 'audio/mp4'], 'audio/webm', 'webm'],
    [[], null, 'webm'],
  ])('supported %j: %s as .%s', (supported, mimeType, extension) => {
    expect(chooseRecordingFormat((t) => supported.includes(t))).toEqual({ mimeType, extension });
  });

  it.each<[string | null, boolean]>([
    ['audio/webm;codecs=opus', true],
    ['audio/ogg;codecs=opus', true],
    ['audio/mp4', false],
    [null, false],
  ])('%s is recorded by the media recorder: %s', (mimeType, want) => expect(recordsWithMediaRecorder(mimeType)).toBe(want));

  const wavOf = async (parts: PcmParts) => new Uint8Array(await parts.wav(16000).arrayBuffer());

  it('writes PCM takes as 16-bit mono WAV, clipped, all pieces in order', async () => {
    const pieces = [toPcm16(Float32Array.of(0, 1, -1)), toPcm16(Float32Array.of(2, -2, 0.5))];
    expect([...pieces[0], ...pieces[1]]).toEqual([0, 32767, -32768, 32767, -32768, 16384]);
    const parts = new PcmParts();
    pieces.forEach((p) => parts.add(p));
    const wav = await wavOf(parts);
    const v = new DataView(wav.buffer);
    const text = (at: number) => String.fromCharCode(...wav.subarray(at, at + 4));
    expect([text(0), text(8), text(12), text(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect(v.getUint32(4, true)).toBe(wav.length - 8);
    expect([v.getUint16(20, true), v.getUint16(22, true), v.getUint32(24, true), v.getUint32(28, true), v.getUint16(32, true), v.getUint16(34, true)]).toEqual([
      1, 1, 16000, 32000, 2, 16,
    ]);
    expect(v.getUint32(40, true)).toBe(12);
    expect(Array.from({ length: 6 }, (_, i) => v.getInt16(44 + i * 2, true))).toEqual([0, 32767, -32768, 32767, -32768, 16384]);
    expect((await wavOf(new PcmParts())).length).toBe(44);
  });

  it('keeps every sample in order when a take outgrows the runs it is gathered in', async () => {
    const parts = new PcmParts();
    const piece = 4096;
    const pieces = 300; // beyond two runs
    for (let i = 0; i < pieces; i++) parts.add(Int16Array.from({ length: piece }, (_, j) => (i * piece + j) % 30000));
    const wav = await wavOf(parts);
    const v = new DataView(wav.buffer);
    expect(v.getUint32(40, true)).toBe(pieces * piece * 2);
    const at = (n: number) => v.getInt16(44 + n * 2, true);
    expect([at(0), at(piece * 129 + 7), at(pieces * piece - 1)]).toEqual([0, (piece * 129 + 7) % 30000, (pieces * piece - 1) % 30000]);
  });

  it.each([
    [new DOMException('Permission denied', 'NotAllowedError'), 'Microphone access denied. Please allow microphone access in System Settings.'],
    [new DOMException('', 'NotAllowedError'), 'Microphone access denied. Please allow microphone access in System Settings.'],
    [new DOMException('Requested device not found', 'NotFoundError'), 'No microphone found. Please connect a microphone.'],
    [new Error('there is no audio input here'), 'No microphone found. Please connect a microphone.'],
    [new Error('Device busy'), 'Device busy'],
    [{}, 'Failed to access microphone'],
  ])('microphone failure %#', (error, want) => expect(microphoneErrorText(error)).toBe(want));

  it.each([
    ['Failed to fetch', 'Failed to fetch.'],
    ['Free some space and try again.', 'Free some space and try again.'],
    ['Is the disk full? ', 'Is the disk full?'],
  ])('an unsaved take says why in a sentence of its own: %s', (reason, said) =>
    expect(unsavedTakeText(reason)).toBe(`The recording could not be saved: ${said} It is kept here until you try again, save a copy or discard it.`),
  );
});

describe('transcription settings', () => {
  it('takes the provider key, the cloud endpoint whatever the provider, and the defaults', () => {
    expect(transcriptionConfigFrom({})).toEqual({
      provider: 'orvane-cloud', model: 'transcribing_diarization', apiKey: '', maxFileSizeMb: 15, endpoint: '',
    });
    const groq = transcriptionConfigFrom({
      transcriptionProvider: 'groq', transcriptionModel: 'whisper-large-v3', transcriptionMaxFileSize: 8,
      llm: { credentials: { groq: { apiKey: 'gk' }, 'orvane-cloud': { apiKey: 'ck', endpoint: 'https://cloud.example' } } },
    });
    expect(groq).toEqual({ provider: 'groq', model: 'whisper-large-v3', apiKey: 'gk', maxFileSizeMb: 8, endpoint: 'https://cloud.example' });
    expect(singleSpeakerConfig(groq)).toBe(groq);
    expect(singleSpeakerConfig({ ...groq, provider: 'orvane-cloud' }).model).toBe('transcribing');
  });
});

describe('names', () => {
  it('names a copy by UTC time whatever the local zone', () => {
    const at = new Date(Date.UTC(2025, 2, 14, 9, 5, 7));
    expect(copyFileName('/tmp/orvane_recording_x.webm', at)).toBe('orvane_recording_2025-03-14-09-05-07.webm');
    expect(copyFileName('/tmp/take.m4a', at)).toBe('orvane_recording_2025-03-14-09-05-07.m4a');
    expect(copyFileName('/tmp/dir.v2/take', at)).toBe('orvane_recording_2025-03-14-09-05-07.webm');
  });

  it.each([
    [{ personName: 'Jansen, Piet', dateOfBirth: '1970-02-03', isPreventive: true, date: '2025-01-10' }, 'Jansen, Piet (1970-02-03)', 'Preventief_2025-01-10'],
    [{ personName: 'Jansen, Piet', dateOfBirth: '', date: '2025-01-10', firstSickDay: '2024-12-01' }, 'Jansen, Piet', 'Episode_2024-12-01'],
    [{ personName: 'Jansen, Piet', date: '2025-01-10' }, 'Jansen, Piet', 'Episode_2025-01-10'],
  ])('files a recording of %j under %s / %s', (form, folder, episode) => {
    expect(personFolderOf(form)).toBe(folder);
    expect(episodeNameOf(form)).toBe(episode);
  });

  it.each([
    [{ name: 'Letters', provider: 'anthropic', model: 'claude' }, 'Letters (anthropic/claude)'],
    [{ name: '', provider: 'groq', model: 'llama  3' }, 'groq/llama 3'],
  ])('labels the profile %j', (p, want) => expect(modelProfileLabel(p)).toBe(want));

  it.each([
    ['/home/u/scan.pdf', 'scan.pdf'],
    ['C:\\Users\\u\\brief.pdf', 'brief.pdf'],
    ['/home/u/', 'document.pdf'],
  ])('the OCR result names %s as %s', (path, want) => expect(fileNameOf(path)).toBe(want));
});

describe('promised transcriptions', () => {
  const idle: RecorderState = {
    takePath: '/tmp/new.m4a', isMeetingTake: false, isRecording: false, isTranscribing: false, isMerging: false, isDictating: false,
  };
  const mark = (kind: PendingMark['kind'], heldAtMark: string | null = null): PendingMark => ({ kind, heldAtMark });
  it.each<[string, PendingMark, Partial<RecorderState>, boolean]>([
    ['ordinary once the new take is saved', mark('ordinary', '/tmp/old.m4a'), {}, true],
    ['ordinary not while the take still records', mark('ordinary'), { isRecording: true }, false],
    ['ordinary not on the take held before (its save failed)', mark('ordinary', '/tmp/new.m4a'), {}, false],
    ['ordinary not without a take', mark('ordinary'), { takePath: null }, false],
    ['ordinary not while transcribing', mark('ordinary'), { isTranscribing: true }, false],
    ['meeting once the mix is the take', mark('meeting'), { isMeetingTake: true }, true],
    ['meeting not before the take is a meeting take', mark('meeting'), {}, false],
    ['meeting not while merging', mark('meeting'), { isMeetingTake: true, isMerging: true }, false],
    ['dictation while dictating', mark('dictation', '/tmp/old.m4a'), { isDictating: true }, true],
    ['dictation not once dictating ended', mark('dictation'), {}, false],
    ['dictation not on the previous take while the new one records', mark('dictation', '/tmp/new.m4a'), { isDictating: true, isRecording: true }, false],
  ])('%s', (_name, m, over, want) => expect(pendingIsDue(m, { ...idle, ...over })).toBe(want));
});

describe('summary prompt', () => {
  it.each([
    ['Summarise this.', 'Summarise this.\n\nTranscription:\nHELLO'],
    ['A {{transcription}} and {{ Transcription }}.', 'A HELLO and HELLO.'],
    ['Dollar signs stay: {{transcription}}', 'Dollar signs stay: HELLO'],
  ])('%s', (template, want) => expect(fillSummaryPrompt(template, 'HELLO')).toBe(want));

  it('keeps "$&" in the transcription as written', () => {
    expect(fillSummaryPrompt('{{transcription}}', 'costs $& more')).toBe('costs $& more');
  });

  it('removes thinking blocks of any case, shortest match', () => {
    expect(withoutThinking('<think>a</think> Summary <THINKING x="1">b</THINKING> end <think>c</think>')).toBe('Summary  end');
  });
});
