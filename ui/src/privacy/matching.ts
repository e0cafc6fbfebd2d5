// How a name is found in a text. Both are first folded into one comparable
// form: escapes decoded ("%40", "&#64;", "\u0040" as "@"), Unicode
// compatibility forms ("Ĳ" as "ij"), no diacritics ("Çelik" as "celik"), lower
// case, one kind of apostrophe and hyphen, Markdown emphasis and invisible
// characters left out, every run of white space (a line break too) as one
// space, and no space after a dot ("J. P." as "j.p.") or around a hyphen. A
// name then matches where its folded form occurs and is neither preceded nor
// followed by a Unicode letter or digit. The folded text remembers where each
// of its characters came from, so a match is replaced in the text as written.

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

const isHex = (unit: number) => (unit >= 0x30 && unit <= 0x39) || (unit >= 0x41 && unit <= 0x46) || (unit >= 0x61 && unit <= 0x66);
const hexAt = (text: string, at: number, count: number) => {
  for (let k = 0; k < count; k += 1) if (!isHex(text.charCodeAt(at + k))) return false;
  return true;
};

const ENTITIES: Record<string, string> = {
  amp: '&', commat: '@', period: '.', colon: ':', sol: '/', lowbar: '_', hyphen: '-', dash: '-', apos: "'", quot: '"',
  lt: '<', gt: '>', nbsp: ' ', shy: '\u00ad',
};
const UTF8 = new TextDecoder('utf-8', { fatal: true });

function codePointText(code: number): string | null {
  return code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : null;
}

/**
 * The escape that starts at `at`, decoded: a run of "%XX" (once more
 * encoded as "%25XX" too) that is UTF-8, "&#64;", "&#x40;", "&commat;",
 * "\u0040", "\u{40}" or "\x40". None where no escape starts.
 */
