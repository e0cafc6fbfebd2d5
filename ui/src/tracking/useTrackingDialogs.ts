// What the application root keeps for the health and time dialogs: whether
// they are open, the episode last worked on, and files dropped onto one of its
// timeline entries.
import { useCallback, useEffect, useState } from 'react';
import { listen } from '../bridge';
import { entryIdAtDropPoint } from './dropPoint';
import type { PendingAttachment, TrackingTarget } from './types';

interface WindowDrop {
  paths?: string[];
  position?: { x: number; y: number };
}

/** `workingOn` is the episode of the view the user has open, or null. */
export function useTrackingDialogs(vaultPath: string | null | undefined, workingOn: TrackingTarget | null) {
  const [healthOpen, setHealthOpen] = useState(false);
  const [timeOpen, setTimeOpen] = useState(false);
  const [target, setTarget] = useState<TrackingTarget | null>(null);
  const [pendingAttachment, setPendingAttachment] = useState<PendingAttachment | null>(null);

  const { patient, specialty, episode } = workingOn ?? {};
  useEffect(() => {
    if (patient !== undefined && specialty !== undefined && episode !== undefined) setTarget({ patient, specialty, episode });
  }, [patient, specialty, episode]);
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
