// The report text of the workspace with the update and release flows of a report opened from the vault.
import { useCallback, useEffect, useRef, useState } from 'react';
import { logger } from '../shared/logger';
import type { SaveState } from '../shared/saveState';
import { plainErrorMessage } from '../episodes/rules';
import type { CurrentReport } from '../vault/types';
import * as api from './api';
import { followUpSavedReport, storedReportDetails, type FormDetails, type SavedReportFollowUp } from './followUp';

/** The workspace's error line: generation, saving and the item actions write it. */
export function useErrorLine() {
  const [error, setError] = useState<string | null>(null);
  return { error, setError };
}
export type ErrorLine = ReturnType<typeof useErrorLine>;

export interface ReportWorkspaceDeps extends SavedReportFollowUp {
  vaultPath: string | null;
  errorLine: ErrorLine;
  /** The vault index's refresh, after a force stop. */
  refresh: () => unknown;
  /** The consultation form's date and organisation, for the follow-ups of an update. */
  formDetails: () => FormDetails;
  currentReport: CurrentReport | null;
  setCurrentReport: (r: CurrentReport | null | ((r: CurrentReport | null) => CurrentReport | null)) => void;
  /**
   * The to-do views' write of the person's to-do file, open in the editor as a
   * current report without an episode.
   */
  saveTodoFile: (patient: string, content: string) => Promise<unknown>;
}

export const SAVED_MS = 1500;

/** A background job, as report generation's stop takes it. */
export interface GenerationJob {
  patient: string;
  specialty: string;
  episode: string;
  filename: string;
  vaultPath: string | null;
}

export function useReportWorkspace(deps: ReportWorkspaceDeps) {
  const { vaultPath, currentReport, setCurrentReport } = deps;
  const { error, setError } = deps.errorLine;
  const [text, setText] = useState('');
  const [thinking, setThinking] = useState('');
  // The text as it is on disk, to tell unsaved edits.
  const [storedText, setStoredText] = useState('');
  const [saveState, setSaveState] = useState<SaveState>('idle');
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const dirty = text !== storedText;
  // Closing the window over unsaved edits asks first.
  useEffect(() => {
    if (!dirty) return;
    const ask = (e: BeforeUnloadEvent) => e.preventDefault();
    window.addEventListener('beforeunload', ask);
    return () => window.removeEventListener('beforeunload', ask);
  }, [dirty]);

  const showReport = useCallback((body: string, think: string) => {
    setText(body);
    setStoredText(body);
    setThinking(think);
    setError(null);
  }, [setError]);
  const clearReport = useCallback(() => {
    setText('');
    setStoredText('');
    setThinking('');
  }, []);

  /** A save that ended well: the text is what is stored, and "saved" shows for a moment. */
  const markSaved = useCallback((content: string) => {
    setStoredText(content);
    setError(null);
    setSaveState('saved');
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setSaveState('idle'), SAVED_MS);
  }, [setError]);

  const updateReport = async (): Promise<boolean> => {
    const r = currentReport;
    if (text === '' || !r) return false;
    setSaveState('saving');
    const content = text;
    try {
      if (r.episode === '') {
        await deps.saveTodoFile(r.patient, content);
      } else {
        await api.updateReportContent(r, content, vaultPath);
      }
    } catch (e) {
      logger.error('Update failed:', e);
      setError(`Failed to update: ${plainErrorMessage(e)}`);
      setSaveState('idle');
      return false;
    }
    markSaved(content);
    if (r.episode !== '') {
      const { reportDate, companyName } = await storedReportDetails(r, vaultPath, deps.formDetails());
      followUpSavedReport(deps, vaultPath, r, content, companyName, reportDate);
    }
    return true;
  };

  const releaseReport = async (): Promise<boolean> => {
    const r = currentReport;
    if (!r || !(await updateReport())) return false;
    try {
      await api.releaseReport(r, vaultPath);
    } catch (e) {
      setError(`Failed to release report: ${plainErrorMessage(e)}`);
      return false;
    }
    setCurrentReport((cur) => {
      if (!cur || cur.patient !== r.patient || cur.episode !== r.episode || cur.filename !== r.filename) return cur;
      const { status: _released, ...rest } = cur;
      return rest;
    });
    return true;
  };

  /**
   * The "Force Stop" of a generating report: `cancel` is report generation's
   * stop of the job, true when it stopped; the report then shows "failed".
   */
  const forceStopGeneration = async (cancel: (job: GenerationJob) => Promise<boolean>): Promise<boolean> => {
    const r = currentReport;
    if (!r) return false;
    const job = { patient: r.patient, specialty: r.specialty, episode: r.episode, filename: r.filename, vaultPath };
    if (!(await cancel(job))) return false;
    setCurrentReport((cur) =>
      cur && cur.patient === r.patient && cur.episode === r.episode && cur.filename === r.filename ? { ...cur, status: 'failed' } : cur,
    );
    await deps.refresh();
    return true;
  };

  return {
    text,
    setText,
    thinking,
    error,
    setError,
    saveState,
    setSaveState,
    markSaved,
    dirty,
    showReport,
    clearReport,
    updateReport,
    releaseReport,
    forceStopGeneration,
  };
}

export type ReportWorkspace = ReturnType<typeof useReportWorkspace>;
