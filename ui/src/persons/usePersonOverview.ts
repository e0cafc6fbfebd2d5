import { useCallback, useEffect, useState } from 'react';
import { listen } from '../bridge';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import { FALLBACK_PRIMARY } from '../specialties/specialtyList';
import type { VaultPath } from '../specialties/api';
import { getEpisodeReportsMetadata, getReportContent } from '../vault/api';
import { getEpisodeMetadata, getPatientMetadata } from './api';
import { buildOverviewData, extractOpenQuestions, latestConsultationReport, sortReportsNewestFirst, type OpenQuestion, type PersonOverviewData } from './overview';

export type OpenedFor = 'pre-consult' | 'post-save';

export interface OverviewTarget {
  patient: string;
  specialty?: string;
  episode: string;
  openedFor: OpenedFor;
}

export function usePersonOverview(target: OverviewTarget | null, vaultPath: VaultPath, primarySpecialty?: string) {
  const [data, setData] = useState<PersonOverviewData | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');
  const patient = target?.patient ?? '';
  const episode = target?.episode ?? '';
  const specialty = target?.specialty || primarySpecialty || FALLBACK_PRIMARY;

  const load = useCallback(async () => {
    if (!patient || !episode) return;
    setLoading(true);
    setError('');
    try {
      const ref = { patient, episode, specialty };
      const [record, episodeMeta, reports] = await Promise.all([
        getPatientMetadata(patient, vaultPath),
        getEpisodeMetadata(patient, episode, specialty, vaultPath),
        getEpisodeReportsMetadata(ref, vaultPath),
      ]);
      const sortedReports = sortReportsNewestFirst(reports ?? []);
      const latest = latestConsultationReport(sortedReports);
      let questions: OpenQuestion[] = [];
      if (latest) {
        try {
          questions = extractOpenQuestions(await getReportContent(ref, latest.filename, vaultPath));
        } catch (e) {
          logger.warn('Overview: failed to read latest report body:', e);
        }
      }
      setData(buildOverviewData({ folder: patient, specialty, episode, record, episodeMeta, sortedReports, latest, questions, now: new Date() }));
    } catch (e) {
      logger.error('Failed to build patient overview:', e);
      setError(errorText(e));
    } finally {
      setLoading(false);
    }
  }, [patient, episode, specialty, vaultPath]);

  useEffect(() => {
    setData(null);
    void load();
  }, [load]);

  useEffect(() => {
    if (!patient || !episode) return;
    return listen<{ patient?: string; episode?: string }>('report-generation-updated', (p) => {
      if (p?.patient === patient && p?.episode === episode) void load();
    });
  }, [patient, episode, load]);

  return { data, loading, error, reload: load };
}
