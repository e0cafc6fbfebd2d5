// Dossier questions carry many reports: in a protected vault every name of the
// dossier's persons and organisations goes out as a code, and a question (or a
// step of its pipeline) that would still carry one is not sent at all.
import { openGuard, type ModelGuard } from './guard';
import { NamesUnreadable, type DossierScope } from './scope';

export type { DossierScope } from './scope';

/** A refusal of the dossier question flow; its message is shown as it stands. */
export class DossierQuestionError extends Error {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = 'DossierQuestionError';
  }
}

/** The guard of one question and its pipeline, with every name of the dossier. */
export async function openDossierGuard(scope: DossierScope, vaultPath: string | null | undefined): Promise<ModelGuard> {
  try {
    return await openGuard({ vaultPath: vaultPath || null, dossier: scope });
  } catch (error) {
    if (!(error instanceof NamesUnreadable)) throw error;
    throw new DossierQuestionError(
      `Could not read this dossier's names, so the question was not sent. This vault protects names, and that check has to succeed first. (${error.detail})`,
      { cause: error.reason },
    );
  }
}

const firstThree = (found: readonly string[]) => found.slice(0, 3).join(', ');

/** The refusal of a question whose text still names someone. */
export function questionRefusal(found: readonly string[]): DossierQuestionError {
  const what = found.length > 1 ? 'real names' : 'a real name';
  return new DossierQuestionError(
    `Question not sent: ${firstThree(found)}${found.length > 3 ? ', …' : ''} would have been sent as ${what}. This vault protects names.`,
  );
}

/** The refusal of a pipeline step whose prompt still names someone. */
export const stepRefusal = (stepName: string) => (found: readonly string[]) =>
  new DossierQuestionError(`Pipeline stopped at "${stepName}": its prompt contains ${firstThree(found)}. This vault protects names.`);
