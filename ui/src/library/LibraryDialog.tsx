// The library dialog: every tab edits the library store's working copy;
// "Save" commits it, "Cancel" and the close button drop it.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { invoke } from '../bridge';
import type { ModelProfile } from '../defaults/productConfig';
import type { ServerPromptSelection } from '../prompts/serverPrompt';
import { ConfirmDialog, useConfirm } from '../shared/confirm';
import { Dialog } from '../shared/Dialog';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import { Banner, ExportImport } from '../settings/exportControls';
import { chooseSavePath, exportFileName, readChosenJson, writeExportFile } from '../settings/exportFiles';
import { setCompletionNames } from './placeholderNames';
import { SnippetsTab, TemplatesTab, type Expand } from './ItemTabs';
import { LibraryEditor } from './LibraryEditor';
import { libraryImportProblem } from './libraryOps';
import { libraryDocument } from './libraryState';
import { domainListErrors } from '../specialties/domainName';
import { CategoriesTab, DomainsTab, InputTemplatesTab, ProfessionTypesTab } from './ListTabs';
import { PipelinesTab } from './PipelinesTab';
import { PromptTab, ServerPromptsTab, useHostedPrompts } from './PromptTabs';
import type { LibraryStore } from './useLibraryStore';
import '../settings/settings.css';
import './library.css';

export const TABS = [
  'Snippets', 'Templates', 'Pipelines', 'Input Templates', 'Categories', 'Profession types', 'Domains',
  'System Prompt', 'Dossier Q&A', 'Summary System', 'Summary Prompt', 'Server Prompts',
] as const;
type Tab = (typeof TABS)[number];

let lastTab: Tab = 'Snippets';

export interface LibraryDialogProps {
  lib: LibraryStore;
  onClose: () => void;
  profiles: readonly ModelProfile[];
  activeServerPromptId: string | null;
  onUseServerPrompt: (selection: ServerPromptSelection) => void;
}

const systemConfirm = (message: string) =>
  invoke<boolean>('plugin:dialog|confirm', { message, title: 'Import Library', kind: 'warning' }).catch(() => window.confirm(message));

