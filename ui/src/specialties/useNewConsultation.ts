// "New Session" on an episode: creates the consultation folder and shows its files.
import { useCallback } from 'react';
import { failureText as fail } from '../shared/errorText';
import * as api from './api';
import type { EpisodeRef } from './targets';
import type { ViewDeps } from './viewDeps';

export function useNewConsultation(
  deps: ViewDeps & { openConsultationFiles: (ref: EpisodeRef, consultation: string) => void },
) {
  const { vaultPath, showToast, refresh, openModal, openConsultationFiles } = deps;

  const confirmNewConsultation = useCallback(
    async (ref: EpisodeRef, date: string) => {
      if (date.trim() === '') return;
      try {
        const folder = await api.createConsultation(ref.patient, ref.specialty, ref.episode, date.trim(), vaultPath);
        await refresh();
        openConsultationFiles(ref, folder);
      } catch (e) {
        showToast(fail('create the session', e), 'error');
      }
    },
    [vaultPath, showToast, refresh, openConsultationFiles],
  );

  const openNewConsultation = useCallback(
    (ref: EpisodeRef) => openModal({ kind: 'newConsultation', target: ref, onConfirm: confirmNewConsultation }),
    [openModal, confirmNewConsultation],
  );

  return { openNewConsultation };
}
