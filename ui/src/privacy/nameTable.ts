// The names of one model call: each person and organisation with its code,
// the real name the code stands for, and every form a text may name it by.
// Coding replaces every form by its code, the longest forms first; the leak
// search lists what is left; the restore puts real names back for the codes,
// in whatever shape a model returns them. A form that ends in an ordinary
// word is coded only where the text has it as the name (nameContext.ts);
// where that cannot be told, it stays and the leak search lists it.
import { LEGAL_FORMS } from '../defaults/organisationWords';
import { foldName, foldText, wholeWordStartsOfAll, type FoldedText } from './matching';
import { afterTitleOrInitials, standing, type Owner, type Standing } from './nameContext';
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
  /** False for an ordinary word that may be the name: it is not coded, and the leak search lists it. */
  sure: boolean;
}

const isOrganisation = (entity: NameEntity) => entity.code.startsWith('[C');

// Legal forms folded, longest first: "Heijmans NV" for "Heijmans N.V." is the name with its form, not the name and "NV".
const LEGAL = [...new Set(LEGAL_FORMS.map(foldName))].sort((a, b) => b.length - a.length);
// Prefixes that, written with a capital or after a title, belong to the surname after them: "Mevrouw De Vries".
const SURNAME_PREFIXES = new Set(['de', 'den', 'der', 'van', 'von', 'vom', "'t", 'ten', 'ter', 'la', 'le', 'du', 'da', 'di', 'del', 'della', 'dos', 'das']);

const isWordChar = (c: string | undefined) => c !== undefined && /[\p{L}\p{N}]/u.test(c);

/** The end of a legal form right after `end` in the folded text ("van dam bv"), or `end`. */
function legalFormAfter(text: string, end: number): number {
  const at = text[end] === ' ' ? end + 1 : end;
  if (at === end && text[end - 1] !== '.') return end;
  for (const legal of LEGAL) {
    const stop = at + legal.length;
    if (text.startsWith(legal, at) && !(isWordChar(legal[legal.length - 1]) && isWordChar(text[stop])) && text[stop] !== '-') return stop;
  }
  return end;
}

/** The start of a legal form right before `at` in the folded text ("stichting ter linde"), or `at`. */
function legalFormBefore(text: string, at: number): number {
  if (text[at - 1] !== ' ') return at;
  for (const legal of LEGAL) {
    const start = at - 1 - legal.length;
    if (start >= 0 && text.startsWith(legal, start) && !isWordChar(text[start - 1])) return start;
  }
  return at;
}

/** The start of surname prefixes before a person's match that belong to it ("De" of "Mevrouw De Vries"), or `at`. */
function prefixesBefore(original: string, folded: FoldedText, at: number): number {
  let start = at;
  let k = at;
  while (k > 0 && folded.text[k - 1] === ' ') {
    let w = k - 1;
    while (w > 0 && folded.text[w - 1] !== ' ' && folded.text[w - 1] !== '.' && folded.text[w - 1] !== '-') w -= 1;
    if (!SURNAME_PREFIXES.has(folded.text.slice(w, k - 1))) break;
    start = w;
    k = w;
  }
  if (start === at) return at;
  const first = original[folded.from[start]];
  const capital = first !== first.toLowerCase();
  return capital || afterTitleOrInitials(original, folded.from[start]) ? start : at;
}

const owners = new WeakMap<NameEntity, Owner>();

