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
  // One entry per UTF-16 unit of the folded text, joined at the end: reading
  // the last character of a string built by appends would copy it each time.
  const units: string[] = [];
  const from: number[] = [];
  const to: number[] = [];
  const emit = (s: string, start: number, end: number) => {
    for (let k = 0; k < s.length; k += 1) {
      units.push(s[k]);
      from.push(start);
      to.push(end);
    }
  };
  const space = (start: number, end: number) => {
    const last = units[units.length - 1];
    if (last === ' ') to[to.length - 1] = end;
    else if (last !== '.' && last !== '-') emit(' ', start, end);
  };
  const hyphen = (start: number, end: number) => {
    // "Jansen -\nde Boer" is "jansen-de boer".
    if (units[units.length - 1] === ' ') {
      units[units.length - 1] = '-';
      to[to.length - 1] = end;
    } else emit('-', start, end);
  };
  let i = 0;
  while (i < original.length) {
    const unit = original.charCodeAt(i);
    // ASCII, most of any text, by the same rules without the pattern tests.
    if (unit < 0x80) {
      const end = i + 1;
      if (unit === 0x2a || unit === 0x5f || unit === 0x60) {
        // "*", "_" and "`" left out
      } else if (unit === 0x20 || (unit >= 0x09 && unit <= 0x0d)) space(i, end);
      else if (unit === 0x2d) hyphen(i, end);
      else emit(unit >= 0x41 && unit <= 0x5a ? String.fromCharCode(unit + 32) : original[i], i, end);
      i = end;
      continue;
    }
    const code = original.codePointAt(i)!;
    const c = String.fromCodePoint(code);
    const end = i + c.length;
    if (SKIPPED.test(c)) {
      // left out
    } else if (SPACE.test(c)) space(i, end);
    else if (APOSTROPHES.has(c)) emit("'", i, end);
    else if (HYPHENS.has(c)) hyphen(i, end);
    else {
      const folded = foldChar(c);
      // A decomposition that gives white space ("¼" has none, some do) keeps the one-space rule.
      emit(folded.replace(/\s+/gu, ' '), i, end);
    }
    i = end;
  }
  return { text: units.join(''), from, to };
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
