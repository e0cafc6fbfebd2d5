// The Settings dialog: it edits a working copy of the settings and hands the
// whole copy back on "Save Settings".
import { useCallback, useEffect, useRef, useState, type SetStateAction } from 'react';
import { Brain, Download, FolderOpen, Library, Lock } from 'lucide-react';
import { invoke } from '../bridge';
import type { LlmSettings } from '../defaults/productConfig';
import { normalisePrivacyMode } from '../privacy/guard';
import { CloudAccountSection } from '../credit/CloudAccountSection';
import type { CloudCredit } from '../credit/useCloudCredit';
import { ConfirmDialog } from '../shared/confirm';
import { Dialog } from '../shared/Dialog';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import { TodoMaintenanceSection } from '../todos/TodoMaintenanceSection';
import { UpdatesSection } from '../update/UpdatesSection';
import type { AppUpdate } from '../update/useAppUpdate';
import { chooseVaultFolder } from '../shared/vaultPath';
import { liveAnthropicOptions, type AnthropicModelInfo, type ModelOption } from '../settings/catalogue';
import {
  applySettingsImport,
  chooseSavePath,
  exportFileName,
  readChosenJson,
  settingsExport,
  settingsImportProblem,
  writeExportFile,
  type WorkingSettings,
} from '../settings/exportFiles';
import { Banner, ExportImport, type BannerValue } from '../settings/exportControls';
import { ApiKeysSection, ProfilesSection } from '../settings/ModelSections';
import { TranscriptionSettingsSection } from '../recording/TranscriptionSettingsSection';
import { useWorkingOps } from '../settings/workingCopy';
import { loadSettingsFile } from '../settings/useSettingsStore';
import '../settings/settings.css';

export interface SettingsDialogProps {
  settings: WorkingSettings;
  /** The settings of a newly chosen vault are still loading: Save waits. */
  loading?: boolean;
  /** The cloud key and endpoint are the account's. */
  cloudKnown?: boolean;
  onClose: () => void;
  onSave: (values: WorkingSettings) => void;
  onOpenLibrary: () => void;
  appVersion: string | null;
  update?: AppUpdate;
  /** The installation's cloud account, shown after the updates. */
  cloud?: CloudCredit;
  /** The vault used while none is chosen when it is not the application's own (`--vault`), else null. */
  defaultVault: string | null;
}

const OPEN_MESSAGE =
  'From now on, text from this vault is sent to the AI service exactly as you wrote it — names included, no codes, no checks. Choose this only for a vault that holds your own information. You can switch back here at any time.';
const NO_VAULT_NOTE = ' Note: without a vault folder configured, this choice lasts until the app closes.';
const NEW_VAULT_MESSAGE =
  "This looks like a new vault. When you use AI features, your text is sent to the AI service you configure. 'Protect names' (recommended) replaces names with codes first — not a 100% guarantee, but the app stops and asks you when a name slips through. 'Just for me' sends your text as it is; choose that only if this vault holds your own information. You can change this any time under Settings → Privacy.";

/** The account's Anthropic models for a key, dropped when the key changes or the dialog closes. */
function useLiveAnthropicModels(apiKey: string): ModelOption[] | null {
  const [live, setLive] = useState<{ key: string; options: ModelOption[] } | null>(null);
  useEffect(() => {
    if (!apiKey) return;
    let current = true;
    invoke<AnthropicModelInfo[]>('list_anthropic_models', { apiKey }).then(
      (answer) => {
        if (current) setLive({ key: apiKey, options: liveAnthropicOptions(answer) });
      },
      (e) => logger.warn('Failed to fetch Anthropic models, using static list:', e),
    );
    return () => {
      current = false;
    };
  }, [apiKey]);
  return live && live.key === apiKey && apiKey ? live.options : null;
}

