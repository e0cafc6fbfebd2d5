// What the application root keeps for the health and time dialogs: whether
// they are open, the episode last worked on, and files dropped onto one of its
// timeline entries.
import { useCallback, useEffect, useState } from 'react';
import { listen } from '../bridge';
import { entryIdAtDropPoint } from './dropPoint';
import type { PendingAttachment, TrackingTarget } from './types';

const fromKey = (key: string): TrackingTarget => {
  const [patient, specialty, episode] = JSON.parse(key) as string[];
  return { patient, specialty, episode };
};

interface WindowDrop {
  paths?: string[];
  position?: { x: number; y: number };
}

/** The episode of one view the user works in, as a key; none for nothing. */
const keyOf = (t: TrackingTarget | null) => (t ? JSON.stringify([t.patient, t.specialty, t.episode]) : null);

/**
 * `formEpisode` is the episode the consultation form was last filled from
 * (renamed along with it), `openSession` the episode of an open session view;
 * the health record follows whichever of the two changed last.
 */
export function useTrackingDialogs(vaultPath: string | null, formEpisode: TrackingTarget | null, openSession: TrackingTarget | null) {
  const [healthOpen, setHealthOpen] = useState(false);
  const [timeOpen, setTimeOpen] = useState(false);
  const [target, setTarget] = useState<TrackingTarget | null>(null);
  const [pendingAttachment, setPendingAttachment] = useState<PendingAttachment | null>(null);

  const formKey = keyOf(formEpisode);
  const sessionKey = keyOf(openSession);
  useEffect(() => {
    if (formKey) setTarget(fromKey(formKey));
  }, [formKey]);
  useEffect(() => {
    if (sessionKey) setTarget(fromKey(sessionKey));
  }, [sessionKey]);
  // An episode names a folder of the vault it was chosen in.
  useEffect(() => setTarget(null), [vaultPath]);

  useEffect(
    () =>
      listen<WindowDrop>('drag-drop', (drop) => {
        if (!healthOpen || !drop?.paths?.length) return;
        const entryId = entryIdAtDropPoint(drop.position);
        // A drop beside every entry is left to the document import.
        if (entryId) setPendingAttachment({ entryId, paths: drop.paths });
      }),
    [healthOpen],
  );

  return {
    health: {
      isOpen: healthOpen,
      target,
      pendingAttachment,
      onAttachmentHandled: useCallback(() => setPendingAttachment(null), []),
      onClose: useCallback(() => setHealthOpen(false), []),
    },
    time: { isOpen: timeOpen, onClose: useCallback(() => setTimeOpen(false), []) },
    openHealth: useCallback(() => setHealthOpen(true), []),
    openTime: useCallback(() => setTimeOpen(true), []),
  };
}
