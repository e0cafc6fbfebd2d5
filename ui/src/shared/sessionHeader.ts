// A record's fields as a block of "key: value" lines between "---" fences above
// its free text: the schemas, the text made from values, and the parse back.

export type HeaderKind = 'text' | 'date' | 'datetime' | 'bool' | 'sex' | 'age';
export type HeaderValue = string | boolean;
export type HeaderValues = Record<string, HeaderValue>;

export interface HeaderField {
  key: string;
  kind: HeaderKind;
  /** Left out of the text while its value is empty or false. */
  omitWhenEmpty?: boolean;
}

export type HeaderSchema = readonly HeaderField[];

/** The consultation's header; the first sick day stays out while it is empty and sick-leave tracking is off. */
export function consultationSchema(sickLeaveTracking: boolean): HeaderSchema {
  return [
    { key: 'company', kind: 'text' },
    { key: 'first', kind: 'text' },
    { key: 'prefix', kind: 'text' },
    { key: 'last', kind: 'text' },
    { key: 'dob', kind: 'date' },
    { key: 'appointment', kind: 'datetime' },
    { key: 'first_day', kind: 'date', omitWhenEmpty: !sickLeaveTracking },
  ];
}

export const PRIVATE_SESSION_SCHEMA: HeaderSchema = [
  { key: 'appointment', kind: 'datetime' },
  { key: 'sex', kind: 'sex' },
  { key: 'age', kind: 'age' },
];

export const EPISODE_SCHEMA: HeaderSchema = [
  { key: 'first_day', kind: 'date' },
  { key: 'preventative', kind: 'bool' },
  { key: 'company', kind: 'text' },
];

export const KIND_MESSAGES: Record<Exclude<HeaderKind, 'text'>, string> = {
  date: 'expected a date like 2026-07-25',
  datetime: 'expected a date+time like 2026-07-25T14:00',
  bool: 'expected yes or no',
  sex: 'expected M, F or X (or empty)',
  age: 'expected an age between 0 and 120',
};

/** The values a kind offers after its key's colon. */
export const KIND_CHOICES: Partial<Record<HeaderKind, readonly string[]>> = { bool: ['yes', 'no'], sex: ['M', 'F', 'X'] };

const emptyOf = (kind: HeaderKind): HeaderValue => (kind === 'bool' ? false : '');

export function isCalendarDate(s: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s);
  if (!m) return false;
  const d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
  return d.getUTCFullYear() === +m[1] && d.getUTCMonth() === +m[2] - 1 && d.getUTCDate() === +m[3];
}

/** The value of a line of this kind, or undefined when the line is invalid. */
export function parseKind(kind: HeaderKind, raw: string): HeaderValue | undefined {
  const v = raw.trim();
  switch (kind) {
    case 'text':
      return v;
    case 'date':
      return v === '' || isCalendarDate(v) ? v : undefined;
    case 'datetime': {
      if (v === '') return v;
      const m = /^(\d{4}-\d{2}-\d{2})T([01]\d|2[0-3]):[0-5]\d$/.exec(v);
      return m && isCalendarDate(m[1]) ? v : undefined;
    }
    case 'bool': {
      const l = v.toLowerCase();
      if (l === '' || l === 'no' || l === 'false') return false;
      if (l === 'yes' || l === 'true') return true;
      return undefined;
    }
    case 'sex': {
      const u = v.toUpperCase();
      return u === '' || u === 'M' || u === 'F' || u === 'X' ? u : undefined;
    }
    case 'age':
      return v === '' || (/^\d+$/.test(v) && Number(v) <= 120) ? v : undefined;
  }
}

function shown(kind: HeaderKind, value: HeaderValue | undefined): string {
  if (kind === 'bool') return value === true ? 'yes' : 'no';
  return value === undefined || value === false || value === true ? '' : String(value);
}

/** The editor's text: the fenced block (schema keys, then the kept extra lines), an empty line, the body. */
export function composeHeader(schema: HeaderSchema, values: HeaderValues, body: string, extra: readonly string[] = []): string {
  const lines = schema
    .filter((f) => !(f.omitWhenEmpty && (values[f.key] === '' || values[f.key] === false || values[f.key] === undefined)))
    .map((f) => `${f.key}: ${shown(f.kind, values[f.key])}`.trimEnd());
  return ['---', ...lines, ...extra, '---', '', body].join('\n');
}

export interface ParsedHeader {
  /** Null when a fence is missing: nothing is applied. */
  values: HeaderValues | null;
  body: string;
  /** Block lines that are not schema keys, shown again on the next rewrite. */
  extra: string[];
  /** "Line {n}: {key}: {message}", or "Line {n}: {message}" for a fence. */
  errors: string[];
}

const LINE = /^([A-Za-z_][A-Za-z0-9_]*):\s?(.*)$/;

/** Reads the block; a key whose line is invalid keeps its value from `previous`, a key left out becomes empty. */
export function parseHeader(text: string, schema: HeaderSchema, previous: HeaderValues): ParsedHeader {
  const lines = text.split('\n');
  let open = 0;
  while (open < lines.length && lines[open].trim() === '') open++;
  if (open >= lines.length || lines[open].trimEnd() !== '---')
    return { values: null, body: text, extra: [], errors: ['Line 1: document must start with a --- line'] };
  let close = -1;
  for (let i = open + 1; i < lines.length; i++) {
    if (lines[i].trimEnd() === '---') {
      close = i;
      break;
    }
  }
  if (close < 0) return { values: null, body: text, extra: [], errors: [`Line ${lines.length}: missing closing --- line`] };

  const values: HeaderValues = {};
  for (const f of schema) values[f.key] = emptyOf(f.kind);
  const extra: string[] = [];
  const errors: string[] = [];
  for (let i = open + 1; i < close; i++) {
    const m = LINE.exec(lines[i]);
    const field = m ? schema.find((f) => f.key === m[1]) : undefined;
    if (!m || !field) {
      if (lines[i].trim() !== '') extra.push(lines[i]);
      continue;
    }
    const v = parseKind(field.kind, m[2]);
    if (v === undefined) {
      values[field.key] = previous[field.key] ?? emptyOf(field.kind);
      errors.push(`Line ${i + 1}: ${field.key}: ${KIND_MESSAGES[field.kind as Exclude<HeaderKind, 'text'>]}`);
    } else values[field.key] = v;
  }
  let rest = lines.slice(close + 1);
  if (rest[0] === '') rest = rest.slice(1);
  return { values, body: rest.join('\n'), extra, errors };
}

/** The schema keys of two value sets agree (the editor's test for a change made outside it). */
export function sameValues(schema: HeaderSchema, a: HeaderValues, b: HeaderValues): boolean {
  return schema.every((f) => (a[f.key] ?? emptyOf(f.kind)) === (b[f.key] ?? emptyOf(f.kind)));
}
