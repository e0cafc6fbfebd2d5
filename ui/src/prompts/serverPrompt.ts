// A hosted prompt chosen from the maker's list: its selection in local storage
// and the form values mapped onto its declared variables.
import { logger } from '../shared/logger';
import { isSet, valueText, type FormData } from './formData';
import { expandCombinedFields, PREVENTIVE_SICK_DAY } from './hydrate';

export interface ServerPromptSelection {
  promptId: string;
  model: string | null;
  variables: string[];
  bodyOnlyVariables: string[];
}

export const SERVER_PROMPT_KEY = 'ov_active_server_prompt';

export const ALLOWED_SERVER_PROMPT_MODELS = [
  'claude-opus-5',
  'claude-opus-4-6',
  'claude-opus-4-7',
  'claude-opus-4-8',
  'consult-oh',
] as const;

export function isAllowedServerPromptModel(model: string | null | undefined): boolean {
  return model != null && (ALLOWED_SERVER_PROMPT_MODELS as readonly string[]).includes(model);
}

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.map((v) => String(v)) : []);

export function loadServerPromptSelection(
  storage: Pick<Storage, 'getItem'> = localStorage,
): ServerPromptSelection | null {
  try {
    const raw = storage.getItem(SERVER_PROMPT_KEY);
    if (!raw) return null;
    const parsed: unknown = JSON.parse(raw);
    if (typeof parsed !== 'object' || parsed === null) return null;
    const v = parsed as Record<string, unknown>;
    if (typeof v.promptId !== 'string' || v.promptId === '') return null;
    return {
      promptId: v.promptId,
      model: typeof v.model === 'string' ? v.model : null,
      variables: texts(v.variables),
      bodyOnlyVariables: texts(v.bodyOnlyVariables),
    };
  } catch {
    return null;
  }
}

export function saveServerPromptSelection(
  selection: ServerPromptSelection | null,
  storage: Pick<Storage, 'setItem' | 'removeItem'> = localStorage,
): void {
  try {
    if (selection) storage.setItem(SERVER_PROMPT_KEY, JSON.stringify(selection));
    else storage.removeItem(SERVER_PROMPT_KEY);
  } catch (e) {
    logger.warn('Could not persist server prompt selection:', e);
  }
}

export function mapServerPromptVariables(
  selection: Pick<ServerPromptSelection, 'variables' | 'bodyOnlyVariables'>,
  data: FormData,
): { variables: Record<string, string>; unmapped: string[] } {
  const values = expandCombinedFields(data);
  const keys = new Map<string, string>();
  for (const key of Object.keys(values)) if (!keys.has(key.toLowerCase())) keys.set(key.toLowerCase(), key);
  const variables: Record<string, string> = {};
  const unmapped: string[] = [];
  const handled = new Set<string>();
  for (const name of [...selection.variables, ...selection.bodyOnlyVariables]) {
    if (handled.has(name)) continue;
    handled.add(name);
    const key = keys.get(name.toLowerCase());
    if (key === undefined) {
      variables[name] = '';
      unmapped.push(name);
    } else if (name.toLowerCase() === 'first_sick_day_date' && isSet(values.is_preventative)) {
      variables[name] = PREVENTIVE_SICK_DAY;
    } else {
      variables[name] = valueText(values[key]);
    }
  }
  return { variables, unmapped };
}
