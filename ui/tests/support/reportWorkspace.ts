// The report workspace as a test that only needs its text and error line sets it up.
import { saveTodoFile } from '../../src/todos/api';
import { useErrorLine, useReportWorkspace } from '../../src/reports/useReportWorkspace';
import type { CurrentReport } from '../../src/vault/types';

export function useBareReportWorkspace(
  vaultPath: string | null,
  currentReport: CurrentReport | null,
  setCurrentReport: (r: CurrentReport | null | ((r: CurrentReport | null) => CurrentReport | null)) => void,
) {
  return useReportWorkspace({
    vaultPath,
    errorLine: useErrorLine(),
    currentReport,
    setCurrentReport,
    refresh: () => {},
    formDetails: () => ({ date: '', companyName: '' }),
    saveTodoFile: (patient, content) => saveTodoFile(patient, content, vaultPath),
    openOverview: () => {},
    onReportSaved: () => {},
    sickLeaveTracking: false,
    llm: null,
  });
}
