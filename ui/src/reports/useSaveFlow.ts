// Saving the workspace's report as a new consultation report: the held
// recording, the report, its to-dos, the episode record and the organisation
// link, then the follow-ups of a stored report.
import { useInsertionEffect, useMemo, useRef } from 'react';
import { invoke } from '../bridge';
import { saveReport } from '../episodes/api';
import type { ProvenanceStamp } from '../lib/provenance';
import { isSet, shownAppointment, valueText, type FormData } from '../prompts/formData';
import { saveRecordingToVault } from '../recording/api';
import type { ConfirmRequest } from '../shared/confirm';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import type { ToastType } from '../shared/toasts';
import type { CurrentReport } from '../vault/types';
import { followUpSavedReport, type SavedReportFollowUp } from './followUp';
import { formEpisodeName, formReportTitle, recordingTargetName } from '../prompts/folderNames';
import { resolvePersonFolder, saveSessionEpisode } from './sessionTarget';
import type { ReportWorkspace } from './useReportWorkspace';

/** The stamp of the last generation; none when the text was not generated. */
export type GenerationStamp = ProvenanceStamp;

/** The recording the workspace holds for the session, not yet in the vault. */
export interface SaveFlowRecording {
  path: string | null;
  /** The take is in the vault: release it and reset the recorder. */
  onSaved: () => void;
  /** The take could not be stored: it stays held. */
  onFailed: () => void;
}

export interface SaveFlowDeps extends SavedReportFollowUp {
  /** The workspace's report: its text, error line and save state. */
  report: Pick<ReportWorkspace, 'text' | 'setError' | 'setSaveState' | 'markSaved'>;
  formData: FormData;
  /** Form fields the save changed: a private session's new folder names the person. */
  updateForm: (changes: FormData) => void;
  /** The workspace's domain. */
  specialty: string;
  generationStamp: GenerationStamp | null;
  recording: SaveFlowRecording;
  vaultPath: string | null;
  refresh: () => unknown;
  setCurrentReport: (report: CurrentReport | null) => void;
  confirm: (req: ConfirmRequest) => Promise<boolean>;
  /** Shows a short notice; the warning of a recording that stayed held. */
  notify: (message: string, type?: ToastType) => unknown;
}

export const PRIVATE_APPOINTMENT_REQUIRED = 'An appointment date and time are required to save a private session.';
export const NAME_AND_DATE_REQUIRED = 'Person Name and Date are required to save to Vault.';

export const firstSickDayRequest = (date: string): ConfirmRequest => ({
  title: 'First Sick Day Not Set',
  message: [
    `No first sick day date is set. The report date (${date}) will be used as the episode date.`,
    '',
    'This may create a separate episode instead of grouping with existing sessions.',
    '',
    'Do you want to continue?',
  ].join('\n'),
  confirmLabel: 'Continue',
  cancelLabel: 'Go Back',
});

const field = (form: FormData, key: string) => valueText(form[key]).trim();
const lastSegment = (path: string) => path.split(/[/\\]/).filter((p) => p !== '').pop() ?? path;

/** The flow over `D`, which gives the workspace's state at the moment of each call. */
export function saveFlow(D: () => SaveFlowDeps) {
  /** The save itself, past the checks; the first-sick-day confirmation's "Continue". */
  const proceedSaveToVault = async (): Promise<boolean> => {
    const deps = D();
    const { report } = deps;
    const content = report.text;
    const vaultPath = deps.vaultPath || null;
    let form = deps.formData;
    // A private session is filed under the appointment its header shows.
    if (isSet(form.is_private)) form = { ...form, appointment_datetime: shownAppointment(form) };
    const date = field(form, 'date');
    const specialty = deps.specialty;
    report.setSaveState('saving');
    try {
      const episode = formEpisodeName(form);
      const title = formReportTitle(form);
      const person = await resolvePersonFolder(form, vaultPath);
      if (person.formUpdate) {
        form = { ...form, ...person.formUpdate };
        deps.updateForm(person.formUpdate);
      }
      const patient = person.folder;

      let recordingFilename: string | null = null;
      if (deps.recording.path) {
        try {
          const stored = await saveRecordingToVault({
            sourcePath: deps.recording.path,
            patientFolder: patient,
            episodeName: episode,
            specialty,
            vaultPath: vaultPath ?? '',
            targetFilename: recordingTargetName(date),
            transcript: field(form, 'transcription') || null,
          });
          recordingFilename = lastSegment(stored);
          deps.recording.onSaved();
        } catch (e) {
          logger.error('Failed to save linked recording:', e);
          deps.notify(`Failed to save recording: ${errorText(e)}`, 'warning');
          deps.recording.onFailed();
        }
      }

      const stamp = deps.generationStamp;
      const filename = await saveReport({
        title,
        content,
        reportType: 'consultation',
        patientName: patient,
        episodeName: episode,
        specialty,
        vaultPath,
        reportDate: date,
        recordingFilename,
        appointmentDatetime: field(form, 'appointment_datetime') || null,
        caseDetails: field(form, 'case_details') || null,
        module: stamp?.module ?? null,
        promptHash: stamp?.promptHash ?? null,
        modelProfile: stamp?.modelProfile ?? null,
      });

      try {
        await invoke<unknown>('extract_todos_to_file', {
          patientName: patient,
          episodeName: episode,
          specialty,
          reportFilename: filename,
          content,
          vaultPath,
        });
      } catch (e) {
        logger.error('Failed to extract todos:', e);
      }

      await saveSessionEpisode({ patient, episode, specialty }, form, vaultPath);

      await deps.refresh();
      const saved: CurrentReport = { patient, specialty, episode, filename };
      deps.setCurrentReport(saved);
      followUpSavedReport(deps, vaultPath, saved, content, field(form, 'company_name'), date);
      report.markSaved(content);
      return true;
    } catch (e) {
      logger.error('Save failed:', e);
      report.setError(errorText(e));
      report.setSaveState('idle');
      return false;
    }
  };

  /** The main button without an open report, and "Save as New". */
  const startSaveToVault = async (): Promise<boolean> => {
    const { report, formData: form, confirm } = D();
    if (report.text === '') return false;
    if (isSet(form.is_private)) {
      if (shownAppointment(form).trim() === '') {
        report.setError(PRIVATE_APPOINTMENT_REQUIRED);
        return false;
      }
      return proceedSaveToVault();
    }
    const date = field(form, 'date');
    if (field(form, 'patient_name') === '' || date === '') {
      report.setError(NAME_AND_DATE_REQUIRED);
      return false;
    }
    if (!isSet(form.is_preventative) && field(form, 'first_sick_day_date') === '') {
      if (!(await confirm(firstSickDayRequest(date)))) return false;
    }
    return proceedSaveToVault();
  };

  return { startSaveToVault, proceedSaveToVault };
}

export type SaveFlow = ReturnType<typeof saveFlow>;

export function useSaveFlow(deps: SaveFlowDeps): SaveFlow {
  const latest = useRef(deps);
  useInsertionEffect(() => {
    latest.current = deps;
  });
  // The flow keeps the getter for its handlers and never calls it while drawing.
  // eslint-disable-next-line react-hooks/refs
  return useMemo(() => saveFlow(() => latest.current), []);
}