export function SettingsDialog({ settings, loading = false, cloudKnown = false, onClose, onSave, onOpenLibrary, appVersion, update, cloud, defaultVault }: SettingsDialogProps) {
  const [working, setWorking] = useState<WorkingSettings>(() => structuredClone(settings));
  const [expanded, setExpanded] = useState<string | null>(null);
  const [banner, setBanner] = useState<BannerValue | null>(null);
  const [pendingImport, setPendingImport] = useState<Record<string, unknown> | null>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [newVaultQuestion, setNewVaultQuestion] = useState(false);
  // Opened while the settings were loading: what arrives replaces the working copy (Save was held meanwhile).
  const wasLoading = useRef(loading);
  useEffect(() => {
    if (wasLoading.current && !loading) setWorking(structuredClone(settings));
    wasLoading.current = loading;
  }, [loading, settings]);
  const live = useLiveAnthropicModels(working.llm.credentials.anthropic?.apiKey ?? '');
  const setLlm = useCallback(
    (next: SetStateAction<LlmSettings>) => setWorking((w) => ({ ...w, llm: typeof next === 'function' ? next(w.llm) : next })),
    [],
  );
  const ops = useWorkingOps(working.llm, setLlm, live);
  const set = <K extends keyof WorkingSettings>(key: K, value: WorkingSettings[K]) => setWorking((w) => ({ ...w, [key]: value }));
  const vaultPick = useRef(0);

  const body = useRef<HTMLDivElement>(null);
  useEffect(() => body.current?.querySelector<HTMLElement>('input, select, button')?.focus(), []);

  const anyConfirm = confirmOpen || newVaultQuestion || pendingImport !== null;
  useEffect(() => {
    if (anyConfirm) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [anyConfirm, onClose]);

  const chooseFolder = async () => {
    let folder: string | null;
    try {
      folder = await chooseVaultFolder();
    } catch (e) {
      logger.error('Failed to select directory:', e);
      return;
    }
    if (!folder) return;
    const pick = ++vaultPick.current;
    set('vaultPath', folder);
    let mode: 'protected' | 'open' = 'protected';
    let fresh = false;
    try {
      const text = await loadSettingsFile(folder);
      if (text === null) fresh = true;
      else mode = normalisePrivacyMode((JSON.parse(text) as { privacyMode?: unknown })?.privacyMode);
    } catch {
      mode = 'protected';
    }
    if (pick !== vaultPick.current) return;
    set('privacyMode', mode);
    setNewVaultQuestion(fresh);
  };

  const exportSettings = async () => {
    try {
      const path = await chooseSavePath(exportFileName('settings'));
      if (!path) return;
      await writeExportFile(path, JSON.stringify(settingsExport(working), null, 2));
      setBanner({ type: 'success', message: 'Settings exported successfully.' });
    } catch (e) {
      setBanner({ type: 'error', message: `Export failed: ${errorText(e)}` });
    }
  };
  const importSettings = async () => {
    try {
      const chosen = await readChosenJson();
      if (!chosen) return;
      const problem = settingsImportProblem(chosen.doc);
      if (problem) throw new Error(problem);
      setPendingImport(chosen.doc as Record<string, unknown>);
    } catch (e) {
      setBanner({ type: 'error', message: `Import error: ${errorText(e)}` });
    }
  };

  return (
    <Dialog title="Settings" label="Settings" onClose={onClose} className="st-dialog">
      <div className="dialog-scroll st-body" ref={body}>
        {banner && <Banner banner={banner} onDismiss={() => setBanner(null)} />}
        <ApiKeysSection llm={working.llm} ops={ops} cloudKnown={cloudKnown} />
        <ProfilesSection llm={working.llm} ops={ops} expanded={expanded} setExpanded={setExpanded} live={live} />
        <TranscriptionSettingsSection value={working} onChange={(patch) => setWorking((w) => ({ ...w, ...patch }))} />
        <section className="settings-section" aria-labelledby="st-features">
          <h3 className="settings-heading" id="st-features">
            <Brain size={16} aria-hidden /> Features
          </h3>
          <label className="st-switch" title={working.useCaseMemory ? 'Person memory is on' : 'Person memory is off'}>
            <input
              type="checkbox"
              role="switch"
              checked={working.useCaseMemory}
              onChange={() => set('useCaseMemory', !working.useCaseMemory)}
            />
            <span>
              Person memory
              <span className="st-note">
                Maintain an AI-synthesized one-pager per person, updated after each report (with your review). When off, memory is neither
                used in prompts nor updated — the app behaves exactly as before.
              </span>
            </span>
          </label>
        </section>
        <section className="settings-section" aria-labelledby="st-privacy">
          <h3 className="settings-heading" id="st-privacy">
            <Lock size={16} aria-hidden /> Privacy
          </h3>
          <p>
            When you use AI features, your text is sent to the AI service you configure. This choice belongs to THIS vault and travels with
            it.
          </p>
          <div role="radiogroup" aria-labelledby="st-privacy" className="st-radios">
            <label className="st-radio">
              <input
                type="radio"
                name="privacyMode"
                checked={working.privacyMode === 'protected'}
                onChange={() => set('privacyMode', 'protected')}
              />
              <span>
                Protect names <span className="st-note">(default)</span>
                <span className="st-note">
                  Names and companies you've entered are replaced with codes before anything is sent. This is not a 100% guarantee — a name
                  written differently can slip through; when the app notices one, it stops and asks you first.
                </span>
                <span className="st-note">
                  Dossier Q&amp;A also replaces the people and organisations this vault knows about. Names that appear only inside report
                  text may not be recognised.
                </span>
              </span>
            </label>
            <label className="st-radio">
              <input type="radio" name="privacyMode" checked={working.privacyMode === 'open'} onChange={() => setConfirmOpen(true)} />
              <span>
                Send my text as it is
                <span className="st-note">Choose this only for a vault that holds your own information.</span>
              </span>
            </label>
          </div>
        </section>
        <section className="settings-section" aria-labelledby="st-vault">
          <h3 className="settings-heading" id="st-vault">
            <FolderOpen size={16} aria-hidden /> Vault Location
          </h3>
          <p className="mono break-anywhere" data-testid="settings-vault-path">
            {working.vaultPath || defaultVault || 'Default: Application Data/reports'}
          </p>
          <div className="settings-actions">
            <button type="button" className="btn btn-secondary" onClick={chooseFolder}>
              Choose Folder
            </button>
            {working.vaultPath && (
              <button type="button" className="btn btn-secondary" title="Reset to Default" onClick={() => set('vaultPath', '')}>
                Reset to Default
              </button>
            )}
          </div>
          <p className="st-note">Tip: Select a folder in your Dropbox, Google Drive, or iCloud to automatically sync your reports.</p>
        </section>
        {update && <UpdatesSection appVersion={appVersion} update={update} />}
        {cloud && <CloudAccountSection cloud={cloud} />}
        <TodoMaintenanceSection llm={settings.llm} vaultPath={settings.vaultPath || null} />
        <section className="settings-section" aria-labelledby="st-library">
          <h3 className="settings-heading" id="st-library">
            <Library size={16} aria-hidden /> Content Library
          </h3>
          <p>
            Templates, snippets, and system prompt are managed in the <strong>Library</strong>.
          </p>
          <div className="settings-actions">
            <button type="button" className="btn btn-secondary" onClick={onOpenLibrary}>
              Open Library
            </button>
          </div>
        </section>
        <section className="settings-section" aria-labelledby="st-backup">
          <h3 className="settings-heading" id="st-backup">
            <Download size={16} aria-hidden /> Settings Backup
          </h3>
          <p>
            Export/import model profiles and transcription settings. <em>API Keys are NEVER exported.</em>
          </p>
          <div className="settings-actions">
            <ExportImport onExport={exportSettings} onImport={importSettings} />
          </div>
        </section>
      </div>
      <div className="dialog-actions">
        {loading && <span className="st-note st-loading">Loading the vault's settings…</span>}
        <button type="button" className="btn btn-secondary" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn btn-primary" disabled={loading} onClick={() => onSave(working)}>
          Save Settings
        </button>
      </div>
      <ConfirmDialog
        isOpen={confirmOpen}
        title="Send text without protecting names?"
        message={OPEN_MESSAGE + (working.vaultPath ? '' : NO_VAULT_NOTE)}
        confirmLabel="Send as it is"
        variant="danger"
        focusCancel
        onConfirm={() => {
          set('privacyMode', 'open');
          setConfirmOpen(false);
        }}
        onCancel={() => setConfirmOpen(false)}
      />
      <ConfirmDialog
        isOpen={newVaultQuestion}
        title="Who is this vault for?"
        message={NEW_VAULT_MESSAGE}
        confirmLabel="Just for me — send as is"
        cancelLabel="Protect names (recommended)"
        focusCancel
        onConfirm={() => {
          set('privacyMode', 'open');
          setNewVaultQuestion(false);
        }}
        onCancel={() => {
          set('privacyMode', 'protected');
          setNewVaultQuestion(false);
        }}
      />
      <ConfirmDialog
        isOpen={pendingImport !== null}
        title="Import Settings"
        message="Import technical settings? This will update your model profiles and transcription settings."
        confirmLabel="Import"
        onConfirm={() => {
          if (pendingImport) setWorking((w) => applySettingsImport(w, pendingImport));
          setPendingImport(null);
          setBanner({ type: 'success', message: "Settings loaded! Click 'Save Settings' to apply." });
        }}
        onCancel={() => setPendingImport(null)}
      />
    </Dialog>
  );
}
