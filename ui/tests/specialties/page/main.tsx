// Test page for the specialty, file, consultation and case views: the views, their
// dialogs and their handlers as the root holds them, against the real back end.
// The sidebar that carries their entry points in the app is stood in for by
// plain buttons beside the real library dialog; the person, specialty and
// episode come from the query.
import { StrictMode, useCallback, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../src/index.css';
import { ConfirmDialog, useConfirm } from '../../../src/shared/confirm';
import { ToastStack, useToasts } from '../../../src/shared/toasts';
import { ModalHost } from '../../../src/shell/ModalHost';
import { useModals } from '../../../src/shell/modals';
import { getCases, type CaseDefinition } from '../../../src/specialties/api';
import { caseMenuItems, CaseNotes, CaseRowLine } from '../../../src/specialties/CaseRows';
import { caseRowKey } from '../../../src/specialties/rules';
import { DropdownMenu } from '../../../src/shared/menus';
import '../../../src/vault/vault.css';
import { FolderFilesView } from '../../../src/specialties/FolderFilesView';
import { LibraryDialog } from '../../../src/library/LibraryDialog';
import { useLibraryStore } from '../../../src/library/useLibraryStore';
import type { VaultIndexLike } from '../../../src/specialties/targets';
import { useAddSpecialty } from '../../../src/specialties/useAddSpecialty';
import { useCaseActions } from '../../../src/specialties/useCaseActions';
import { useFolderView } from '../../../src/specialties/useFolderView';
import { useNewConsultation } from '../../../src/specialties/useNewConsultation';
import { useVaultRefresh } from '../../../src/specialties/viewDeps';

const q = new URLSearchParams(location.search);
const ref = { patient: q.get('patient') ?? '', specialty: q.get('specialty') ?? '', episode: q.get('episode') ?? '' };
const existing = (q.get('has') ?? '').split(',').filter(Boolean);

function Harness() {
  const lib = useLibraryStore({ vaultPath: null });
  const specialties = lib.library.specialties;
  const [cases, setCases] = useState<CaseDefinition[]>([]);
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [showLibrary, setShowLibrary] = useState(false);
  const { toasts, showToast, dismissToast } = useToasts();
  const { confirm, dialogProps } = useConfirm();

  const refreshVault = useCallback(async () => {
    setCases(await getCases(ref.patient, null));
  }, []);
  useEffect(() => {
    void refreshVault().catch(() => setCases([]));
  }, [refreshVault]);

  const vaultIndex: VaultIndexLike = {
    [ref.patient]: { cases, specialties: Object.fromEntries(existing.map((s) => [s, { episodes: {}, type: 'episodes' }])) },
  };
  const { modals, openModal, closeModal } = useModals();
  const refresh = useVaultRefresh(refreshVault);
  const deps = { vaultPath: null, showToast, refresh, openModal };
  const folder = useFolderView();
  const { openAddSpecialty } = useAddSpecialty({ ...deps, vaultIndex, specialties });
  const { openNewConsultation } = useNewConsultation({ ...deps, openConsultationFiles: folder.openConsultationFiles });
  const caseActions = useCaseActions({ ...deps, specialties, confirm, onAskQuestion: () => {} });
  const toggle = (key: string) =>
    setExpanded((s) => {
      const n = new Set(s);
      if (n.has(key)) n.delete(key);
      else n.add(key);
      return n;
    });

  return (
    <div style={{ display: 'flex', gap: '2rem', padding: '1.5rem', height: '100vh', boxSizing: 'border-box' }}>
      <nav style={{ width: '16rem', display: 'flex', flexDirection: 'column', gap: '0.4rem' }}>
        <strong>{ref.patient}</strong>
        <button onClick={() => openAddSpecialty(ref.patient)}>Add Domain</button>
        <button onClick={() => caseActions.openNewCase(ref.patient)}>New Case</button>
        {/* The case rows as the sidebar draws them. */}
        <div role="tree" aria-label="Cases">
          {cases.map((c) => {
            const key = caseRowKey(ref.patient, c.id);
            const open = expanded.has(key);
            return (
              <div
                key={c.id}
                role="treeitem"
                aria-label={c.label}
                aria-expanded={open}
                aria-selected={false}
                tabIndex={0}
                className="vi-row vi-case"
                data-case-id={c.id}
                onClick={() => toggle(key)}
                onKeyDown={(e) => e.key === 'Enter' && toggle(key)}
              >
                <CaseRowLine item={c} open={open} />
                <span role="presentation" onClick={(e) => e.stopPropagation()}>
                  <DropdownMenu items={caseMenuItems(ref.patient, c.id, { onEdit: caseActions.openEditCase, onAskQuestion: caseActions.askAboutCase, onDelete: caseActions.deleteCaseOf })} />
                </span>
                <CaseNotes item={c} open={open} />
              </div>
            );
          })}
        </div>
        <button onClick={() => folder.openSpecialtyFiles(ref.patient, ref.specialty)}>{ref.specialty}</button>
        <button onClick={() => openNewConsultation(ref)}>New Session</button>
        <button onClick={() => void caseActions.openLinkToCase(ref)}>Link to Case</button>
        <button
          onClick={() => {
            lib.openLibrary();
            setShowLibrary(true);
          }}
        >
          Library
        </button>
      </nav>
      <main style={{ flex: 1, minWidth: 0, overflow: 'auto' }}>
        {showLibrary && (
          <LibraryDialog lib={lib} onClose={() => setShowLibrary(false)} profiles={[]} activeServerPromptId={null} onUseServerPrompt={() => {}} />
        )}
        {!showLibrary &&
          folder.folderView && (
            <FolderFilesView
              target={folder.folderView}
              vaultPath={null}
              refreshVault={refresh}
              onBack={folder.closeFolderView}
              onConsultationRenamed={folder.onConsultationRenamed}
            />
          )}
      </main>
      <ToastStack toasts={toasts} onDismiss={dismissToast} />
      <ConfirmDialog {...dialogProps} />
      <ModalHost
        modals={modals}
        onClose={closeModal}
        preview={null}
        fullscreenEditor={null}
        vaultPath={null}
        refreshVault={refresh}
        specialties={specialties}
        professionTypes={[]}
        onCompanyRenamed={() => {}}
        openModal={openModal}
        vaultIndex={{}}
        onNotify={showToast}
        confirmDiscard={async () => true}
        onPersonSaved={() => {}}
        activeProfile={() => null}
      />
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Harness />
  </StrictMode>,
);
