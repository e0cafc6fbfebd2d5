// What Rephrase and Explain send: the prompts, whom the text may name and the failure text.
import { sessionOfForm, type GuardScope } from '../privacy/guard';
import type { FormData } from '../prompts/formData';
import { errorText } from '../shared/errorText';

export type SelectionAction = 'rephrase' | 'explain';

export const EXPLAIN_PROMPT = 'Explain the following text in clear, simple language. Keep the same language as the input. Be concise.';
export const REPHRASE_PROMPT =
  'Rewrite the following text. Keep the same meaning, language, and tone. Return only the rewritten text, nothing else. Do not add any explanation, preamble, or commentary.';

export function rephrasePrompt(instruction = ''): string {
  const wanted = instruction.trim();
  if (wanted === '') return REPHRASE_PROMPT;
  return `Rewrite the following text. Keep the same meaning and language. Additional instructions from the user: ${wanted}. Return only the rewritten text, nothing else.`;
}

export const systemPromptFor = (action: SelectionAction, instruction = '') =>
  action === 'explain' ? EXPLAIN_PROMPT : rephrasePrompt(instruction);

export interface SelectionContext {
  vaultPath: string | null;
  /** The consultation form. */
  form: FormData;
  /** The person folder of the report open in the panel. */
  reportPatient?: string | null;
}

/** Whom a selection may name: the form's person and organisation, and the open report's person with theirs. */
export function selectionScope(c: SelectionContext): GuardScope {
  return { vaultPath: c.vaultPath, session: sessionOfForm(c.form), persons: [c.reportPatient] };
}

export const selectionFailure = (action: SelectionAction, error: unknown) => `Failed to ${action}: ${errorText(error)}`;

export const ACTION_WORD: Record<SelectionAction, string> = { rephrase: 'Rephrase', explain: 'Explain' };
export const LOADING_TITLE: Record<SelectionAction, string> = { rephrase: 'Rephrasing…', explain: 'Explaining…' };
