// The names of one model call: each person and organisation with its code,
// the real name the code stands for, and every form a text may name it by.
// Coding replaces every form by its code, the longest forms first; the leak
// search lists what is left; the restore puts real names back for the codes,
// in whatever shape a model returns them.
import { foldName, foldText, wholeWordStarts } from './matching';
import type { NameForm } from './nameForms';

export interface NameEntity {
  /** "[P001]", "[C002]". */
  code: string;
  /** What the code comes back as. */
  name: string;
  /** The forms searched for; none in open mode. */
  forms: readonly NameForm[];
}

export interface NameTable {
  entities: readonly NameEntity[];
}

export const EMPTY_TABLE: NameTable = { entities: [] };

export function listCode(letter: string, index: number): string {
  return `[${letter}${String(index).padStart(3, '0')}]`;
}

interface Match {
  start: number;
  end: number;
  entity: NameEntity;
}

/** Every whole-word occurrence of the forms, longest forms first; a shorter form never breaks into a longer one's match. */
function matches(original: string, entities: readonly NameEntity[]): Match[] {
  const folded = foldText(original);
  const forms = entities
    .flatMap((entity, e) => entity.forms.map((form, f) => ({ entity, form, folded: foldName(form.form), e, f })))
    .filter((x) => x.folded !== '')
    .sort((a, b) => b.folded.length - a.folded.length || a.e - b.e || a.f - b.f);
  const taken: boolean[] = new Array(folded.text.length).fill(false);
  const found: Match[] = [];
  for (const { entity, form, folded: name } of forms) {
    for (const at of wholeWordStarts(folded.text, name)) {
      const end = at + name.length;
      const start = folded.from[at];
      const stop = folded.to[end - 1];
      if (form.capitals && original.slice(start, stop).normalize('NFKC') !== form.form) continue;
      let free = true;
      for (let k = at; k < end && free; k += 1) free = !taken[k];
      if (!free) continue;
      for (let k = at; k < end; k += 1) taken[k] = true;
      found.push({ start, end: stop, entity });
    }
  }
  return found.sort((a, b) => a.start - b.start);
}

const EMPHASIS = /[*_]/;

/**
 * A match whose text holds emphasis marks ("Jan **de Vries**") also takes the
 * marks right around it, so no mark is left without its pair.
 */
function widened(text: string, m: Match): Match {
  if (!EMPHASIS.test(text.slice(m.start, m.end))) return m;
  let { start, end } = m;
  while (start > 0 && EMPHASIS.test(text[start - 1])) start -= 1;
  while (end < text.length && EMPHASIS.test(text[end])) end += 1;
  return { ...m, start, end };
}

/** The text with every form of the table's names replaced by its code. */
export function codeNames(text: string, table: NameTable, only?: (entity: NameEntity) => boolean): string {
  const entities = only ? table.entities.filter(only) : table.entities;
  if (text === '' || entities.every((e) => e.forms.length === 0)) return text;
  let out = '';
  let at = 0;
  for (const raw of matches(text, entities)) {
    const m = widened(text, raw);
    if (m.start < at) continue;
    out += text.slice(at, m.start) + m.entity.code;
    at = m.end;
  }
  return out + text.slice(at);
}

/** The forms of the table's names still in the text, each once, as the text writes them. */
export function findNames(text: string, table: NameTable): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const m of matches(text, table.entities)) {
    const written = text.slice(m.start, m.end).replace(/[*_]/g, '').replace(/\s+/gu, ' ').trim();
    const key = foldName(written);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(written);
  }
  return out;
}

const EMPH = String.raw`(\*{1,3}|_{1,3})?`;
// "[P001]" in the shapes models write it: any case, Markdown inside or around
// the brackets, escaped brackets (escaped once more inside a JSON text), a
// space or hyphen after the letter.
const BRACKETED = new RegExp(
  String.raw`\\{0,2}\[\s*${EMPH}\s*(\p{L})[\s-]?(\d{3})\s*${EMPH}\s*\\{0,2}\]`,
  'gu',
);
const BARE = /(?<![\p{L}\p{N}])(\p{L})(\d{3})(?![\p{L}\p{N}])/gu;

/**
 * The text with the table's codes back as real names: "[P001]", "[p001]",
 * "[**P001**]", "**[P001]**", "\[P001\]" and "[P 001]" alike, and a bare
 * "P001" when it is one of the table's codes. Emphasis around the code inside
 * its brackets stays around the name.
 */
export function restoreNames(text: string, table: NameTable): string {
  if (table.entities.length === 0 || text === '') return text;
  const byCode = new Map(table.entities.map((e) => [e.code.slice(1, -1).toUpperCase(), e.name]));
  const nameOf = (letter: string, digits: string) => byCode.get(`${letter.toUpperCase()}${digits}`);
  const bracketed = text.replace(BRACKETED, (whole, open: string | undefined, letter: string, digits: string, close: string | undefined) => {
    const name = nameOf(letter, digits);
    if (name === undefined) return whole;
    return open && open === close ? `${open}${name}${close}` : name;
  });
  return bracketed.replace(BARE, (whole, letter: string, digits: string) => nameOf(letter, digits) ?? whole);
}
