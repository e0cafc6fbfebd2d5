// Documents dropped onto the window, filed as attachments of one episode and,
// on request, read into an "Imported document" report each.
import { invoke } from '../bridge';
import { isProtected, sendDocument } from '../privacy/guard';
import { modelProfileLabel, orNull, type ActiveProfile } from '../shared/modelProfile';
import { errorText } from '../shared/errorText';
import type { VaultPath } from './api';
import { importedTitle, type DroppedFile, type ImportOutcome, type ImportTarget } from './droppedFiles';

export interface ImportChoice {
  /** "Also read the text out of it" as the user left it. */
  readText: boolean;
  /** Whether the user let the files leave the computer although the vault protects names. */
  sendAllowed: boolean;
}

export interface ImportDeps {
  vaultPath: VaultPath;
  activeProfile: () => ActiveProfile | null;
}

/** One file after the other, in drop order; a failed step costs only that file. */
export async function importDroppedDocuments(
  files: readonly DroppedFile[],
  target: ImportTarget,
  choice: ImportChoice,
  deps: ImportDeps,
): Promise<ImportOutcome> {
  const outcome: ImportOutcome = { stored: 0, read: 0, total: files.length, problems: [] };
  for (const file of files) {
    try {
      const stored = await invoke<string>('upload_episode_attachment', { ...target, sourcePath: file.path, vaultPath: deps.vaultPath });
      outcome.stored++;
      if (!choice.readText || !file.canExtractText) continue;
      // Asked again for every file: protection may have come on meanwhile.
      if (isProtected() && !choice.sendAllowed) {
        outcome.problems.push(`${file.name}: not sent — this vault protects names`);
        continue;
      }
      const profile = deps.activeProfile();
      if (!profile?.apiKey) {
        outcome.problems.push(`${file.name}: no API key for the active profile`);
        continue;
      }
      const text = await sendDocument<string>({ document: file.path, sendAllowed: choice.sendAllowed }, {
        provider: profile.provider,
        model: profile.model,
        maxTokens: profile.maxTokens,
        apiKey: profile.apiKey,
        endpoint: orNull(profile.endpoint),
      });
      await invoke<string>('save_report', {
        title: importedTitle(file.name),
        content: text,
        reportType: 'Imported document',
        patientName: target.patient,
        episodeName: target.episode,
        specialty: target.specialty,
        vaultPath: deps.vaultPath,
        attachmentFilename: stored,
        module: 'core',
        modelProfile: modelProfileLabel(profile),
      });
      outcome.read++;
    } catch (e) {
      outcome.problems.push(`${file.name}: ${errorText(e)}`);
    }
  }
  return outcome;
}
