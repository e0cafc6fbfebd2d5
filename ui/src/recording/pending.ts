// When a transcription the recorder promised (after Stop & Transcribe, a
// meeting mix or a dictation) may run: only on a take newer than the one held
// when it was asked for, so a take that failed to save never sends the old one.

export type PendingKind = 'ordinary' | 'meeting' | 'dictation';

export interface PendingMark {
  kind: PendingKind;
  /** The take path held when the transcription was asked for. */
  heldAtMark: string | null;
}

export interface RecorderState {
  takePath: string | null;
  isMeetingTake: boolean;
  isRecording: boolean;
  isTranscribing: boolean;
  isMerging: boolean;
  isDictating: boolean;
}

export function pendingIsDue(mark: PendingMark, s: RecorderState): boolean {
  const fresh = s.takePath !== null && s.takePath !== mark.heldAtMark;
  if (!fresh || s.isRecording || s.isTranscribing) return false;
  switch (mark.kind) {
    case 'meeting':
      return s.isMeetingTake && !s.isMerging;
    case 'ordinary':
      return !s.isMerging;
    case 'dictation':
      return s.isDictating;
  }
}
