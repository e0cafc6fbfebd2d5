// Line-level reading of Markdown text for the editor's outline and delete marks.

export interface OutlineHeading {
  level: number;
  text: string;
  line: number;
}

const HEADING = /^(#{1,6}) (.*)$/;
const LIST_ITEM = /^\s*([-*+]|\d+\.) /;

export function splitLines(text: string): string[] {
  return text.split(/\r\n?|\n/);
}

export function headingLevel(line: string): number {
  const m = HEADING.exec(line);
  return m ? m[1].length : 0;
}

/** Headings outside a leading front-matter block, in text order. */
export function parseOutline(text: string): OutlineHeading[] {
  const lines = splitLines(text);
  let start = 0;
  if (lines[0] === '---') {
    const close = lines.indexOf('---', 1);
    if (close > 0) start = close + 1;
  }
  const out: OutlineHeading[] = [];
  for (let i = start; i < lines.length; i++) {
    const m = HEADING.exec(lines[i]);
    if (m) out.push({ level: m[1].length, text: m[2].trim(), line: i });
  }
  return out;
}

/** The last heading at or above the given line, or -1. */
export function activeHeadingIndex(headings: OutlineHeading[], topLine: number): number {
  let found = -1;
  for (let i = 0; i < headings.length && headings[i].line <= topLine; i++) found = i;
  return found;
}

export type DeleteKind = 'section' | 'line';

export function deleteKind(line: string): DeleteKind {
  return headingLevel(line) > 0 ? 'section' : 'line';
}

export function isListLine(line: string): boolean {
  return LIST_ITEM.test(line);
}

/**
 * The character range a delete mark on the 0-based line removes: a heading
 * takes its section up to the next heading of the same or a higher rank; any
 * other line goes with its line break.
 */
export function deletionRange(text: string, lineIndex: number): { from: number; to: number; kind: DeleteKind } {
  const starts: number[] = [];
  const re = /\r\n?|\n/g;
  starts.push(0);
  for (let m = re.exec(text); m; m = re.exec(text)) starts.push(m.index + m[0].length);
  const lines = splitLines(text);
  const from = starts[lineIndex];
  const level = headingLevel(lines[lineIndex]);
  if (level > 0) {
    for (let i = lineIndex + 1; i < lines.length; i++) {
      const l = headingLevel(lines[i]);
      if (l > 0 && l <= level) return { from, to: starts[i], kind: 'section' };
    }
    return { from, to: text.length, kind: 'section' };
  }
  if (lineIndex + 1 < lines.length) return { from, to: starts[lineIndex + 1], kind: 'line' };
  // The last line takes the break before it, so no empty line is left behind.
  const before = lineIndex > 0 ? text.slice(0, from).match(/(\r\n?|\n)$/)?.[0].length ?? 0 : 0;
  return { from: from - before, to: text.length, kind: 'line' };
}
