// Test page for the domain, file, session and case views: the views, their
// dialogs and their handlers as the root holds them, against the real back end.
// The sidebar and library dialog that carry their entry points in the app are
// stood in for by plain buttons; the person, domain and episode come from the query.
import { StrictMode, useCallback, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../src/index.css';
import { ConfirmDialog, useConfirm } from '../../src/shared/confirm';
import { ToastStack, useToasts } from '../../src/shared/toasts';
import { ModalHost } from '../../src/shell/ModalHost';
import { getCases, type CaseDefinition } from '../../src/specialties/api';
import { CaseRows } from '../../src/specialties/CaseRows';
import { DomainSection } from '../../src/specialties/DomainSection';
import type { Category } from '../../src/specialties/domainList';
import { FolderFilesView } from '../../src/specialties/FolderFilesView';
import { saveLibraryDomains, useLibraryDomains } from '../../src/specialties/libraryDomains';
import { specialtyModalProps, useSpecialtyViews, type VaultIndexLike } from '../../src/specialties/useSpecialtyViews';

const q = new URLSearchParams(location.search);
const ref = { patient: q.get('patient') ?? '', specialty: q.get('specialty') ?? '', episode: q.get('episode') ?? '' };
const existing = (q.get('has') ?? '').split(',').filter(Boolean);

function Harness() {
  const [domains, setDomains] = useLibraryDomains();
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
  const views = useSpecialtyViews({ vaultPath: null, vaultIndex, domains, refreshVault, showToast, confirm });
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
        <button onClick={() => views.openAddSpecialty(ref.patient)}>Add Domain</button>
        <button onClick={() => views.openNewCase(ref.patient)}>New Case</button>
        <CaseRows
          patient={ref.patient}
          cases={cases}
          expanded={expanded}
          onToggle={toggle}
          onEdit={views.openEditCase}
          onDelete={views.deleteCaseOf}
        />
        <button onClick={() => views.openSpecialtyFiles(ref.patient, ref.specialty)}>{ref.specialty}</button>
        <button onClick={() => views.openNewConsultation(ref)}>New Session</button>
        <button onClick={() => void views.openLinkToCase(ref)}>Link to Case</button>
        <button onClick={() => setShowLibrary(true)}>Library</button>
      </nav>
      <main style={{ flex: 1, minWidth: 0, overflow: 'auto' }}>
        {showLibrary ? (
          <div>
            <DomainSection
              domains={domains}
              onChange={setDomains}
              categories={categories}
              onCategoriesChange={setCategories}
              confirm={confirm}
            />
            <button
              onClick={async () => {
                const r = await saveLibraryDomains(domains, null);
                setDomains(r.list);
                setSaveError(r.error);
                setShowLibrary(false);
              }}
            >
              Save library
            </button>
            {saveError && <p role="alert">{saveError}</p>}
          </div>
        ) : (
          views.folderView && (
            <FolderFilesView
              target={views.folderView}
              vaultPath={null}
              refreshVault={views.refresh}
              onBack={views.closeFolderView}
              onSessionRenamed={views.onSessionRenamed}
            />
          )
        )}
      </main>
      <ToastStack toasts={toasts} onDismiss={dismissToast} />
      <ConfirmDialog {...dialogProps} />
      <ModalHost domains={domains} {...specialtyModalProps(views)} />
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Harness />
  </StrictMode>,
);
