// The report text of the workspace with the update and release flows of a report opened from the vault.
import { useCallback, useEffect, useRef, useState } from 'react';
import { logger } from '../shared/logger';
import type { SaveState } from '../shell/FullscreenReportEditor';
import { plainErrorMessage } from '../episodes/rules';
import type { CurrentReport } from '../vault/types';
import * as api from './api';

export interface ReportWorkspaceDeps {
  vaultPath: string | null;
  currentReport: CurrentReport | null;
  setCurrentReport: (r: CurrentReport | null | ((r: CurrentReport | null) => CurrentReport | null)) => void;
  /** After the person's to-do file was written from the editor. */
  onTodosChanged?: (patient: string) => void;
}

export const SAVED_MS = 1500;

export function useReportWorkspace({ vaultPath, currentReport, setCurrentReport, onTodosChanged }: ReportWorkspaceDeps) {
  const [text, setText] = useState('');
  const [thinking, setThinking] = useState('');
  // The text as it is on disk, to tell unsaved edits.
  const [storedText, setStoredText] = useState('');
  const [error, setError] = useState<string | null>(null);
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
  }, []);
  const clearReport = useCallback(() => {
    setText('');
    setStoredText('');
    setThinking('');
  }, []);

  const updateReport = async (): Promise<boolean> => {
    const r = currentReport;
    if (text === '' || !r) return false;
    setSaveState('saving');
    const content = text;
    try {
      if (r.filename === 'todo.md') {
        await api.saveTodoFile(r.patient, content, vaultPath);
        onTodosChanged?.(r.patient);
      } else {
        await api.updateReportContent(r, content, vaultPath);
      }
    } catch (e) {
      logger.error('Update failed:', e);
      setError(`Failed to update: ${plainErrorMessage(e)}`);
      setSaveState('idle');
      return false;
    }
    setStoredText(content);
    setError(null);
    setSaveState('saved');
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setSaveState('idle'), SAVED_MS);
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

  return {
    text,
    setText,
    thinking,
    error,
    setError,
    saveState,
    dirty,
    showReport,
    clearReport,
    updateReport,
    releaseReport,
  };
}

export type ReportWorkspace = ReturnType<typeof useReportWorkspace>;
