// A summary of a transcript through the privacy guard; it lives only here and
// in its dialog.
import { useCallback, useState } from 'react';
import { askModel, type GuardScope } from '../privacy/guard';
import { errorText } from '../shared/errorText';
import { generateReportArgs, NO_PROFILE_KEY_TEXT, type ActiveProfile } from '../shared/modelProfile';
import { withoutThinking } from '../shared/thinking';

const PLACEHOLDER = /\{\{\s*transcription\s*\}\}/gi;

export function fillSummaryPrompt(template: string, transcription: string): string {
  if (new RegExp(PLACEHOLDER.source, 'i').test(template)) return template.replace(PLACEHOLDER, () => transcription);
  return `${template}\n\nTranscription:\n${transcription}`;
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
    /** `scope`: whom the transcript is about (the consultation's person and organisation). */
    async (text: string, scope: GuardScope) => {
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
      const userPrompt = fillSummaryPrompt(userPromptTemplate, text);
      setIsSummarizing(true);
      try {
        const answer = await askModel(scope, generateReportArgs(profile, systemPrompt, userPrompt));
        setSummary(withoutThinking(answer));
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
