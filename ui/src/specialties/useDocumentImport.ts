// The root's files dropped on the window: the drop waiting for its dialog,
// whether files hover over the window, and the import the dialog starts.
import { useCallback, useEffect, useInsertionEffect, useRef, useState } from 'react';
import { listen, type RefusedFile } from '../bridge';
import type { ActiveProfile } from '../shared/modelProfile';
import type { ToastType } from '../shared/toasts';
import type { VaultPath } from './api';
import { importDroppedDocuments, type ImportChoice } from './documentImport';
import { describeDroppedFile, outcomeNotice, refusedNotice, withRefused, type DroppedFile, type ImportTarget } from './droppedFiles';

/** A drop as the window reports it: the files' paths and where they landed, in device pixels. */
export interface WindowDrop {
  paths?: string[];
  position?: { x: number; y: number };
  /** Files of the drop that could not be taken (the served page's uploads). */
  refused?: RefusedFile[];
}

export interface PendingDrop {
  paths: string[];
  position: { x: number; y: number } | null;
  refused: RefusedFile[];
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
  const openDrop = useRef(false);
  const refusedNow = useRef<RefusedFile[]>([]);
  useInsertionEffect(() => {
    current.current = deps;
    refusedNow.current = pending?.refused ?? [];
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
        const refused = drop?.refused ?? [];
        const d = current.current;
        // Every file dropped is accounted for: one that could not be taken is named with its reason.
        if (paths.length === 0 && refused.length === 0) return;
        if (paths.length > 0 && d.takenElsewhere(drop)) {
          if (refused.length > 0) d.showToast(refusedNotice(refused), 'error');
          return;
        }
        if (paths.length === 0) {
          const notice = outcomeNotice(withRefused({ stored: 0, read: 0, total: 0, problems: [] }, refused));
          d.showToast(notice.message, notice.type);
          return;
        }
        // A drop while the dialog is open leaves the files it shows in place.
        if (openDrop.current) {
          const names = [...paths.map((p) => describeDroppedFile(p).name), ...refused.map((r) => r.name)].join(', ');
          d.showToast(`Finish or cancel the open import first: ${names} not taken.`, 'warning');
          return;
        }
        openDrop.current = true;
        setPending({ paths, position: drop.position ?? null, refused });
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  const cancel = useCallback(() => {
    openDrop.current = false;
    setPending(null);
  }, []);

  const save = useCallback(async (files: DroppedFile[], target: ImportTarget, choice: ImportChoice) => {
    const d = current.current;
    setBusy(true);
    try {
      const refused = refusedNow.current;
      const outcome = await importDroppedDocuments(files, target, choice, { vaultPath: d.vaultPath, activeProfile: d.activeProfile });
      const notice = outcomeNotice(withRefused(outcome, refused));
      d.showToast(notice.message, notice.type);
    } finally {
      setBusy(false);
      openDrop.current = false;
      setPending(null);
      await d.refresh();
    }
  }, []);

  return { pending, hovering, busy, cancel, save };
}