/** An entity as the owner of its forms: the words of its names, folded, less prefixes (what a hyphen may join a word form to). */
function ownerOf(entity: NameEntity): Owner {
  let owner = owners.get(entity);
  if (!owner) {
    const nameWords = new Set<string>();
    for (const { form } of entity.forms) {
      for (const w of foldName(form).split(/[\s-]+/u)) if (/^[\p{L}']{3,}$/u.test(w) && !SURNAME_PREFIXES.has(w)) nameWords.add(w);
    }
    owner = { nameWords, organisation: isOrganisation(entity) };
    owners.set(entity, owner);
  }
  return owner;
}

// A form folded once, not once per call of each text.
const foldedForms = new WeakMap<NameForm, string>();
function foldedForm(form: NameForm): string {
  let folded = foldedForms.get(form);
  if (folded === undefined) {
    folded = foldName(form.form);
    foldedForms.set(form, folded);
  }
  return folded;
}

interface Owned {
  entity: NameEntity;
  form: NameForm;
}

/** One folded form and everyone who has it, in table order; `firstOf` the first of each kind of form among them. */
interface Group {
  name: string;
  owners: Owned[];
  firstOf: Map<string, number>;
}

/** The kinds of form whose matches stand alike for every owner, except next to a hyphen. */
const kindOf = ({ entity, form }: Owned) =>
  form.capitals ? `=${form.form}` : form.word ? `${form.word} ${form.shortened === true} ${isOrganisation(entity)}` : '';

/** The table's forms by their folded text, longest first, then in table order; each folded text once. */
function groupsOf(entities: readonly NameEntity[]): Group[] {
  const byName = new Map<string, Group>();
  const order: Group[] = [];
  entities.forEach((entity) =>
    entity.forms.forEach((form) => {
      const name = foldedForm(form);
      if (name === '') return;
      let group = byName.get(name);
      if (!group) {
        group = { name, owners: [], firstOf: new Map() };
        byName.set(name, group);
        order.push(group);
      }
      const kind = kindOf({ entity, form });
      if (!group.firstOf.has(kind)) group.firstOf.set(kind, group.owners.length);
      group.owners.push({ entity, form });
    }),
  );
  // A stable sort: of equal lengths the form met first in the table goes first.
  return order.sort((a, b) => b.name.length - a.name.length);
}

const HYPHENS = /[-‐‑‒–−﹣－]/u;

/**
 * Every whole-word occurrence of the forms, longest forms first; a shorter
 * form never breaks into a longer one's match. An occurrence goes to the first
 * owner of its form, in table order, for whom it stands as the name.
 */
function matches(original: string, entities: readonly NameEntity[]): Match[] {
  const folded = foldText(original);
  const groups = groupsOf(entities);
  const found = wholeWordStartsOfAll(folded.text, groups.map((g) => g.name));
  const taken: boolean[] = new Array(folded.text.length).fill(false);
  const free = (from: number, to: number) => {
    for (let k = from; k < to; k += 1) if (taken[k]) return false;
    return true;
  };
  const out: Match[] = [];
  groups.forEach((group, g) => {
    for (let at of found[g]) {
      let end = at + group.name.length;
      if (!free(at, end)) continue;
      const start = folded.from[at];
      const stop = folded.to[end - 1];
      const how = ({ entity, form }: Owned): Standing => {
        if (form.capitals) return original.slice(start, stop).normalize('NFKC') === form.form ? 'name' : 'word';
        return form.word ? standing(original, start, stop, form, ownerOf(entity)) : 'name';
      };
      // What a hyphen joins the word to tells whose name it is: then each owner in turn, else the first of each kind.
      const hyphened = HYPHENS.test(original[start - 1] ?? '') || HYPHENS.test(original[stop] ?? '');
      let winner: { owned: Owned; stands: Standing } | null = null;
      for (const owned of hyphened ? group.owners : [...group.firstOf.values()].map((i) => group.owners[i])) {
        const stands = how(owned);
        if (stands !== 'word') {
          winner = { owned, stands };
          break;
        }
      }
      if (winner === null) continue;
      const { entity } = winner.owned;
      if (winner.stands === 'name') {
        const wider = isOrganisation(entity)
          ? [legalFormBefore(folded.text, at), legalFormAfter(folded.text, end)]
          : [winner.owned.form.bare ? prefixesBefore(original, folded, at) : at, end];
        if (free(wider[0], at) && free(end, wider[1])) [at, end] = wider;
      }
      for (let k = at; k < end; k += 1) taken[k] = true;
      out.push({ start: folded.from[at], end: folded.to[end - 1], entity, sure: winner.stands === 'name' });
    }
  });
  return out.sort((a, b) => a.start - b.start);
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
    if (!raw.sure) continue;
    const m = widened(text, raw);
    if (m.start < at) continue;
    out += text.slice(at, m.start) + m.entity.code;
    at = m.end;
  }
  return out + text.slice(at);
}

/** A form of a name still in a text, as the text writes it; `sure` false for an ordinary word that may be the name. */
export interface NameLeft {
  written: string;
  sure: boolean;
}

/** The forms of the table's names still in the text, each once. */
export function namesLeft(text: string, table: NameTable): NameLeft[] {
  const out: NameLeft[] = [];
  const seen = new Map<string, number>();
  for (const m of matches(text, table.entities)) {
    const written = text.slice(m.start, m.end).replace(/[*_]/g, '').replace(/\s+/gu, ' ').trim();
    const key = foldName(written);
    const at = seen.get(key);
    if (at !== undefined) {
      if (m.sure) out[at] = { written: out[at].written, sure: true };
      continue;
    }
    seen.set(key, out.length);
    out.push({ written, sure: m.sure });
  }
  return out;
}

/** The forms of the table's names still in the text, each once, as the text writes them. */
export function findNames(text: string, table: NameTable): string[] {
  return namesLeft(text, table).map((n) => n.written);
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
