// The state and handlers of the domain, session, file and case views that the
// root holds: what opens each dialog, what its confirmation does, and which
// folder the file view shows.
import { useCallback, useState } from 'react';
import { failureText as fail } from '../shared/errorText';
import type { ConfirmRequest } from '../shared/confirm';
import type { ToastType } from '../shared/toasts';
import { logger } from '../shared/logger';
import * as api from './api';
import { forVault, type Domain } from './domainList';
import { caseNotes, linkChoice } from './rules';
import { personName } from '../shell/names';

export type FolderTarget =
  | { type: 'specialty'; patient: string; specialty: string }
  | { type: 'episode_files'; patient: string; specialty: string; episode: string; consultation: string };

export interface EpisodeRef {
  patient: string;
  specialty: string;
  episode: string;
}

export interface PersonIndexEntry {
  cases?: api.CaseDefinition[];
  specialties?: Record<string, unknown>;
  [key: string]: unknown;
}
export type VaultIndexLike = Record<string, PersonIndexEntry>;

export interface AddSpecialtyTarget {
  patient: string;
  existing: string[];
}
export interface LinkToCaseTarget extends EpisodeRef {
  cases: api.CaseDefinition[];
}
export interface EditCaseTarget {
  patient: string;
  caseId: string;
}
export interface CaseQuestionScope {
  patient: string;
  caseId: string;
}

export interface SpecialtyViewDeps {
  vaultPath: string | null;
  vaultIndex: VaultIndexLike | null;
  domains: Domain[];
  /** Reloads the vault index; absent while no view shows one. */
  refreshVault?: () => unknown;
  showToast: (message: string, type?: ToastType) => unknown;
  confirm: (req: ConfirmRequest) => Promise<boolean>;
  onAskQuestion?: (scope: CaseQuestionScope, label: string) => void;
}

