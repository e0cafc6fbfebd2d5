// Placeholders ({{name}}, any case, blanks inside the braces) filled by
// snippets, templates and form values. Every value goes in literally.
import { logger } from '../shared/logger';
import { isSet, valueText, type FormData, type FormValue } from './formData';
import { libraryBody } from './frontmatter';

export interface Snippet {
  id: string;
  name: string;
  content?: string;
  categories?: string[];
  starred?: boolean;
  sessionDocument?: boolean;
  sessionDocumentType?: string;
  sessionDocumentLabel?: string;
}

export interface Template {
  id: string;
  name: string;
  content: string;
  categories?: string[];
  starred?: boolean;
}

export const KNOWN_PLACEHOLDERS = [
  'date', 'nameCompanyDoctor', 'supervisor', 'patient_name', 'date_of_birth', 'company_name',
  'first_sick_day_date', 'patient_data', 'patient_history', 'work', 'patient_details', 'transcription',
  'opmerking', 'opmerking_arts', 'doctor_input', 'case_details', 'Language', 'is_preventative',
  'company_notes', 'person_notes', 'arbodienst_notes', 'doctor_notes', 'supervisor_notes', 'person_name',
  'person_data', 'person_history', 'person_details', 'professional_input', 'professional_name',
  'professional_notes',
] as const;

export const PLACEHOLDER_ALIASES: Readonly<Record<string, string>> = {
  person_name: 'patient_name',
  person_data: 'patient_data',
  person_history: 'patient_history',
  person_details: 'patient_details',
  professional_input: 'doctor_input',
  professional_name: 'nameCompanyDoctor',
  professional_notes: 'doctor_notes',
};

const SECTION_MAPS: Readonly<Record<'patient_details' | 'doctor_input', Readonly<Record<string, string>>>> = {
  patient_details: { demographics: 'patient_data', work: 'work', 'medical history': 'patient_history' },
  doctor_input: {
    'general observations': 'opmerking',
    "doctor's opinion": 'opmerking_arts',
    'doctors opinion': 'opmerking_arts',
  },
};

export const PREVENTIVE_SICK_DAY = 'N.v.t. (Preventief)';
const MAX_PASSES = 10;

const SYNTAX = /[\\^$.*+?()[\]{}|/]/g;

/** The text as a pattern that matches it literally (valid under the "u" flag). */
function escapePattern(text: string): string {
  return text.replace(SYNTAX, '\\$&');
}

export function placeholderPattern(name: string, flags = 'giu'): RegExp {
  return new RegExp(`\\{\\{\\s*${escapePattern(name)}\\s*\\}\\}`, flags);
}

// The only letters outside ASCII that match an ASCII letter when case is ignored: the Kelvin sign and the long s.
const FOLDS_TO_ASCII = /[\u017f\u212a]/u;
const ASCII = /^\p{ASCII}*$/u;

/**
 * The text being filled. A name no spelling of which is in the text is passed
 * over without its pattern: building and running one pattern per name is most
 * of what filling a prompt costs.
 */
class Filling {
  // What the text allows to be told of it, made once per change of the text:
  // whether it holds a placeholder at all, and its lower-cased form, or null
  // when a letter in it matches an ASCII one only when case is ignored.
  private seen: { braces: boolean; lowered: string | null } | null = null;
  constructor(private current: string) {}

  get text(): string {
    return this.current;
  }

  /** False only when no placeholder of the name can be in the text. */
  mayHold(name: string): boolean {
    if (!this.seen) {
      const braces = this.current.includes('{{');
      this.seen = { braces, lowered: braces && !FOLDS_TO_ASCII.test(this.current) ? this.current.toLowerCase() : null };
    }
    if (!this.seen.braces) return false;
    if (this.seen.lowered === null || !ASCII.test(name)) return true;
    return this.seen.lowered.includes(name.toLowerCase());
  }

  /** Puts the value, as written, in the place of every placeholder of the name; true when there was one. */
  replace(name: string, value: string): boolean {
    if (!this.mayHold(name)) return false;
    let hit = false;
    const out = this.current.replace(placeholderPattern(name), () => {
      hit = true;
      return value;
    });
    if (hit) {
      this.current = out;
      this.seen = null;
    }
    return hit;
  }

