// The root's side of the patient memory: the proposal after a save, the
// re-run of unfinished proposals, the review and the consultation form's memory.
import { useCallback, useEffect, useInsertionEffect, useRef, useState } from 'react';
import { personFolderName } from '../prompts/folderNames';
import type { SettingsStore } from '../settings/useSettingsStore';
import { CLOUD } from '../settings/settingsState';
import { errorText } from '../shared/errorText';
import type { VaultPath } from '../specialties/api';
import { isChosenFolder } from '../shared/vaultPath';
import { deleteMemoryProposal, getMemoryProposal, getPatientMemory, sameProposal, savePatientMemory } from './api';
import type { MemoryReview } from './MemoryReviewDialog';
import {
  rerunUnfinishedProposals,
  retryMemoryProposal,
  startMemoryProposal,
  type MemoryContext,
  type MemoryLlm,
  type SavedReport,
} from './synthesis';

/** The active profile's values the memory calls send. */
export function memoryLlmOf(s: SettingsStore['settings']): MemoryLlm {
  const p = s.activeProfile;
  return {
    provider: p.provider,
    model: p.model,
    apiKey: s.activeApiKey,
    maxTokens: p.maxTokens,
    temperature: p.temperature,
    endpoint: s.llm.credentials[CLOUD]?.endpoint || null,
    profileName: p.name,
  };
}

export interface MemoryFeatureOptions {
  vaultPath: VaultPath;
  settings: SettingsStore['settings'];
}

export function useMemoryFeature({ vaultPath, settings }: MemoryFeatureOptions) {
  const enabled = settings.useCaseMemory;
  const live = useRef({ settings, vaultPath });
  useInsertionEffect(() => {
    live.current = { settings, vaultPath };
  });
  const context = useCallback(
    (): MemoryContext => ({ vaultPath: live.current.vaultPath, llm: () => memoryLlmOf(live.current.settings) }),
    [],
  );

  const onReportSaved = useCallback(
    (report: SavedReport, text: string) => {
      // The saved report carries its date and organisation.
      void startMemoryProposal(report, text, { ...context(), enabled: live.current.settings.useCaseMemory });
    },
    [context],
  );

  // Proposals a closed application left unfinished; a change of vault or switch stops the run between items.
  const runToken = useRef(0);
  useEffect(() => {
    const token = ++runToken.current;
    // Only a chosen vault's proposals are taken up again, not the default vault's.
    if (!enabled || !isChosenFolder(vaultPath)) return;
    void rerunUnfinishedProposals(context(), () => token === runToken.current);
  }, [enabled, vaultPath, context]);

  const [review, setReviewState] = useState<MemoryReview | null>(null);
  const [saving, setSaving] = useState(false);
  // A failed approval is told in the review itself, above its dimmed backdrop.
  const [error, setError] = useState<string | null>(null);
  const setReview = useCallback((r: MemoryReview | null) => {
    setError(null);
    setReviewState(r);
  }, []);
  // Loads the sidebar's list again where no event follows: a stale review removes nothing.
  const [listReload, setListReload] = useState(0);
  const reloadList = useCallback(() => setListReload((n) => n + 1), []);
  useEffect(() => setReview(null), [vaultPath, setReview]);

  const onSelectMemoryProposal = useCallback(
    async (patient: string) => {
      try {
        const proposal = await getMemoryProposal(patient, vaultPath);
        if (!proposal) return;
        const current = await getPatientMemory(patient, vaultPath);
        setReview({ patient, current, proposal });
      } catch {
        /* the review stays closed */
      }
    },
    [vaultPath, setReview],
  );

  /** Removes the reviewed proposal only while it is still the one stored; a newer one stays for its own review. */
  const removeReviewed = useCallback(
    async (r: MemoryReview) => {
      let stored;
      try {
        stored = await getMemoryProposal(r.patient, vaultPath);
      } catch {
        return reloadList();
      }
      if (!sameProposal(stored, r.proposal)) return reloadList();
      await deleteMemoryProposal(r.patient, vaultPath);
    },
    [vaultPath, reloadList],
  );

  const onApprove = useCallback(
    async (text: string) => {
      const r = review;
      if (!r) return;
      setSaving(true);
      setError(null);
      try {
        await savePatientMemory(r.patient, text, vaultPath);
        await removeReviewed(r);
        setReview(null);
      } catch (e) {
        console.error('Failed to save patient memory:', e);
        setError(`Failed to save memory: ${errorText(e)}`);
      } finally {
        setSaving(false);
      }
    },
    [review, vaultPath, removeReviewed, setReview],
  );

  const onSkip = useCallback(() => {
    const r = review;
    setReview(null);
    if (r) removeReviewed(r).catch(() => {});
  }, [review, removeReviewed, setReview]);

  const onRetry = useCallback(() => {
    const r = review;
    setReview(null);
    if (r) void retryMemoryProposal(r.patient, r.proposal, context());
  }, [review, context, setReview]);

  return {
    onReportSaved,
    onSelectMemoryProposal,
    listReload,
    dialog: { review, saving, error, onApprove, onSkip, onRetry },
  };
}

/**
 * The consultation form's `patient_memory`: the memory of "<name> (<date of birth>)"
 * while the switch is on, else cleared. An answer for an older form is dropped.
 */
export function useFormPatientMemory(opts: {
  enabled: boolean;
  name: string;
  dateOfBirth: string;
  /** The person's folder when the form knows it. */
  folder?: string;
  vaultPath: VaultPath;
  onMemory: (text: string) => void;
}) {
  const { enabled, vaultPath, onMemory } = opts;
  const known = opts.folder ?? '';
  const name = opts.name.trim();
  const dob = opts.dateOfBirth.trim();
  const set = useRef(onMemory);
  useInsertionEffect(() => {
    set.current = onMemory;
  });
  useEffect(() => {
    let current = true;
    if (!enabled || name === '' || dob === '') {
      set.current('');
      return;
    }
    getPatientMemory(known || personFolderName(name, dob), vaultPath).then(
      (text) => current && set.current(text ?? ''),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [enabled, name, dob, known, vaultPath]);
}
