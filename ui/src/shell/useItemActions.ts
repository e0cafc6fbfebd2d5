// What the sidebar's item actions do: confirm, call the command, tell the user, bring the open report
// and the index up to date.
import { useInsertionEffect, useMemo, useRef } from 'react';
import * as api from '../episodes/api';
import { plainErrorMessage, reportFormDate } from '../episodes/rules';
import type { MoveDestination, MoveTarget } from '../episodes/types';
import { splitReportThinking } from '../shared/thinking';
import type { ReportWorkspace } from '../reports/useReportWorkspace';
import type { ConfirmRequest } from '../shared/confirm';
import { errorText, failureText } from '../shared/errorText';
import { logger } from '../shared/logger';
import type { ToastType } from '../shared/toasts';
import type { EpisodeRef } from '../specialties/targets';
import { getVaultIndex } from '../vault/api';
import type { CurrentReport } from '../vault/types';
import type { VaultIndexStore } from '../vault/useVaultIndexStore';
import type { ModalKind, OpenModal } from './modals';

export interface ItemActionDeps {
  vaultPath: string | null;
  vault: Pick<VaultIndexStore, 'currentReport' | 'setCurrentReport' | 'loadReport' | 'loadLastNote' | 'deleteReport' | 'renameReport'>;
  report: Pick<ReportWorkspace, 'dirty' | 'showReport' | 'clearReport' | 'setError'>;
  refresh: () => Promise<void>;
  showToast: (message: string, type?: ToastType) => unknown;
  confirm: (req: ConfirmRequest) => Promise<boolean>;
  openModal: OpenModal;
  closeModal: (kind: ModalKind) => void;
  /** Shows the report panel in the main area. */
  onReportOpened: () => void;
  /** The consultation form's date, set from an opened report's file name. */
  setFormDate: (date: string) => void;
  /** The consultation form's episode, followed when its folder is renamed. */
  onEpisodeRenamed: (patient: string, specialty: string, oldName: string, newName: string) => void;
}

export interface SelectedEpisode {
  patient: string;
  episode: string;
  domain?: string;
}

const sameEpisode = (r: CurrentReport | null, patient: string, episode: string) => r !== null && r.patient === patient && r.episode === episode;

/** Appends a previous session's text to the person details, a blank line apart from what is there. */
export function appendSessionText(details: string, note: string): string {
  const text = note.trim();
  return details.trim() === '' ? text : `${details}\n\n${text}`;
}

export const DISCARD_REQUEST: ConfirmRequest = {
  title: 'Discard unsaved changes?',
  message: 'The open report has edits that are not saved yet. They are lost if you go on.',
  confirmLabel: 'Discard changes',
  variant: 'danger',
  focusCancel: true,
};

