// The case dialogs and the case rows' actions: new, link an episode, edit, delete, ask.
import { useCallback } from 'react';
import type { ConfirmRequest } from '../shared/confirm';
import { failureText as fail } from '../shared/errorText';
import { logger } from '../shared/logger';
import { personName } from '../shared/names';
import * as api from './api';
import { caseNotes, linkChoice } from './rules';
import { forVault, type SpecialtyDefinition } from './specialtyList';
import type { CaseQuestionScope, EpisodeRef, LinkToCaseTarget } from './targets';
import type { ViewDeps } from './viewDeps';

export interface CaseActionDeps extends ViewDeps {
  specialties: SpecialtyDefinition[];
  confirm: (req: ConfirmRequest) => Promise<boolean>;
  onAskQuestion: (scope: CaseQuestionScope, label: string) => void;
}

export function useCaseActions(deps: CaseActionDeps) {
  const { vaultPath, specialties, showToast, confirm, refresh, openModal, onAskQuestion } = deps;

  const confirmCreateCase = useCallback(
    async (patient: string, name: string, chosenSpecialties: string[]) => {
      const label = name.trim();
      if (label === '') return;
      try {
        await api.saveSpecialtiesList(forVault(specialties), vaultPath);
        await api.createCase(patient, label, caseNotes(chosenSpecialties), vaultPath);
      } catch (e) {
        showToast(fail('create the case', e), 'error');
        return;
      }
      for (const s of chosenSpecialties) {
        // A specialty folder that exists already, or cannot be made, does not undo the case.
        await api.createSpecialtyFolder(patient, s, vaultPath).catch((e: unknown) => logger.warn('[Cases] specialty folder:', e));
      }
      await refresh();
    },
    [specialties, vaultPath, showToast, refresh],
  );

  const confirmLinkToCase = useCallback(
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

  const openNewCase = useCallback(
    (patient: string) => openModal({ kind: 'newCase', target: { patient }, onConfirm: confirmCreateCase }),
    [openModal, confirmCreateCase],
  );

  const openLinkToCase = useCallback(
    async (ref: EpisodeRef) => {
      try {
        const cases = await api.getCases(ref.patient, vaultPath);
        openModal({ kind: 'linkToCase', target: { ...ref, cases }, onConfirm: confirmLinkToCase });
      } catch (e) {
        showToast(fail('load cases', e), 'error');
      }
    },
    [vaultPath, showToast, openModal, confirmLinkToCase],
  );

  const openEditCase = useCallback(
    (patient: string, caseId: string) => openModal({ kind: 'editCase', target: { patient, caseId } }),
    [openModal],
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

  const askAboutCase = (patient: string, caseId: string) => onAskQuestion({ patient, caseId }, `Case (${personName(patient)})`);

  return { openNewCase, openLinkToCase, openEditCase, deleteCaseOf, askAboutCase };
}
