// The back end's recording, transcription and document-text commands.
import { invoke } from '../bridge';
import { pickOneFile } from '../shared/fileDialog';
import type { Transcript } from './transcript';

export interface TranscribeArgs {
  provider: string;
  model: string;
  apiKey: string;
  filePath: string;
  maxFileSizeMb: number;
  endpoint: string | null;
}

export const transcribeAudio = (args: TranscribeArgs) => invoke<Transcript>('transcribe_audio', { ...args });
export const splitMeetingAudio = (mixedPath: string) =>
  invoke<{ localPath: string; remotePath: string }>('split_meeting_audio', { mixedPath });
export const deleteTempAudio = (path: string) => invoke<null>('delete_temp_audio', { path });
export const copyAudioTo = (sourcePath: string, destPath: string) => invoke<string>('copy_audio_to', { sourcePath, destPath });

export interface SystemAudioSupport {
  supported: boolean;
  reason: string | null;
}
export interface CaptureStart {
  startedAtEpochMs: number;
}
export interface CaptureResult {
  path: string;
  peak: number;
  startedAtEpochMs: number;
}
export const systemAudioSupport = () => invoke<SystemAudioSupport>('system_audio_support');
export const startSystemAudioCapture = () => invoke<CaptureStart>('start_system_audio_capture');
export const stopSystemAudioCapture = () => invoke<CaptureResult>('stop_system_audio_capture');
export const mixMeetingAudio = (micPath: string, systemPath: string, sysLeadMs: number) =>
  invoke<string>('mix_meeting_audio', { micPath, systemPath, sysLeadMs });

export interface SaveRecordingArgs {
  sourcePath: string;
  patientFolder: string;
  episodeName: string;
  specialty: string;
  vaultPath: string;
  /** The stored name; a time-stamped one when absent. */
  targetFilename?: string | null;
  transcript: string | null;
}
export const saveRecordingToVault = (args: SaveRecordingArgs) => invoke<string>('save_recording_to_vault', { ...args });

/** One file from the shell's open dialog (over the served page: uploaded from the browser), or null. */
export const pickFile = (title: string, filter: { name: string; extensions: readonly string[] }): Promise<string | null> =>
  pickOneFile({ title, filters: [filter] });

/** A destination from the shell's save dialog, or null. */
export const pickSaveDestination = (defaultPath: string, filter: { name: string; extensions: readonly string[] }) =>
  invoke<string | null>('plugin:dialog|save', {
    options: { defaultPath, filters: [{ name: filter.name, extensions: [...filter.extensions] }] },
  });
