// What Rephrase and Explain send: the prompts, the protected names and the failure text.
import { errorText } from '../shared/errorText';
import { personName } from '../shared/names';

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

export interface SelectionNames {
  /** The consultation form's person and company. */
  personName?: string | null;
  companyName?: string | null;
  /** The person folder of the report open in the panel. */
  reportPatient?: string | null;
}

/** The names a selection is sent without: the form's person and company and the open report's person. */
export function selectionNames(n: SelectionNames): string[] {
  const all = [n.personName ?? '', n.companyName ?? '', n.reportPatient ? personName(n.reportPatient) : ''];
  return all.filter((name) => name.trim() !== '');
}

export const selectionFailure = (action: SelectionAction, error: unknown) => `Failed to ${action}: ${errorText(error)}`;

export const ACTION_WORD: Record<SelectionAction, string> = { rephrase: 'Rephrase', explain: 'Explain' };
export const LOADING_TITLE: Record<SelectionAction, string> = { rephrase: 'Rephrasing…', explain: 'Explaining…' };
