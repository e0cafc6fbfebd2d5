// Transcripts as the back end answers them, their display text, and the
// merge of a meeting's two channels into one conversation.

export interface TranscriptSegment {
  start: number;
  end: number;
  speaker?: string | null;
  text: string;
}

export interface Transcript {
  text: string;
  segments: TranscriptSegment[];
}

export const LOCAL_SPEAKER = 'person 1';
export const REMOTE_SPEAKER = 'person 2';
const JOIN_GAP_S = 2;
const ECHO_MIN_WORDS = 3;
const ECHO_MIN_OVERLAP = 0.5;
const ECHO_MIN_SHARED = 0.8;

const blank = (s: string | null | undefined) => (s ?? '').trim() === '';

export function formatTranscript(transcript: Transcript): string {
  const segments = transcript.segments ?? [];
  if (!segments.some((s) => !blank(s.speaker))) return transcript.text;
  return segments
    .map((s) => `[${blank(s.speaker) ? 'speaker_unknown' : s.speaker!.trim()}] ${(s.text ?? '').trim()}`)
    .join('\n');
}

function wordsOf(text: string): string[] {
  return text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s]/gu, '')
    .split(/\s+/)
    .filter((w) => w !== '');
}

/** A local segment that repeats what the other side said at the same time (their voice through the microphone). */
export function isEchoSegment(local: TranscriptSegment, remote: readonly TranscriptSegment[]): boolean {
  const words = wordsOf(local.text);
  if (words.length < ECHO_MIN_WORDS) return false;
  const d = Math.max(0, local.end - local.start);
  for (const r of remote) {
    const overlap = Math.min(local.end, r.end) - Math.max(local.start, r.start);
    if (d > 0 && overlap < d * ECHO_MIN_OVERLAP) continue;
    if (d === 0 && overlap <= 0) continue;
    const theirs = new Set(wordsOf(r.text));
    const shared = words.filter((w) => theirs.has(w)).length;
    if (shared / words.length >= ECHO_MIN_SHARED) return true;
  }
  return false;
}

function cleaned(t: Transcript): TranscriptSegment[] {
  return (t.segments ?? []).map((s) => ({ ...s, text: (s.text ?? '').trim() })).filter((s) => s.text !== '');
}

export function mergeMeetingTranscripts(local: Transcript, remote: Transcript): Transcript {
  const mine = cleaned(local);
  const theirs = cleaned(remote);
  if (mine.length === 0 || theirs.length === 0) {
    const segments: TranscriptSegment[] = [];
    for (const [t, speaker] of [
      [local, LOCAL_SPEAKER],
      [remote, REMOTE_SPEAKER],
    ] as const) {
      const text = (t.text ?? '').trim();
      if (text !== '') segments.push({ start: 0, end: 0, speaker, text });
    }
    return { text: segments.map((s) => s.text).join('\n'), segments };
  }
  // A stable sort keeps the local side first at equal starts.
  const ordered = [
    ...mine.filter((s) => !isEchoSegment(s, theirs)).map((s) => ({ ...s, speaker: LOCAL_SPEAKER })),
    ...theirs.map((s) => ({ ...s, speaker: REMOTE_SPEAKER })),
  ].sort((a, b) => a.start - b.start);
  const kept: TranscriptSegment[] = [];
  for (const s of ordered) {
    const last = kept[kept.length - 1];
    if (last && last.speaker === s.speaker && s.start <= last.end + JOIN_GAP_S) {
      last.text = `${last.text} ${s.text}`;
      last.end = Math.max(last.end, s.end);
    } else {
      kept.push({ ...s });
    }
  }
  return { text: kept.map((s) => s.text).join('\n'), segments: kept };
}
