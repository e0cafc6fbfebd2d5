// Export files of settings and library: the shell's file dialogs and the two
// plain file commands. No export holds an API key.
import { pickOneFile } from '../shared/fileDialog';
import { invoke } from '../bridge';
import type { LlmSettings, ModelProfile } from '../defaults/productConfig';
import { newId } from '../shared/ids';
import type { SettingsValues } from './settingsState';
import { nowStamp } from './storage';

const JSON_FILTER = [{ name: 'JSON', extensions: ['json'] }];

export const exportFileName = (kind: 'settings' | 'library', now = new Date()) =>
  `orvane-vault-${kind}-${now.toISOString().slice(0, 10)}.json`;

/** The chosen path, or null when the user cancels. */
export async function chooseSavePath(defaultPath: string): Promise<string | null> {
  return (await invoke<string | null>('plugin:dialog|save', { options: { defaultPath, filters: JSON_FILTER } })) ?? null;
}
export const chooseOpenPath = (): Promise<string | null> => pickOneFile({ filters: JSON_FILTER });
export const writeExportFile = (path: string, content: string) => invoke<null>('write_export_file', { path, content });
export const readExportFile = (path: string) => invoke<string>('read_export_file', { path });

/** Reads and parses a chosen file; null when the user cancels. */
export async function readChosenJson(): Promise<{ doc: unknown } | null> {
  const path = await chooseOpenPath();
  if (!path) return null;
  return { doc: JSON.parse(await readExportFile(path)) };
}

export type WorkingSettings = Pick<
  SettingsValues,
  'llm' | 'transcriptionProvider' | 'transcriptionModel' | 'transcriptionMaxFileSize' | 'useCaseMemory' | 'vaultPath' | 'privacyMode'
>;

export function settingsExport(w: WorkingSettings) {
  return {
    version: '2.0',
    timestamp: nowStamp(),
    llm: { activeProfileId: w.llm.activeProfileId, profiles: w.llm.profiles },
    transcriptionProvider: w.transcriptionProvider,
    transcriptionModel: w.transcriptionModel,
    transcriptionMaxFileSize: w.transcriptionMaxFileSize,
  };
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isProfile = (p: unknown) =>
  isRecord(p) && typeof p.id === 'string' && typeof p.provider === 'string' && typeof p.model === 'string';

/** Why a settings file cannot be applied, or null. Checked before anything changes. */
export function settingsImportProblem(doc: unknown): string | null {
  if (!isRecord(doc)) return 'expected a JSON object';
  const llm = doc.llm;
  if (isRecord(llm) && 'profiles' in llm) {
    if (!Array.isArray(llm.profiles) || !llm.profiles.every(isProfile))
      return 'llm.profiles must be a list of profiles with a text id, provider and model';
  }
  return null;
}

/** A checked settings file applied to the dialog's working copy; the credentials stay. */
export function applySettingsImport(w: WorkingSettings, doc: Record<string, unknown>): WorkingSettings {
  const next = { ...w };
  const llm = doc.llm;
  if (isRecord(llm) && 'profiles' in llm) {
    const profiles = llm.profiles as ModelProfile[];
    const id = typeof llm.activeProfileId === 'string' && llm.activeProfileId ? llm.activeProfileId : w.llm.activeProfileId;
    next.llm = { ...w.llm, activeProfileId: id, profiles: profiles.length > 0 ? profiles : w.llm.profiles } as LlmSettings;
  } else if (typeof doc.provider === 'string' && doc.provider) {
    const profile: ModelProfile = {
      id: newId(),
      name: `Imported (${doc.provider})`,
      provider: doc.provider,
      model: typeof doc.model === 'string' && doc.model ? doc.model : 'llama-3.3-70b-versatile',
      maxTokens: typeof doc.maxTokens === 'number' && doc.maxTokens ? doc.maxTokens : 8192,
      temperature: typeof doc.temperature === 'number' && doc.temperature ? doc.temperature : 0.5,
    };
    next.llm = { ...w.llm, activeProfileId: profile.id, profiles: [profile, ...w.llm.profiles] };
  }
  if (typeof doc.transcriptionProvider === 'string' && doc.transcriptionProvider) next.transcriptionProvider = doc.transcriptionProvider;
  if (typeof doc.transcriptionModel === 'string' && doc.transcriptionModel) next.transcriptionModel = doc.transcriptionModel;
  if (typeof doc.transcriptionMaxFileSize === 'number' && doc.transcriptionMaxFileSize) next.transcriptionMaxFileSize = doc.transcriptionMaxFileSize;
  return next;
}

