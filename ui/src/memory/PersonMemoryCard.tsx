// The person overview's card of the approved memory, edited by hand here without any proposal.
import { useCallback, useEffect, useRef, useState } from 'react';
import { LoaderCircle } from 'lucide-react';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import { MarkdownEditor } from '../shared/MarkdownEditor';
import type { VaultPath } from '../specialties/api';
import { getPatientMemory, savePatientMemory } from './api';
import './memory.css';

export function usePatientMemory(folder: string | null, vaultPath: VaultPath) {
  const [memory, setMemory] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const seq = useRef(0);
  const load = useCallback(async () => {
    const mine = ++seq.current;
    if (!folder) return void setMemory(null);
    setLoading(true);
    try {
      const text = await getPatientMemory(folder, vaultPath);
      if (mine === seq.current) {
        setMemory(text);
        setError(null);
      }
    } catch (e) {
      logger.error('Failed to load patient memory:', e);
      if (mine === seq.current) setError(errorText(e));
    } finally {
      if (mine === seq.current) setLoading(false);
    }
  }, [folder, vaultPath]);
  useEffect(() => void load(), [load]);
  const save = useCallback(
    async (text: string) => {
      if (!folder) return;
      await savePatientMemory(folder, text, vaultPath);
      seq.current++;
      setMemory(text);
    },
    [folder, vaultPath],
  );
  return { memory, loading, error, load, save };
}

export function PersonMemoryCard({ patient, vaultPath }: { patient: string; vaultPath: VaultPath }) {
  const { memory, save } = usePatientMemory(patient, vaultPath);
  const [draft, setDraft] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  if (draft === null && !memory) return null;
  const commit = async () => {
    if (draft === null) return;
    setSaving(true);
    try {
      await save(draft);
      setDraft(null);
    } catch (e) {
      logger.error('Failed to save patient memory:', e);
    } finally {
      setSaving(false);
    }
  };
  return (
    <section className="po-card mem-card" aria-label="AI-maintained memory">
      <div className="mem-card-head">
        <h3>AI-maintained memory</h3>
        {draft === null ? (
          <button type="button" className="btn btn-secondary btn-small" title="Edit memory" onClick={() => setDraft(memory ?? '')}>
            Edit
          </button>
        ) : (
          <button type="button" className="btn btn-primary btn-small" disabled={saving} onClick={() => void commit()}>
            {saving && <LoaderCircle size={14} className="spin" aria-hidden />} Save
          </button>
        )}
      </div>
      {draft === null ? (
        <pre className="mem-pre">{memory}</pre>
      ) : (
        <MarkdownEditor value={draft} onChange={setDraft} height="240px" ariaLabel="AI-maintained memory" autoFocus />
      )}
    </section>
  );
}
