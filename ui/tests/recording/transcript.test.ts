// The display text of a transcript and the merge of a meeting's two channels.
import { describe, expect, it } from 'vitest';
import { formatTranscript, isEchoSegment, mergeMeetingTranscripts, type TranscriptSegment } from '../../src/recording/transcript';

const seg = (start: number, end: number, text: string, speaker?: string | null): TranscriptSegment => ({ start, end, text, speaker });

describe('formatTranscript', () => {
  it.each([
    ['no speakers: the text unchanged', { text: '  as it came ', segments: [seg(0, 1, 'a'), seg(1, 2, 'b', '  ')] }, '  as it came '],
    ['no segments', { text: 'plain', segments: [] }, 'plain'],
    [
      'one label with a trailing space: trimmed; the others unknown',
      { text: 'x', segments: [seg(0, 1, ' hello ', 'speaker_0 '), seg(1, 2, 'there', null), seg(2, 3, 'you', '')] },
      '[speaker_0] hello\n[speaker_unknown] there\n[speaker_unknown] you',
    ],
  ])('%s', (_name, transcript, want) => {
    expect(formatTranscript(transcript)).toBe(want);
  });
});

describe('isEchoSegment', () => {
  const remote = [seg(10, 14, 'we will start the meeting now')];
  it.each([
    ['one word during remote speech is kept', seg(10, 11, 'yes'), remote, false],
    ['four words, 2 s, overlap 1.5 s, all shared: echo', seg(12.5, 14.5, 'Start the meeting, now!'), remote, true],
    ['three of four words shared (75 %): kept', seg(12.5, 14.5, 'start the meeting please'), remote, false],
    ['overlap under half the segment: kept', seg(13.5, 15.5, 'start the meeting now'), remote, false],
    ['shared words but at another time: kept', seg(20, 22, 'start the meeting now'), remote, false],
    ['zero length has no overlap to share: kept', seg(12, 12, 'start the meeting now'), remote, false],
    ['repeats count: "the the the" against "the"', seg(10, 12, 'the the the'), [seg(10, 12, 'the')], true],
    ['letters beyond ASCII are words', seg(10, 12, 'Müller übernimmt heute'), [seg(10, 12, 'müller übernimmt heute ja')], true],
  ])('%s', (_name, local, rem, want) => {
    expect(isEchoSegment(local, rem)).toBe(want);
  });
});

describe('mergeMeetingTranscripts', () => {
  it('interleaves by start, labels the channels and joins runs of one speaker within 2 s', () => {
    const local = { text: '', segments: [seg(0, 2, ' Hello, how are you? '), seg(11, 12, 'Fine.'), seg(3, 4, '   ')] };
    const remote = {
      text: '',
      segments: [seg(2.5, 10, 'Good thanks.'), seg(12, 13, 'Joined at two seconds.'), seg(15.1, 16, 'Not joined.')],
    };
    const merged = mergeMeetingTranscripts(local, remote);
    expect(merged.segments.map((s) => [s.speaker, s.start, s.end, s.text])).toEqual([
      ['person 1', 0, 2, 'Hello, how are you?'],
      ['person 2', 2.5, 10, 'Good thanks.'],
      ['person 1', 11, 12, 'Fine.'],
      ['person 2', 12, 13, 'Joined at two seconds.'],
      ['person 2', 15.1, 16, 'Not joined.'],
    ]);
    expect(merged.text).toBe('Hello, how are you?\nGood thanks.\nFine.\nJoined at two seconds.\nNot joined.');
  });

  it.each([
    [10.0, 12.0, 1],
    [10.0, 12.1, 2],
  ])('person 2 ending at %s and again at %s gives %i lines', (end, start, lines) => {
    const remote = { text: '', segments: [seg(8, end, 'one'), seg(start, start + 1, 'two')] };
    const merged = mergeMeetingTranscripts({ text: '', segments: [seg(0, 1, 'hi')] }, remote);
    expect(merged.segments.filter((s) => s.speaker === 'person 2')).toHaveLength(lines);
  });

  it('drops the echo of the other side from the microphone channel', () => {
    const merged = mergeMeetingTranscripts(
      { text: '', segments: [seg(12.5, 14.5, 'start the meeting now'), seg(20, 21, 'my own words here')] },
      { text: '', segments: [seg(10, 14, 'we will start the meeting now')] },
    );
    expect(formatTranscript(merged)).toBe('[person 2] we will start the meeting now\n[person 1] my own words here');
  });

  it('keeps the local side first at equal starts', () => {
    const merged = mergeMeetingTranscripts({ text: '', segments: [seg(5, 6, 'mine')] }, { text: '', segments: [seg(5, 6, 'theirs')] });
    expect(merged.segments.map((s) => s.speaker)).toEqual(['person 1', 'person 2']);
  });

  it.each([
    ['remote has no segments', { text: ' local words ', segments: [seg(0, 1, 'x')] }, { text: ' remote words ', segments: [] }],
    ['local segments all blank', { text: 'local words', segments: [seg(0, 1, '  ')] }, { text: 'remote words', segments: [seg(0, 1, 'y')] }],
  ])('falls back to whole texts when %s: person 1 first, both at 0 s', (_name, local, remote) => {
    const merged = mergeMeetingTranscripts(local, remote);
    expect(merged.segments).toEqual([
      { start: 0, end: 0, speaker: 'person 1', text: 'local words' },
      { start: 0, end: 0, speaker: 'person 2', text: 'remote words' },
    ]);
    expect(merged.text).toBe('local words\nremote words');
  });

  it('leaves out a side whose whole text is empty in the fallback', () => {
    const merged = mergeMeetingTranscripts({ text: '  ', segments: [] }, { text: 'only them', segments: [] });
    expect(formatTranscript(merged)).toBe('[person 2] only them');
  });
});