  holds(name: string): boolean {
    return this.mayHold(name) && placeholderPattern(name, 'iu').test(this.current);
  }
}

/** The distinct placeholder names of a text, trimmed, in order of first use. */
export function listPlaceholders(text: string): string[] {
  const names: string[] = [];
  for (const m of (text ?? '').matchAll(/\{\{([^}]+)\}\}/g)) {
    const name = m[1].trim();
    if (!names.includes(name)) names.push(name);
  }
  return names;
}

export function findUnrecognisedPlaceholders(
  text: string,
  known: readonly string[],
  snippetNames: readonly string[],
  templateNames: readonly string[],
): string[] {
  return listPlaceholders(text).filter((n) => !known.includes(n) && !snippetNames.includes(n) && !templateNames.includes(n));
}

function sections(text: string, map: Readonly<Record<string, string>>): Map<string, string> {
  const found = new Map<string, string>();
  let current: string | null = null;
  let lines: string[] = [];
  const close = () => {
    if (current !== null) found.set(current, lines.join('\n').trim());
  };
  for (const line of text.split('\n')) {
    const heading = /^##\s+(\S.*)$/.exec(line);
    if (heading) {
      close();
      current = map[heading[1].trim().toLowerCase()] ?? null;
      lines = [];
    } else if (current !== null) {
      lines.push(line);
    }
  }
  close();
  return found;
}

function blank(value: FormValue): boolean {
  return value === undefined || value === null || value === false || valueText(value).trim() === '';
}

/** The data with the sections of the combined fields and the aliases filled in. */
export function expandCombinedFields(data: FormData): FormData {
  const out: FormData = { ...data };
  for (const field of ['patient_details', 'doctor_input'] as const) {
    const text = data[field];
    if (typeof text !== 'string' || text === '') continue;
    for (const [variable, value] of sections(text, SECTION_MAPS[field])) {
      if (blank(out[variable])) out[variable] = value;
    }
  }
  for (const [alias, target] of Object.entries(PLACEHOLDER_ALIASES)) {
    if (valueText(out[alias]).trim() !== '') continue;
    if (out[target] === undefined) delete out[alias];
    else out[alias] = out[target];
  }
  return out;
}

function expandLibrary(text: string, snippets: readonly Snippet[], templates: readonly Template[]): string {
  const names = [...snippets.map((s) => s.name), ...templates.map((t) => t.name)].filter((n) => n !== '');
  if (names.length === 0) return text;
  const out = new Filling(text);
  let passes = 0;
  while (passes < MAX_PASSES) {
    passes += 1;
    let replaced = false;
    for (const s of snippets) {
      if (s.name === '') continue;
      if (out.replace(s.name, s.content ?? '')) replaced = true;
    }
    for (const t of templates) {
      if (t.name === '') continue;
      if (out.replace(t.name, libraryBody(t.content ?? ''))) replaced = true;
    }
    if (!replaced || !names.some((n) => out.holds(n))) return out.text;
  }
  logger.error('❌ HYDRATION ERROR: Max iterations reached! Possible circular reference in snippets/templates.');
  logger.error('   Check your snippets and templates for circular dependencies (e.g., A references B, B references A)');
  return out.text;
}

export function hydratePrompt(
  text: string | null | undefined,
  snippets: readonly Snippet[],
  data: FormData,
  templates: readonly Template[] = [],
  excludedTemplateName?: string | null,
): string {
  if (!text) {
    logger.warn('WARNING: No text provided to hydrate!');
    return '';
  }
  const taken = templates.filter((t) => t.name !== excludedTemplateName);
  const out = new Filling(expandLibrary(text, snippets, taken));
  const values = expandCombinedFields(data);
  const preventive = isSet(values.is_preventative);
  for (const [key, value] of Object.entries(values)) {
    if (key === '') continue;
    const shown = key === 'first_sick_day_date' && preventive ? PREVENTIVE_SICK_DAY : valueText(value);
    out.replace(key, shown);
  }
  const unresolved = listPlaceholders(out.text);
  if (unresolved.length > 0) logger.warn('⚠️ Unresolved placeholders found:', unresolved);
  return out.text;
}
