// A summary of a transcript through the privacy guard; it lives only here and
// in its dialog.
import { useCallback, useState } from 'react';
import { guardedInvoke, pseudonymiseText, restoreSessionNames } from '../privacy/guard';
import { errorText } from '../shared/errorText';
import { generateReportArgs, NO_PROFILE_KEY_TEXT, type ActiveProfile } from './profile';
import { withoutThinking } from '../reports/thinking';

const PLACEHOLDER = /\{\{\s*transcription\s*\}\}/gi;

export function fillSummaryPrompt(template: string, transcription: string): string {
  if (new RegExp(PLACEHOLDER.source, 'i').test(template)) return template.replace(PLACEHOLDER, () => transcription);
  return `${template}\n\nTranscription:\n${transcription}`;
}


export interface SummaryNames {
  personName?: string | null;
  companyName?: string | null;
}

export function useTranscriptSummary(
  systemPrompt: string,
  userPromptTemplate: string,
  activeProfile: () => ActiveProfile | null,
) {
  const [summary, setSummary] = useState('');
  const [error, setError] = useState('');
  const [isSummarizing, setIsSummarizing] = useState(false);

  const summarize = useCallback(
    async (text: string, names: SummaryNames = {}) => {
      setError('');
      setSummary('');
      if (text.trim() === '') {
        setError('There is no transcription to summarise yet.');
        return;
      }
      const profile = activeProfile();
      if (!profile || !profile.apiKey) {
        setError(NO_PROFILE_KEY_TEXT);
        return;
      }
      const person = names.personName ?? '';
      const company = names.companyName ?? '';
      const userPrompt = fillSummaryPrompt(userPromptTemplate, pseudonymiseText(text, person, company));
      setIsSummarizing(true);
      try {
        const answer = await guardedInvoke<string>('generate_report', generateReportArgs(profile, systemPrompt, userPrompt), {
          mustNotContain: [person, company].filter((n) => n.trim() !== ''),
        });
        setSummary(restoreSessionNames(withoutThinking(String(answer ?? '')), person, company));
      } catch (e) {
        setError(errorText(e) || 'Failed to summarise the transcription.');
      } finally {
        setIsSummarizing(false);
      }
    },
    [systemPrompt, userPromptTemplate, activeProfile],
  );

  const clear = useCallback(() => {
    setSummary('');
    setError('');
  }, []);

  return { summarize, clear, summary, isSummarizing, error };
}