/** The handlers over `D`, which gives the root's state at the moment of each call. */
export function itemActions(D: () => ItemActionDeps) {
  const fail = (action: string, e: unknown) => D().showToast(failureText(action, e), 'error');

  const openReport = async (ref: EpisodeRef, filename: string) => {
    if (D().report.dirty && !(await D().confirm(DISCARD_REQUEST))) return;
    const date = reportFormDate(filename);
    if (date) D().setFormDate(date);
    try {
      const text = await D().vault.loadReport(ref.patient, ref.episode, filename, ref.specialty);
      const { thinking, body } = splitReportThinking(text);
      D().report.showReport(body, thinking);
      D().onReportOpened();
    } catch (e) {
      logger.error('Failed to load report:', e);
      D().report.setError(`Failed to load report: ${errorText(e)}`);
      D().onReportOpened();
    }
  };

  const renameReport = (ref: EpisodeRef, filename: string) =>
    D().openModal({
      kind: 'renameReport',
      target: { filename },
      onConfirm: async (typed) => {
        const name = typed.trim();
        if (name === '' || name === filename) return;
        // On failure the store has said why; the tree shows what is on disk either way.
        if (!(await D().vault.renameReport(ref.patient, ref.episode, filename, name, ref.specialty))) await D().refresh();
      },
    });

  const deleteReport = async (ref: EpisodeRef, filename: string): Promise<boolean> => {
    const ok = await D().confirm({
      title: 'Delete report?',
      message: `Delete "${filename}"? This action cannot be undone.`,
      confirmLabel: 'Delete',
      cancelLabel: 'Cancel',
      variant: 'danger',
    });
    if (!ok) return false;
    const wasOpen = sameEpisode(D().vault.currentReport, ref.patient, ref.episode) && D().vault.currentReport!.filename === filename;
    const done = await D().vault.deleteReport(ref.patient, ref.episode, filename, ref.specialty);
    if (done && wasOpen) D().report.clearReport();
    return done;
  };

  const deletePerson = async (patient: string) => {
    const ok = await D().confirm({
      title: 'Delete person?',
      message: `This deletes ${patient} and everything filed under them — every episode, report and todo. It cannot be undone.`,
      confirmLabel: 'Delete everything',
      variant: 'danger',
    });
    if (!ok) return;
    try {
      await api.deletePatient(patient, D().vaultPath);
    } catch (e) {
      fail('delete the person', e);
      return;
    }
    if (D().vault.currentReport?.patient === patient) {
      D().report.clearReport();
      D().vault.setCurrentReport(null);
    }
    await D().refresh();
  };

  const deleteEpisode = async (ref: { patient: string; episode: string; specialty?: string | null }) => {
    const ok = await D().confirm({
      title: 'Delete episode?',
      message: `This deletes ${ref.episode} and every report inside it. It cannot be undone.`,
      confirmLabel: 'Delete episode',
      variant: 'danger',
    });
    if (!ok) return;
    try {
      await api.deleteEpisode(ref.patient, ref.episode, ref.specialty ?? null, D().vaultPath);
    } catch (e) {
      fail('delete the episode', e);
      return;
    }
    if (sameEpisode(D().vault.currentReport, ref.patient, ref.episode)) {
      D().report.clearReport();
      D().vault.setCurrentReport(null);
    }
    await D().refresh();
  };

  /** The open report follows its episode's new folder name. */
  const followEpisode = (patient: string, episode: string, renamed: string) =>
    D().vault.setCurrentReport((r) => (sameEpisode(r, patient, episode) ? { ...r!, episode: renamed } : r));

  const closeEpisode = (ref: EpisodeRef) =>
    D().openModal({
      kind: 'closeEpisode',
      target: ref,
      onConfirm: async (date) => {
        try {
          followEpisode(ref.patient, ref.episode, await api.closeEpisode(ref, date.trim(), D().vaultPath));
        } catch (e) {
          fail('close the episode', e);
        }
        await D().refresh();
      },
    });

  const reopenEpisode = async (ref: EpisodeRef) => {
    const ok = await D().confirm({
      title: 'Reopen episode?',
      message: 'The episode moves back to active, so new sessions can be added to it.',
      confirmLabel: 'Reopen',
    });
    if (!ok) return;
    try {
      followEpisode(ref.patient, ref.episode, await api.reopenEpisode(ref, D().vaultPath));
    } catch (e) {
      fail('reopen the episode', e);
    }
    await D().refresh();
  };

  const performMove = async (target: MoveTarget, dest: MoveDestination) => {
    try {
      if (target.kind === 'episode') {
        await api.moveEpisode(target.patient, target.fromSpecialty, dest.toSpecialty, target.episode, D().vaultPath);
        D().vault.setCurrentReport((r) =>
          sameEpisode(r, target.patient, target.episode) && r!.specialty === target.fromSpecialty ? { ...r!, specialty: dest.toSpecialty } : r,
        );
      } else {
        const toEpisode = dest.toEpisode ?? '';
        await api.moveReport(
          { patient: target.patient, fromSpecialty: target.fromSpecialty, fromEpisode: target.fromEpisode, toSpecialty: dest.toSpecialty, toEpisode, filename: target.filename },
          D().vaultPath,
        );
        D().vault.setCurrentReport((r) =>
          sameEpisode(r, target.patient, target.fromEpisode) && r!.specialty === target.fromSpecialty && r!.filename === target.filename
            ? { ...r!, specialty: dest.toSpecialty, episode: toEpisode }
            : r,
        );
      }
    } catch (e) {
      logger.error('Move failed:', e);
      D().showToast(`Couldn't move that item — ${plainErrorMessage(e)}`, 'error');
      // The dialog stays open; the tree shows what a part-done move left.
      await D().refresh();
      return;
    }
    D().closeModal('moveItem');
    await D().refresh();
  };

  const openMove = (target: MoveTarget) => D().openModal({ kind: 'moveItem', target, onConfirm: (dest) => void performMove(target, dest) });
  const moveEpisode = (ref: EpisodeRef) => openMove({ kind: 'episode', patient: ref.patient, fromSpecialty: ref.specialty, episode: ref.episode });
  const moveReport = (ref: EpisodeRef, filename: string) =>
    openMove({ kind: 'report', patient: ref.patient, fromSpecialty: ref.specialty, fromEpisode: ref.episode, filename });

  const episodeRenamed = (patient: string, specialty: string, oldName: string, newName: string) => {
    D().vault.setCurrentReport((r) => (sameEpisode(r, patient, oldName) && r!.specialty === specialty ? { ...r!, episode: newName } : r));
    D().onEpisodeRenamed(patient, specialty, oldName, newName);
  };
  const editEpisode = (ref: EpisodeRef) => D().openModal({ kind: 'editEpisode', target: ref, onEpisodeRenamed: episodeRenamed });

  const newEpisode = (patient: string, specialty: string) =>
    D().openModal({
      kind: 'newEpisode',
      target: { patient, specialty },
      onConfirm: async (date) => {
        const episode = `Episode_${date.trim()}`;
        try {
          // Saving a record on an existing folder would overwrite its details.
          const fresh = await getVaultIndex(D().vaultPath);
          if (fresh[patient]?.specialties?.[specialty]?.episodes?.[episode] !== undefined)
            throw new Error(`An episode folder named '${episode}' already exists`);
          await api.saveEpisodeMetadata(
            { patient, specialty, episode },
            { firstSickDayDate: date.trim(), isPreventative: false, patientInfo: '', personId: null, companyName: null },
            D().vaultPath,
          );
        } catch (e) {
          fail('create the episode', e);
          return;
        }
        await D().refresh();
      },
    });

  const openCorrespondence = (ref: EpisodeRef) => D().openModal({ kind: 'correspondence', target: ref });
  const openMedicalHistory = (ref: EpisodeRef) => D().openModal({ kind: 'history', target: ref });
  const openLinkedEpisodes = (ref: EpisodeRef) => D().openModal({ kind: 'episodeReferences', target: ref });

  /** The workspace's "load previous session": the person details with the episode's last session appended. */
  const loadPreviousSession = async (selected: SelectedEpisode | null, details: string): Promise<string | null> => {
    if (!selected) {
      D().report.setError('Select an episode first to load its previous session.');
      return null;
    }
    const note = await D().vault.loadLastNote(selected.patient, selected.episode, selected.domain);
    if (!note) {
      D().report.setError('No previous session found in this episode.');
      return null;
    }
    return appendSessionText(details, note);
  };

  return {
    openReport,
    renameReport,
    deleteReport,
    deletePerson,
    deleteEpisode,
    closeEpisode,
    reopenEpisode,
    moveEpisode,
    moveReport,
    editEpisode,
    newEpisode,
    openCorrespondence,
    openMedicalHistory,
    openLinkedEpisodes,
    loadPreviousSession,
  };
}

export type ItemActions = ReturnType<typeof itemActions>;

/** The handlers, stable across renders; each reads the root's state as it is when it runs. */
export function useItemActions(deps: ItemActionDeps): ItemActions {
  const live = useRef(deps);
  useInsertionEffect(() => {
    live.current = deps;
  });
  // The handlers keep the getter and never call it while drawing.
  // eslint-disable-next-line react-hooks/refs
  return useMemo(() => itemActions(() => live.current), []);
}
