// How a name is found in a text. Both are first folded into one comparable
// form: Unicode compatibility forms ("Ĳ" as "ij"), no diacritics ("Çelik" as
// "celik"), lower case, one kind of apostrophe and hyphen, Markdown emphasis
// and invisible characters left out, every run of white space (a line break
// too) as one space, and no space after a dot ("J. P." as "j.p.") or around
// a hyphen. A name then matches where its folded form occurs and is neither
// preceded nor followed by a Unicode letter or digit. The folded text
// remembers where each of its characters came from, so a match is replaced in
// the text as written.

const SYNTAX = /[\\^$.*+?()[\]{}|/]/g;

/** The text as a pattern that matches it literally (valid under the "u" flag). */
export function escapePattern(text: string): string {
  return text.replace(SYNTAX, '\\$&');
}

/** Length in characters (code points), not UTF-16 units. */
export function charLength(text: string): number {
  return [...text].length;
}

const CODE_FORM = /^\[?[PCQ]\d{3}\]?$/i;

/** A name that is a code ("P001", "[c002]"), never a person's or company's name. */
export function isCodeForm(name: string): boolean {
  const bracketed = name.startsWith('[') === name.endsWith(']');
  return bracketed && CODE_FORM.test(name);
}

// Left out: Markdown emphasis and code marks, and invisible format characters
// (soft hyphen, zero-width space and joiners).
const SKIPPED = /^[*_`\p{Cf}]$/u;
const SPACE = /^\s$/u;
const APOSTROPHES = new Set(["'", '’', '‘', 'ʼ', '´', '′', 'ʹ', '‛']);
const HYPHENS = new Set(['-', '‐', '‑', '‒', '–', '−', '﹣', '－']);
// Letters that no decomposition takes apart.
const SPECIAL: Record<string, string> = {
  ß: 'ss',
  ẞ: 'ss',
  æ: 'ae',
  Æ: 'ae',
  ø: 'o',
  Ø: 'o',
  œ: 'oe',
  Œ: 'oe',
  ł: 'l',
  Ł: 'l',
  đ: 'd',
  Đ: 'd',
  ð: 'd',
  Ð: 'd',
  þ: 'th',
  Þ: 'th',
  ı: 'i',
};
const MARKS = /\p{M}/gu;

function foldChar(c: string): string {
  const code = c.codePointAt(0)!;
  if (code < 0x80) return code >= 0x41 && code <= 0x5a ? String.fromCharCode(code + 32) : c;
  const special = SPECIAL[c];
  if (special !== undefined) return special;
  return c.normalize('NFKD').replace(MARKS, '').toLowerCase();
}

export interface FoldedText {
  /** The folded text. */
  text: string;
  /** For each UTF-16 unit of `text`: where in the original the character it came from starts and ends. */
  from: number[];
  to: number[];
}

/** The text folded for comparison, with where each folded character came from. */
export function foldText(original: string): FoldedText {
  let text = '';
  const from: number[] = [];
  const to: number[] = [];
  const emit = (s: string, start: number, end: number) => {
    for (let k = 0; k < s.length; k += 1) {
      from.push(start);
      to.push(end);
    }
    text += s;
  };
  let i = 0;
  while (i < original.length) {
    const code = original.codePointAt(i)!;
    const c = String.fromCodePoint(code);
    const end = i + c.length;
    if (SKIPPED.test(c)) {
      // left out
    } else if (SPACE.test(c)) {
      const last = text[text.length - 1];
      if (last === ' ') to[to.length - 1] = end;
      else if (last !== '.' && last !== '-') emit(' ', i, end);
    } else if (APOSTROPHES.has(c)) emit("'", i, end);
    else if (HYPHENS.has(c)) {
      // "Jansen -\nde Boer" is "jansen-de boer".
      if (text[text.length - 1] === ' ') {
        text = `${text.slice(0, -1)}-`;
        to[to.length - 1] = end;
      } else emit('-', i, end);
    }
    else {
      const folded = foldChar(c);
      // A decomposition that gives white space ("¼" has none, some do) keeps the one-space rule.
      emit(folded.replace(/\s+/gu, ' '), i, end);
    }
    i = end;
  }
  return { text, from, to };
}

/** A name folded the way texts are, without the white space around it. */
export function foldName(name: string): string {
  return foldText(name.trim()).text.trim();
}

const WORD = /[\p{L}\p{N}]/u;

function wordCharBefore(text: string, at: number): boolean {
  if (at <= 0) return false;
  const low = text.charCodeAt(at - 1);
  const start = low >= 0xdc00 && low <= 0xdfff && at >= 2 ? at - 2 : at - 1;
  return WORD.test(String.fromCodePoint(text.codePointAt(start)!));
}

function wordCharAt(text: string, at: number): boolean {
  if (at >= text.length) return false;
  return WORD.test(String.fromCodePoint(text.codePointAt(at)!));
}

/**
 * The starts of every whole-word occurrence of a folded name in a folded text.
 * A name that begins or ends with a character that is no letter or digit
 * ("J.P.") needs no boundary on that side: the character is one.
 */
export function wholeWordStarts(text: string, name: string): number[] {
  const out: number[] = [];
  if (name === '') return out;
  const openWord = wordCharAt(name, 0);
  const closeWord = wordCharBefore(name, name.length);
  const initials = INITIALS.test(name);
  for (let at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
    const after = at + name.length;
    if (openWord && wordCharBefore(text, at)) continue;
    if (closeWord && wordCharAt(text, after)) continue;
    // Initials are not part of a longer run of initials ("J.P." in "A.J.P.M.").
    if (initials && ((text[at - 1] === '.' && wordCharBefore(text, at - 1)) || (wordCharAt(text, after) && text[after + 1] === '.'))) continue;
    out.push(at);
  }
  return out;
}

const INITIALS = /^(?:\p{L}\.)+$/u;