function escapeAt(text: string, at: number): { text: string; end: number } | null {
  const unit = text.charCodeAt(at);
  if (unit === 0x25) {
    const bytes: number[] = [];
    let k = at;
    while (text.charCodeAt(k) === 0x25) {
      if (text.startsWith('25', k + 1) && hexAt(text, k + 3, 2)) {
        bytes.push(parseInt(text.slice(k + 3, k + 5), 16));
        k += 5;
      } else if (hexAt(text, k + 1, 2)) {
        bytes.push(parseInt(text.slice(k + 1, k + 3), 16));
        k += 3;
      } else break;
    }
    if (bytes.length === 0) return null;
    try {
      return { text: UTF8.decode(new Uint8Array(bytes)), end: k };
    } catch {
      return null;
    }
  }
  if (unit === 0x26) {
    const m = /^&(?:#(\d{1,7})|#[xX]([0-9a-fA-F]{1,6})|([a-zA-Z]{2,8}));/.exec(text.slice(at, at + 12));
    if (!m) return null;
    const decoded = m[3] !== undefined ? (ENTITIES[m[3].toLowerCase()] ?? null) : codePointText(m[1] !== undefined ? Number(m[1]) : parseInt(m[2], 16));
    return decoded === null ? null : { text: decoded, end: at + m[0].length };
  }
  if (unit === 0x5c) {
    const kind = text[at + 1];
    let code = -1;
    let end = at;
    if (kind === 'u' && hexAt(text, at + 2, 4)) [code, end] = [parseInt(text.slice(at + 2, at + 6), 16), at + 6];
    else if (kind === 'x' && hexAt(text, at + 2, 2)) [code, end] = [parseInt(text.slice(at + 2, at + 4), 16), at + 4];
    else if (kind === 'u' && text[at + 2] === '{') {
      const m = /^\{([0-9a-fA-F]{1,6})\}/.exec(text.slice(at + 2, at + 10));
      if (m) [code, end] = [parseInt(m[1], 16), at + 2 + m[0].length];
    }
    const decoded = code < 0 ? null : codePointText(code);
    return decoded === null ? null : { text: decoded, end };
  }
  return null;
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
  const ascii = (unit: number, c: string, start: number, end: number) => {
    if (unit === 0x2a || unit === 0x5f || unit === 0x60) {
      // "*", "_" and "`" left out
    } else if (unit === 0x20 || (unit >= 0x09 && unit <= 0x0d)) space(start, end);
    else if (unit === 0x2d) hyphen(start, end);
    else emit(unit >= 0x41 && unit <= 0x5a ? String.fromCharCode(unit + 32) : c, start, end);
  };
  const other = (c: string, start: number, end: number) => {
    if (SKIPPED.test(c)) {
      // left out
    } else if (SPACE.test(c)) space(start, end);
    else if (APOSTROPHES.has(c)) emit("'", start, end);
    else if (HYPHENS.has(c)) hyphen(start, end);
    else {
      const folded = foldChar(c);
      // A decomposition that gives white space ("¼" has none, some do) keeps the one-space rule.
      emit(folded.replace(/\s+/gu, ' '), start, end);
    }
  };
  let i = 0;
  while (i < original.length) {
    const unit = original.charCodeAt(i);
    if (unit === 0x25 || unit === 0x26 || unit === 0x5c) {
      const escape = escapeAt(original, i);
      if (escape !== null) {
        // Each decoded character stands for the whole escape.
        for (const c of escape.text) {
          const code = c.codePointAt(0)!;
          if (code < 0x80) ascii(code, c, i, escape.end);
          else other(c, i, escape.end);
        }
        i = escape.end;
        continue;
      }
    }
    // ASCII, most of any text, by the same rules without the pattern tests.
    if (unit < 0x80) {
      ascii(unit, original[i], i, i + 1);
      i += 1;
      continue;
    }
    const c = String.fromCodePoint(original.codePointAt(i)!);
    other(c, i, i + c.length);
    i += c.length;
  }
  return { text: units.join(''), from, to };
}

/** A name folded the way texts are, without the white space around it. */
export function foldName(name: string): string {
  return foldText(name.trim()).text.trim();
}

const WORD = /[\p{L}\p{N}]/u;

function isWordCode(code: number): boolean {
  if (code < 0x80) return (code >= 0x30 && code <= 0x39) || (code >= 0x61 && code <= 0x7a) || (code >= 0x41 && code <= 0x5a);
  return WORD.test(String.fromCodePoint(code));
}

function wordCharBefore(text: string, at: number): boolean {
  if (at <= 0) return false;
  const low = text.charCodeAt(at - 1);
  const start = low >= 0xdc00 && low <= 0xdfff && at >= 2 ? at - 2 : at - 1;
  return isWordCode(text.codePointAt(start)!);
}

function wordCharAt(text: string, at: number): boolean {
  if (at >= text.length) return false;
  return isWordCode(text.codePointAt(at)!);
}

// Initials, with or without their last dot: "j.p.", "j.p".
const INITIALS = /^(?:\p{L}\.)+\p{L}?$/u;

/** Whether a folded name occurs at `at` as a whole word (see `wholeWordStarts`). */
function occursAt(text: string, name: string, at: number): boolean {
  if (!text.startsWith(name, at)) return false;
  const after = at + name.length;
  if (wordCharAt(name, 0) && wordCharBefore(text, at)) return false;
  if (wordCharBefore(name, name.length) && wordCharAt(text, after)) return false;
  // Initials are not part of a longer run of initials ("J.P." in "A.J.P.M.", "J.P" in "J.P.M").
  if (INITIALS.test(name)) {
    if (text[at - 1] === '.' && wordCharBefore(text, at - 1)) return false;
    if (name.endsWith('.') ? wordCharAt(text, after) && text[after + 1] === '.' : text[after] === '.' && wordCharAt(text, after + 1)) return false;
  }
  return true;
}

/**
 * The starts of every whole-word occurrence of a folded name in a folded text.
 * A name that begins or ends with a character that is no letter or digit
 * ("J.P.") needs no boundary on that side: the character is one.
 */
export function wholeWordStarts(text: string, name: string): number[] {
  const out: number[] = [];
  if (name === '') return out;
  for (let at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) if (occursAt(text, name, at)) out.push(at);
  return out;
}

/** The first run of letters and digits of a folded text, and where it starts. */
function firstWord(text: string): { word: string; at: number } | null {
  let at = 0;
  while (at < text.length && !wordCharAt(text, at)) at += 1;
  if (at === text.length) return null;
  let end = at;
  while (end < text.length && wordCharAt(text, end)) end += text.codePointAt(end)! > 0xffff ? 2 : 1;
  return { word: text.slice(at, end), at };
}

/**
 * `wholeWordStarts` of many names at once, by one pass over the words of
 * the text: an occurrence's first word is a whole word of the text, so each
 * word is looked up among the names' first words instead of searching the
 * whole text once per name.
 */
export function wholeWordStartsOfAll(text: string, names: readonly string[]): number[][] {
  const out: number[][] = names.map(() => []);
  const byWord = new Map<string, { index: number; offset: number }[]>();
  names.forEach((name, index) => {
    const first = firstWord(name);
    if (first === null) {
      out[index] = wholeWordStarts(text, name);
      return;
    }
    const list = byWord.get(first.word);
    const entry = { index, offset: first.at };
    if (list) list.push(entry);
    else byWord.set(first.word, [entry]);
  });
  if (byWord.size === 0) return out;
  let at = 0;
  while (at < text.length) {
    const code = text.codePointAt(at)!;
    if (!isWordCode(code)) {
      at += code > 0xffff ? 2 : 1;
      continue;
    }
    let end = at;
    while (end < text.length && wordCharAt(text, end)) end += text.codePointAt(end)! > 0xffff ? 2 : 1;
    const candidates = byWord.get(text.slice(at, end));
    if (candidates) {
      for (const { index, offset } of candidates) {
        const start = at - offset;
        if (start >= 0 && occursAt(text, names[index], start)) out[index].push(start);
      }
    }
    at = end;
  }
  return out;
}
