// The root's held recording of the session: the take or dropped file that
// "Save Recording" files into the episode, and the transcription of dropped
// files and of recordings already in the vault.
import { useCallback, useEffect, useRef, useState } from 'react';
import { joinPath } from '../vault/api';
import { vaultFolder } from '../shared/vaultPath';
import { errorText } from '../shared/errorText';
import { episodeFolderName, personFolderName } from '../prompts/folderNames';
import { noTranscriptionKeyText, type TranscriptionConfig } from './audio';
import { saveRecordingToVault } from './api';
import type { TranscriptionOutcome } from './useTranscription';

export type SaveState = 'idle' | 'saving' | 'saved';
export type MessageKind = 'error' | 'warning';

/** The consultation form's part that names the episode of the recording. */
export interface SessionForm {
  personName: string;
  dateOfBirth?: string | null;
  isPreventive?: boolean;
  /** The session's date, "YYYY-MM-DD"; today when absent. */
  date?: string | null;
  firstSickDay?: string | null;
  specialty: string;
  transcription?: string | null;
  /** The person's folder when the form knows it; else made from the name and date of birth. */
  folder?: string;
}

export const personFolderOf = (f: Pick<SessionForm, 'personName' | 'dateOfBirth'>) => personFolderName(f.personName, f.dateOfBirth);

export const episodeNameOf = (f: Pick<SessionForm, 'isPreventive' | 'date' | 'firstSickDay'>) =>
  episodeFolderName(f.isPreventive === true, f.date, f.firstSickDay);

export interface HeldRecordingDeps {
  vaultPath: string | null;
  refreshVault: () => unknown;
  showMessage: (text: string, kind: MessageKind) => void;
}

export function useHeldRecording({ vaultPath, refreshVault, showMessage }: HeldRecordingDeps) {
  const [heldRecording, setHeldRecording] = useState<string | null>(null);
  const [saveState, setSaveState] = useState<SaveState>('idle');
  const [clearRequest, setClearRequest] = useState(0);
  const idleTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (idleTimer.current && clearTimeout(idleTimer.current)), []);

  const saveHeldRecording = useCallback(
    async (form: SessionForm): Promise<boolean> => {
      if (!heldRecording) {
        showMessage('No audio file to save. Record or upload an audio file first.', 'error');
        return false;
      }
      if (!form.personName?.trim()) {
        showMessage('Person name is required to save the recording.', 'error');
        return false;
      }
      setSaveState('saving');
      try {
        await saveRecordingToVault({
          sourcePath: heldRecording,
          patientFolder: form.folder || personFolderOf(form),
          episodeName: episodeNameOf(form),
          specialty: form.specialty,
          // The default vault goes as the empty text to this command.
          vaultPath: vaultPath ?? '',
          transcript: form.transcription?.trim() || null,
        });
      } catch (e) {
        // The take stays held, so the user can try again.
        showMessage(`Failed to save recording: ${errorText(e)}`, 'warning');
        setSaveState('idle');
        return false;
      }
      void Promise.resolve(refreshVault()).catch(() => {});
      setHeldRecording(null);
      setClearRequest((n) => n + 1);
      setSaveState('saved');
      if (idleTimer.current) clearTimeout(idleTimer.current);
      idleTimer.current = setTimeout(() => setSaveState('idle'), 1500);
      return true;
    },
    [heldRecording, vaultPath, refreshVault, showMessage],
  );

  return { heldRecording, setHeldRecording, saveState, clearRequest, saveHeldRecording };
}

export interface AudioDropDeps {
  vaultPath: string | null;
  transcriptionConfig: () => TranscriptionConfig;
  transcribeFile: (path: string, config: TranscriptionConfig) => Promise<TranscriptionOutcome>;
  setHeldRecording: (path: string) => void;
  appendTranscription: (text: string) => void;
  showMessage: (text: string, kind: MessageKind) => void;
}

/** The root's handlers of a dropped audio file and of a recording in the vault. */
export function useAudioDropHandlers({ vaultPath, transcriptionConfig, transcribeFile, setHeldRecording, appendTranscription, showMessage }: AudioDropDeps) {
  const onTranscribeDroppedFile = useCallback(
    async (path: string) => {
      setHeldRecording(path);
      const config = transcriptionConfig();
      if (!config.apiKey) return showMessage(noTranscriptionKeyText(config.provider), 'error');
      const outcome = await transcribeFile(path, config);
      if (outcome.text) appendTranscription(outcome.text);
      else if (outcome.error) showMessage(outcome.error, 'error');
    },
    [transcriptionConfig, transcribeFile, setHeldRecording, appendTranscription, showMessage],
  );

  const onTranscribeRecording = useCallback(
    async (personFolder: string, specialty: string, episode: string, fileName: string) => {
      try {
        const path = await joinPath([await vaultFolder(vaultPath), personFolder, specialty, episode, 'Recordings', fileName]);
        await onTranscribeDroppedFile(path);
      } catch (e) {
        showMessage(errorText(e), 'error');
      }
    },
    [vaultPath, onTranscribeDroppedFile, showMessage],
  );

  return { onTranscribeDroppedFile, onTranscribeRecording };
}