export function LibraryDialog({ lib, onClose, profiles, activeServerPromptId, onUseServerPrompt }: LibraryDialogProps) {
  const [tab, setTab] = useState<Tab>(lastTab);
  const [expanded, setExpanded] = useState<{ title: string; value: string; onChange: (v: string) => void } | null>(null);
  const [blocked, setBlocked] = useState(false);
  const { confirm, dialogProps } = useConfirm();
  const hosted = useHostedPrompts(tab === 'Server Prompts');
  const mounted = useRef(true);
  const tabRefs = useRef<Array<HTMLButtonElement | null>>([]);
  useEffect(() => {
    // Keyboard users start on the tab row, where the arrow keys move between tabs.
    tabRefs.current[TABS.indexOf(lastTab)]?.focus();
  }, []);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const w = lib.tempLibrary;
  useEffect(() => setCompletionNames(w.snippets.map((s) => s.name), w.templates.map((t) => t.name)), [w.snippets, w.templates]);

  useEffect(() => {
    lastTab = tab;
  }, [tab]);
  const choose = (t: Tab) => setTab(t);
  const onTabKey = (e: KeyboardEvent, i: number) => {
    const next = e.key === 'ArrowRight' ? i + 1 : e.key === 'ArrowLeft' ? i - 1 : e.key === 'Home' ? 0 : e.key === 'End' ? TABS.length - 1 : null;
    if (next === null) return;
    e.preventDefault();
    const j = (next + TABS.length) % TABS.length;
    choose(TABS[j]);
    tabRefs.current[j]?.focus();
  };
  const expand: Expand = (title, value, onChange) => setExpanded({ title, value, onChange });

  useEffect(() => {
    if (expanded || dialogProps.isOpen) return;
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape' && !e.defaultPrevented) onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [expanded, dialogProps.isOpen, onClose]);

  const exportLibrary = async () => {
    try {
      const path = await chooseSavePath(exportFileName('library'));
      if (!path) return;
      await writeExportFile(path, JSON.stringify(libraryDocument(w), null, 2));
    } catch (e) {
      logger.error('Library export failed:', e);
    }
  };
  const importLibrary = async () => {
    try {
      const chosen = await readChosenJson();
      if (!chosen || !mounted.current) return;
      const problem = libraryImportProblem(chosen.doc);
      if (problem) throw new Error(problem);
      if (!(await systemConfirm('Are you sure? This will overwrite your current library content (templates, snippets, and prompts).'))) return;
      lib.applyImport(chosen.doc as Record<string, unknown>);
      lib.setLastImportResult({ type: 'success', message: "Library loaded! Click 'Save' to apply the changes." });
    } catch (e) {
      lib.setLastImportResult({ type: 'error', message: `Import error: ${errorText(e)}` });
    }
  };
  const domainsFail = domainListErrors(w.specialties.map((d) => d.name)).some((e) => e !== null);
  const save = () => {
    // The refused name is shown beside its row in Domains.
    if (domainsFail) {
      choose('Domains');
      return;
    }
    if (!lib.saveLibrary()) {
      setBlocked(true);
      return;
    }
    lib.setLastImportResult(null);
    onClose();
  };
  const cancel = () => {
    lib.setLastImportResult(null);
    onClose();
  };

  const result = lib.lastImportResult;
  return (
    <Dialog title="Library" label="Library" onClose={cancel} className="lb-dialog">
      <div className="lb-tabs" role="tablist" aria-label="Library sections">
        {TABS.map((t, i) => (
          <button
            key={t}
            ref={(el) => {
              tabRefs.current[i] = el;
            }}
            type="button"
            role="tab"
            id={`lb-tab-${i}`}
            aria-selected={t === tab}
            aria-controls="lb-panel"
            tabIndex={t === tab ? 0 : -1}
            className={t === tab ? 'lb-tab-button is-on' : 'lb-tab-button'}
            onClick={() => choose(t)}
            onKeyDown={(e) => onTabKey(e, i)}
          >
            {t}
          </button>
        ))}
      </div>
      {result && <Banner banner={result} onDismiss={() => lib.setLastImportResult(null)} />}
      <div className="dialog-scroll lb-panel" role="tabpanel" id="lb-panel" aria-labelledby={`lb-tab-${TABS.indexOf(tab)}`}>
        {tab === 'Snippets' && <SnippetsTab lib={lib} expand={expand} />}
        {tab === 'Templates' && <TemplatesTab lib={lib} expand={expand} />}
        {tab === 'Pipelines' && <PipelinesTab lib={lib} profiles={profiles} confirm={confirm} />}
        {tab === 'Input Templates' && <InputTemplatesTab lib={lib} />}
        {tab === 'Categories' && <CategoriesTab lib={lib} />}
        {tab === 'Profession types' && <ProfessionTypesTab lib={lib} />}
        {tab === 'Domains' && <DomainsTab lib={lib} confirm={confirm} />}
        {tab === 'System Prompt' && <PromptTab lib={lib} which="systemPrompt" expand={expand} />}
        {tab === 'Dossier Q&A' && <PromptTab lib={lib} which="dossierQaPrompt" expand={expand} />}
        {tab === 'Summary System' && <PromptTab lib={lib} which="summarySystemPrompt" expand={expand} />}
        {tab === 'Summary Prompt' && <PromptTab lib={lib} which="summaryUserPrompt" expand={expand} />}
        {tab === 'Server Prompts' && <ServerPromptsTab hosted={hosted} activeId={activeServerPromptId} onUse={onUseServerPrompt} />}
      </div>
      <div className="dialog-actions lb-actions">
        <ExportImport onExport={exportLibrary} onImport={importLibrary} />
        <span className="lb-spacer" />
        {(blocked || lib.loading) && <span className="st-note">Loading the vault's library…</span>}
        {domainsFail && (
          <span className="st-note" id="lb-save-refusal">
            A domain name needs fixing in Domains before the library can be saved.
          </span>
        )}
        <button type="button" className="btn btn-secondary" onClick={cancel}>
          Cancel
        </button>
        <button type="button" className="btn btn-primary" disabled={lib.loading} aria-describedby={domainsFail ? 'lb-save-refusal' : undefined} onClick={save}>
          Save
        </button>
      </div>
      {expanded && <ExpandedEditor {...expanded} onClose={() => setExpanded(null)} />}
      <ConfirmDialog {...dialogProps} />
    </Dialog>
  );
}

function ExpandedEditor({ title, value, onChange, onClose }: { title: string; value: string; onChange: (v: string) => void; onClose: () => void }) {
  const [text, setText] = useState(value);
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        onClose();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <Dialog title={title} label={title} onClose={onClose} className="lb-expanded">
      <LibraryEditor
        value={text}
        onChange={(v) => {
          setText(v);
          onChange(v);
        }}
        ariaLabel={title}
        height="70vh"
        autoFocus
      />
    </Dialog>
  );
}
