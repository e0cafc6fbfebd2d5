// Test page for the specialty, file, consultation and case views: the views, their
// dialogs and their handlers as the root holds them, against the real back end.
// The sidebar and library dialog that carry their entry points in the app are
// stood in for by plain buttons; the person, specialty and episode come from the query.
import { StrictMode, useCallback, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../src/index.css';
import { ConfirmDialog, useConfirm } from '../../../src/shared/confirm';
import { ToastStack, useToasts } from '../../../src/shared/toasts';
import { ModalHost } from '../../../src/shell/ModalHost';
import { useModals } from '../../../src/shell/modals';
import { getCases, type CaseDefinition } from '../../../src/specialties/api';
import { CaseRows } from '../../../src/specialties/CaseRows';
import { FolderFilesView } from '../../../src/specialties/FolderFilesView';
import { saveLibrarySpecialties, useLibrarySpecialties } from '../../../src/specialties/librarySpecialties';
import type { Category } from '../../../src/specialties/specialtyList';
import { SpecialtySection } from '../../../src/specialties/SpecialtySection';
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
  const [specialties, setSpecialties] = useLibrarySpecialties();
  const [categories, setCategories] = useState<Category[]>([]);
  const [saveError, setSaveError] = useState<string | null>(null);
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
        <CaseRows
          patient={ref.patient}
          cases={cases}
          expanded={expanded}
          onToggle={toggle}
          onEdit={caseActions.openEditCase}
          onDelete={caseActions.deleteCaseOf}
        />
        <button onClick={() => folder.openSpecialtyFiles(ref.patient, ref.specialty)}>{ref.specialty}</button>
        <button onClick={() => openNewConsultation(ref)}>New Session</button>
        <button onClick={() => void caseActions.openLinkToCase(ref)}>Link to Case</button>
        <button onClick={() => setShowLibrary(true)}>Library</button>
      </nav>
      <main style={{ flex: 1, minWidth: 0, overflow: 'auto' }}>
        {showLibrary ? (
          <div>
            <SpecialtySection
              specialties={specialties}
              onChange={setSpecialties}
              categories={categories}
              onCategoriesChange={setCategories}
              confirm={confirm}
            />
            <button
              onClick={async () => {
                const r = await saveLibrarySpecialties(specialties, null);
                setSpecialties(r.list);
                setSaveError(r.error);
                setShowLibrary(false);
              }}
            >
              Save library
            </button>
            {saveError && <p role="alert">{saveError}</p>}
          </div>
        ) : (
          folder.folderView && (
            <FolderFilesView
              target={folder.folderView}
              vaultPath={null}
              refreshVault={refresh}
              onBack={folder.closeFolderView}
              onConsultationRenamed={folder.onConsultationRenamed}
            />
          )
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
