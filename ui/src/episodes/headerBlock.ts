// The episode record as a block of "key: value" lines between "---" fences, above its free text.

export interface EpisodeHeader {
  first_day: string;
  preventative: boolean;
  company: string;
}

export interface ParsedHeader {
  /** Null when a fence is missing: the values stay as they were. */
  values: EpisodeHeader | null;
  body: string;
  errors: string[];
}

export function composeHeader(v: EpisodeHeader, body: string): string {
  return `---\nfirst_day: ${v.first_day}\npreventative: ${v.preventative ? 'yes' : 'no'}\ncompany: ${v.company}\n---\n\n${body}`;
}

function validDate(s: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s);
  if (!m) return false;
  const d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
  return d.getUTCFullYear() === +m[1] && d.getUTCMonth() === +m[2] - 1 && d.getUTCDate() === +m[3];
}

/** Reads the block; a key whose line is invalid keeps its value from `previous`. */
export function parseHeader(text: string, previous: EpisodeHeader): ParsedHeader {
  const lines = text.split('\n');
  if (lines[0]?.trim() !== '---') return { values: null, body: text, errors: ['Line 1: document must start with a --- line'] };
  const close = lines.findIndex((l, i) => i > 0 && l.trim() === '---');
  if (close < 0) return { values: null, body: text, errors: [`Line ${lines.length}: missing closing --- line`] };
  const values: EpisodeHeader = { first_day: '', preventative: false, company: '' };
  const errors: string[] = [];
  for (let i = 1; i < close; i++) {
    const m = /^([A-Za-z_]+):\s?(.*)$/.exec(lines[i]);
    if (!m) continue;
    const [, key, raw] = m;
    const value = raw.trim();
    if (key === 'first_day') {
      if (value === '' || validDate(value)) values.first_day = value;
      else {
        values.first_day = previous.first_day;
        errors.push(`Line ${i + 1}: first_day: expected a date like 2026-07-25`);
      }
    } else if (key === 'preventative') {
      const v = value.toLowerCase();
      if (v === 'yes' || v === 'true') values.preventative = true;
      else if (v === 'no' || v === 'false' || v === '') values.preventative = false;
      else {
        values.preventative = previous.preventative;
        errors.push(`Line ${i + 1}: preventative: expected yes or no`);
      }
    } else if (key === 'company') values.company = value;
  }
  let rest = lines.slice(close + 1);
  if (rest[0] === '') rest = rest.slice(1);
  return { values, body: rest.join('\n'), errors };
}
