// Whether an ordinary word that is also a name ("bos", "meer", "groen")
// stands where the text has it as the name or as the word. Dutch writes a name
// with a capital and a word in lower case, so a capital inside a sentence, a
// title or initials before it, a hyphen to another part of the name, capitals
// throughout, or a cell or heading of its own make it the name; lower case in
// running text makes it the word. At the start of a sentence the capital says
// nothing: a bare noun seldom opens a sentence and is the name there, while a
// word that often does ("Meer dan", "Zorg dat") leaves the question open.
import { foldName } from './matching';
import type { NameForm } from './nameForms';
import { TITLES } from './ordinaryWords';

/** "name": code it; "word": leave it; "unsure": leave it, and ask before it leaves. */
export type Standing = 'name' | 'word' | 'unsure';

const HYPHEN = /^[-‐‑‒–−﹣－]$/u;
const LETTER = /^\p{L}$/u;
const LETTER_OR_APOSTROPHE = /^[\p{L}'’]$/u;
const UPPER = /^\p{Lu}$/u;
// Left out when looking at the text around a word: Markdown emphasis and quotes.
const MARKS = new Set(['*', '_', '`', '"', '“', '”', '„', '‘', "'", '’', '(', '[', '«', '»']);
// With their dots: "WIA" and "GGZ" before a word are no initials.
const INITIALS = /^(?:\p{Lu}\.){1,4}$/u;
const PREFIXES = new Set(['de', 'den', 'der', 'van', 'von', "'t", 'ten', 'ter', 'te', 'het', 'in', 'op']);

const charAt = (text: string, at: number) => (at >= 0 && at < text.length ? String.fromCodePoint(text.codePointAt(at)!) : '');
const charBefore = (text: string, at: number) => {
  if (at <= 0) return '';
  const low = text.charCodeAt(at - 1);
  return String.fromCodePoint(text.codePointAt(low >= 0xdc00 && low <= 0xdfff && at >= 2 ? at - 2 : at - 1)!);
};

/** Where the text before `at` has its last character that is not a space or a mark. */
function backOverMarks(text: string, at: number): number {
  let k = at;
  while (k > 0) {
    const c = charBefore(text, k);
    if (c === ' ' || c === '\t' || c === '\u00a0' || MARKS.has(c)) k -= c.length;
    else break;
  }
  return k;
}

/** The word (letters and dots) that ends at `at`, as written. */
function wordBefore(text: string, at: number): { word: string; start: number } {
  let k = at;
  while (k > 0) {
    const c = charBefore(text, k);
    if (LETTER.test(c) || c === '.') k -= c.length;
    else break;
  }
  return { word: text.slice(k, at), start: k };
}

/** A title, a form of address or initials right before `at`: "dhr.", "mevrouw", "de heer", "J.P.". */
export function afterTitleOrInitials(text: string, at: number): boolean {
  const { word } = wordBefore(text, backOverMarks(text, at));
  if (word === '') return false;
  return TITLES.has(foldName(word).replace(/\.+$/u, '')) || INITIALS.test(word);
}

/** The name word joined by a hyphen to the match, folded ("smit" of "Smit-de Graaf"); null when no hyphen joins one. */
function hyphenPartner(text: string, start: number, end: number): string | null {
  const before = charBefore(text, start);
  if (HYPHEN.test(before) && LETTER.test(charBefore(text, start - before.length))) {
    return foldName(wordBefore(text, start - before.length).word.replace(/\./gu, ''));
  }
  const after = charAt(text, end);
  if (HYPHEN.test(after) && LETTER.test(charAt(text, end + after.length))) {
    // Past the prefix of the part after it: "de" of "-de Graaf".
    let k = end + after.length;
    for (;;) {
      let stop = k;
      while (stop < text.length && LETTER_OR_APOSTROPHE.test(charAt(text, stop))) stop += charAt(text, stop).length;
      const word = text.slice(k, stop);
      if (!PREFIXES.has(foldName(word)) || text[stop] !== ' ') return foldName(word);
      k = stop + 1;
    }
  }
  return null;
}

/** The line from its start (or the cell from its bar) to `at`, without the marks of a list item or heading. */
function leadOfLine(text: string, at: number): { lead: string; bar: boolean } {
  let k = at;
  while (k > 0 && text[k - 1] !== '\n' && text[k - 1] !== '|') k -= 1;
  return { lead: text.slice(k, at), bar: k > 0 && text[k - 1] === '|' };
}

const EMPTY_LEAD = /^[\s*_`]*(?:(?:#{1,6}|[-*+•>]|\d{1,3}[.)])[ \t]+)?[\s*_`]*$/u;

/** Alone in its table cell, heading or line. */
function alone(text: string, start: number, end: number): boolean {
  if (!EMPTY_LEAD.test(leadOfLine(text, start).lead)) return false;
  let k = end;
  while (k < text.length && /[ \t*_`.:,;!?]/u.test(text[k])) k += 1;
  return k === text.length || text[k] === '\n' || text[k] === '\r' || text[k] === '|';
}

/** At the start of a sentence, a line, a list item, a cell or a heading. */
function sentenceStart(text: string, at: number): boolean {
  const k = backOverMarks(text, at);
  if (k === 0) return true;
  const c = text[k - 1];
  if (c === '\n' || c === '\r' || c === '|' || c === '#' || c === '.' || c === '!' || c === '?' || c === ':') return true;
  return EMPTY_LEAD.test(leadOfLine(text, at).lead);
}

/** Whose name a form is: its other words, folded, and whether it is an organisation's. */
export interface Owner {
  nameWords: ReadonlySet<string>;
  organisation: boolean;
}

/**
 * How a match of a form that ends in an ordinary word stands in `text`
 * (`start` to `end`, as written). A hyphen joins a person's name to another
 * ("Bos-Verhoeven"), an organisation's never: there it is a compound word
 * ("Noord-Holland").
 */
export function standing(text: string, start: number, end: number, form: NameForm, owner: Owner): Standing {
  const written = text.slice(start, end);
  const letters = written.replace(/[^\p{L}]/gu, '');
  if ([...letters].length >= 2 && letters === letters.toUpperCase() && letters !== letters.toLowerCase()) return 'name';
  const partner = hyphenPartner(text, start, end);
  if (partner !== null && owner.nameWords.has(partner)) return 'name';
  if (afterTitleOrInitials(text, start)) return 'name';
  const words = written.replace(/[*_`]/gu, '').trim().split(/\s+/u);
  const initial = [...words[words.length - 1]].find((c) => LETTER.test(c)) ?? '';
  if (!UPPER.test(initial)) return 'word';
  // After its prefix the word is never where a sentence starts: "De Boer belde."
  if (words.length > 1) return 'name';
  if (partner !== null && owner.organisation) return 'word';
  if (partner === null && alone(text, start, end)) return 'name';
  if (partner !== null || sentenceStart(text, start)) {
    if (form.word === 'noun') return 'name';
    return form.shortened ? 'word' : 'unsure';
  }
  return 'name';
}
