// A chosen PDF read into Markdown by the active profile's model.
import { useCallback, useState } from 'react';
import { sendDocument } from '../privacy/guard';
import { pickFile } from './api';
import { errorText } from '../shared/errorText';
import { modelProfileLabel, NO_PROFILE_KEY_TEXT, orNull, type ActiveProfile } from '../shared/modelProfile';

export interface OcrResult {
  markdown: string;
  fileName: string;
  filePath: string;
  modelProfile: string;
}

export function fileNameOf(path: string): string {
  return path.split(/[/\\]/).pop() || 'document.pdf';
}

export function useDocumentOcr(activeProfile: () => ActiveProfile | null) {
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');

  const pickAndOcr = useCallback(async (sendAllowed: boolean): Promise<OcrResult | null> => {
    setError('');
    let filePath: string | null;
    try {
      filePath = await pickFile('Select a PDF to OCR', { name: 'PDF', extensions: ['pdf'] });
    } catch (e) {
      // A file the served page could not hand over names itself.
      setError(errorText(e));
      return null;
    }
    if (!filePath) return null;
    const profile = activeProfile();
    if (!profile || !profile.apiKey) {
      setError(NO_PROFILE_KEY_TEXT);
      return null;
    }
    setLoading(true);
    try {
      const markdown = await sendDocument<string>(
        { document: filePath, sendAllowed },
        { provider: profile.provider, model: profile.model, apiKey: profile.apiKey, endpoint: orNull(profile.endpoint), maxTokens: profile.maxTokens },
      );
      return { markdown, fileName: fileNameOf(filePath), filePath, modelProfile: modelProfileLabel(profile) };
    } catch (e) {
      setError(typeof e === 'string' ? e : 'Failed to OCR the document.');
      return null;
    } finally {
      setLoading(false);
    }
  }, [activeProfile]);

  return { pickAndOcr, loading, error, clearError: useCallback(() => setError(''), []) };
}
