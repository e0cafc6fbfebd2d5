// The root's files dropped on the window: the drop waiting for its dialog,
// whether files hover over the window, and the import the dialog starts.
import { useCallback, useEffect, useInsertionEffect, useRef, useState } from 'react';
import { listen } from '../bridge';
import type { ActiveProfile } from '../shared/modelProfile';
import type { ToastType } from '../shared/toasts';
import type { VaultPath } from './api';
import { importDroppedDocuments, type ImportChoice } from './documentImport';
import { outcomeNotice, type DroppedFile, type ImportTarget } from './droppedFiles';

/** A drop as the window reports it: the files' paths and where they landed, in device pixels. */
export interface WindowDrop {
  paths?: string[];
  position?: { x: number; y: number };
}

export interface PendingDrop {
  paths: string[];
  position: { x: number; y: number } | null;
}

export interface DocumentImportDeps {
  vaultPath: VaultPath;
  activeProfile: () => ActiveProfile | null;
  refresh: () => Promise<void>;
  showToast: (message: string, type?: ToastType) => unknown;
  /** Whether another view takes this drop (a tracking entry, the audio drop zone). */
  takenElsewhere: (drop: WindowDrop) => boolean;
}

export function useDocumentImport(deps: DocumentImportDeps) {
  const [pending, setPending] = useState<PendingDrop | null>(null);
  const [hovering, setHovering] = useState(false);
  const [busy, setBusy] = useState(false);
  const current = useRef(deps);
  useInsertionEffect(() => {
    current.current = deps;
  });

  useEffect(() => {
    const clear = () => setHovering(false);
    const stops = [
      listen('drag-enter', clear),
      listen('drag-over', () => setHovering(true)),
      listen('drag-leave', clear),
      listen<WindowDrop>('drag-drop', (drop) => {
        setHovering(false);
        const paths = drop?.paths ?? [];
        // A drop while the dialog is open leaves the files it shows in place.
        if (paths.length === 0 || current.current.takenElsewhere(drop)) return;
        setPending((open) => open ?? { paths, position: drop.position ?? null });
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  const cancel = useCallback(() => setPending(null), []);

  const save = useCallback(async (files: DroppedFile[], target: ImportTarget, choice: ImportChoice) => {
    const d = current.current;
    setBusy(true);
    try {
      const outcome = await importDroppedDocuments(files, target, choice, { vaultPath: d.vaultPath, activeProfile: d.activeProfile });
      const notice = outcomeNotice(outcome);
      d.showToast(notice.message, notice.type);
    } finally {
      setBusy(false);
      setPending(null);
      await d.refresh();
    }
  }, []);

  return { pending, hovering, busy, cancel, save };
}