export function useSpecialtyViews(deps: SpecialtyViewDeps) {
  const { vaultPath, vaultIndex, domains, refreshVault, showToast, confirm, onAskQuestion } = deps;
  const [folderView, setFolderView] = useState<FolderTarget | null>(null);
  const [addSpecialtyModal, setAddSpecialtyModal] = useState<AddSpecialtyTarget | null>(null);
  const [newConsultationModal, setNewConsultationModal] = useState<EpisodeRef | null>(null);
  const [newCaseModal, setNewCaseModal] = useState<{ patient: string } | null>(null);
  const [linkToCaseModal, setLinkToCaseModal] = useState<LinkToCaseTarget | null>(null);
  const [editCaseModal, setEditCaseModal] = useState<EditCaseTarget | null>(null);

  const refresh = useCallback(async () => {
    try {
      await refreshVault?.();
    } catch (e) {
      logger.warn('[Vault] reload failed:', e);
    }
  }, [refreshVault]);

  // Entry points of the sidebar's rows and menus.
  const openSpecialtyFiles = useCallback((patient: string, specialty: string) => {
    setFolderView({ type: 'specialty', patient, specialty });
  }, []);
  const openSessionFiles = useCallback((ref: EpisodeRef, consultation: string) => {
    setFolderView({ type: 'episode_files', ...ref, consultation });
  }, []);
  const closeFolderView = useCallback(() => setFolderView(null), []);
  const onSessionRenamed = useCallback((consultation: string) => {
    setFolderView((t) => (t && t.type === 'episode_files' ? { ...t, consultation } : t));
  }, []);

  const openAddSpecialty = useCallback(
    (patient: string) => {
      const entry = vaultIndex?.[patient];
      setAddSpecialtyModal({ patient, existing: Object.keys(entry?.specialties ?? {}) });
    },
    [vaultIndex],
  );
  const openNewConsultation = useCallback((ref: EpisodeRef) => setNewConsultationModal(ref), []);
  const openNewCase = useCallback((patient: string) => setNewCaseModal({ patient }), []);
  const openEditCase = useCallback((patient: string, caseId: string) => setEditCaseModal({ patient, caseId }), []);

  const openLinkToCase = useCallback(
    async (ref: EpisodeRef) => {
      try {
        const cases = await api.getCases(ref.patient, vaultPath);
        setLinkToCaseModal({ ...ref, cases });
      } catch (e) {
        showToast(fail('load cases', e), 'error');
      }
    },
    [vaultPath, showToast],
  );

  // Confirmations.
  const onConfirmAddSpecialties = useCallback(
    async (patient: string, chosen: string[]) => {
      if (chosen.length === 0) return;
      try {
        await api.saveSpecialtiesList(forVault(domains), vaultPath);
        for (const name of chosen) await api.createSpecialtyFolder(patient, name, vaultPath);
      } catch (e) {
        showToast(fail('add the domain', e), 'error');
        return;
      }
      await refresh();
    },
    [domains, vaultPath, showToast, refresh],
  );

  const onConfirmNewConsultation = useCallback(
    async (ref: EpisodeRef, date: string) => {
      if (date.trim() === '') return;
      try {
        const folder = await api.createConsultation(ref.patient, ref.specialty, ref.episode, date.trim(), vaultPath);
        await refresh();
        setFolderView({ type: 'episode_files', ...ref, consultation: folder });
      } catch (e) {
        showToast(fail('create the session', e), 'error');
      }
    },
    [vaultPath, showToast, refresh],
  );

  const onConfirmCreateCase = useCallback(
    async (patient: string, name: string, chosenDomains: string[]) => {
      const label = name.trim();
      if (label === '') return;
      try {
        await api.saveSpecialtiesList(forVault(domains), vaultPath);
        await api.createCase(patient, label, caseNotes(chosenDomains), vaultPath);
      } catch (e) {
        showToast(fail('create the case', e), 'error');
        return;
      }
      for (const d of chosenDomains) {
        // A domain folder that exists already, or cannot be made, does not undo the case.
        await api.createSpecialtyFolder(patient, d, vaultPath).catch((e: unknown) => logger.warn('[Cases] domain folder:', e));
      }
      await refresh();
    },
    [domains, vaultPath, showToast, refresh],
  );

  const onConfirmLinkToCase = useCallback(
    async (target: LinkToCaseTarget, typedName: string, chosenId: string | undefined) => {
      const choice = linkChoice(typedName, chosenId);
      if (!choice) return;
      try {
        const caseId = 'create' in choice ? (await api.createCase(target.patient, choice.create, null, vaultPath)).id : choice.id;
        await api.linkEpisodeToCase(target.patient, target.specialty, target.episode, caseId, vaultPath);
      } catch (e) {
        showToast(fail('link the episode to that case', e), 'error');
        return;
      }
      await refresh();
    },
    [vaultPath, showToast, refresh],
  );

  const deleteCaseOf = useCallback(
    async (patient: string, caseId: string) => {
      const ok = await confirm({
        title: 'Delete case?',
        message: 'Episodes stay in the vault — they are only unlinked from this case.',
        confirmLabel: 'Delete case',
        variant: 'danger',
      });
      if (!ok) return;
      try {
        await api.deleteCase(patient, caseId, vaultPath);
      } catch (e) {
        showToast(fail('delete the case', e), 'error');
        return;
      }
      await refresh();
    },
    [confirm, vaultPath, showToast, refresh],
  );

  const askAboutCase = onAskQuestion
    ? (patient: string, caseId: string) => onAskQuestion({ patient, caseId }, `Case (${personName(patient)})`)
    : undefined;

  return {
    folderView,
    setFolderView,
    openSpecialtyFiles,
    openSessionFiles,
    closeFolderView,
    onSessionRenamed,
    refresh,
    addSpecialtyModal,
    setAddSpecialtyModal,
    openAddSpecialty,
    onConfirmAddSpecialties,
    newConsultationModal,
    setNewConsultationModal,
    openNewConsultation,
    onConfirmNewConsultation,
    newCaseModal,
    setNewCaseModal,
    openNewCase,
    onConfirmCreateCase,
    linkToCaseModal,
    setLinkToCaseModal,
    openLinkToCase,
    onConfirmLinkToCase,
    editCaseModal,
    setEditCaseModal,
    openEditCase,
    deleteCaseOf,
    askAboutCase,
  };
}

export type SpecialtyViews = ReturnType<typeof useSpecialtyViews>;

/** What ModalHost needs to draw the domain, case and session dialogs. */
export function specialtyModalProps(v: SpecialtyViews) {
  return {
    refreshVault: v.refresh,
    addSpecialtyModal: v.addSpecialtyModal,
    setAddSpecialtyModal: v.setAddSpecialtyModal,
    onConfirmAddSpecialties: v.onConfirmAddSpecialties,
    newCaseModal: v.newCaseModal,
    setNewCaseModal: v.setNewCaseModal,
    onConfirmCreateCase: v.onConfirmCreateCase,
    linkToCaseModal: v.linkToCaseModal,
    setLinkToCaseModal: v.setLinkToCaseModal,
    onConfirmLinkToCase: v.onConfirmLinkToCase,
    editCaseModal: v.editCaseModal,
    setEditCaseModal: v.setEditCaseModal,
    newConsultationModal: v.newConsultationModal,
    setNewConsultationModal: v.setNewConsultationModal,
    onConfirmNewConsultation: v.onConfirmNewConsultation,
  };
}
