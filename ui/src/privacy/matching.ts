// Whole-word matching of names: case folded, bounded by anything but a Unicode
// letter or digit. The regex works on the original text, so a character whose
// lower case is longer (such as "İ") never shifts a match.

const SYNTAX = /[\\^$.*+?()[\]{}|/]/g;

/** The text as a pattern that matches it literally (valid under the "u" flag). */
export function escapePattern(text: string): string {
  return text.replace(SYNTAX, '\\$&');
}

function wholeWord(name: string): RegExp {
  return new RegExp(`(?<![\\p{L}\\p{N}])${escapePattern(name)}(?![\\p{L}\\p{N}])`, 'giu');
}

export function containsWholeWord(text: string, name: string): boolean {
  return name !== '' && wholeWord(name).test(text);
}

/** Every whole-word match of the name replaced by the code, inserted literally. */
export function replaceWholeWords(text: string, name: string, code: string): string {
  if (name === '') return text;
  return text.replace(wholeWord(name), () => code);
}

/** Every occurrence of a code, in any letter case, replaced by the name, inserted literally. */
export function replaceCode(text: string, code: string, name: string): string {
  if (code === '') return text;
  return text.replace(new RegExp(escapePattern(code), 'giu'), () => name);
}

/** Length in characters (code points), not UTF-16 units. */
export function charLength(text: string): number {
  return [...text].length;
}

const CODE_FORM = /^\[?[PC]\d{3}\]?$/i;

/** A name that is a code ("P001", "[c002]"), never a person's or company's name. */
export function isCodeForm(name: string): boolean {
  const bracketed = name.startsWith('[') === name.endsWith(']');
  return bracketed && CODE_FORM.test(name);
}
