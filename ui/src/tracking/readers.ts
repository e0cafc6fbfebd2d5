// The `data` objects of questions, symptom check-ins and medication changes,
// read leniently, and the texts and checks built on them.
import { daysBetween } from './dates';
import type { Medication, TrackingEntry } from './types';

const record = (data: unknown): Record<string, unknown> =>
  typeof data === 'object' && data !== null && !Array.isArray(data) ? (data as Record<string, unknown>) : {};
const textOr = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback);

// ---- questions ----

export interface QuestionData {
  answered: boolean;
  answer: string;
  category: string;
}

export function readQuestionData(entry: TrackingEntry): QuestionData {
  const d = record(entry.data);
  return { answered: d.answered === true, answer: textOr(d.answer, ''), category: textOr(d.category, 'General') };
}

export function questionSummary(entry: TrackingEntry): string {
  const q = readQuestionData(entry);
  if (!q.answered) return 'Waiting to ask';
  return q.answer !== '' ? `Answered: ${q.answer}` : 'Answered';
}

export const SUGGESTED_QUESTIONS: readonly { category: string; questions: readonly string[] }[] = [
  {
    category: 'The diagnosis',
    questions: [
      'What exactly has changed since last time?',
      'Where is it now, and has it spread?',
      'What do the scan results mean in plain words?',
      'Can I have a copy of the report?',
    ],
  },
  {
    category: 'Treatment',
    questions: [
      'What are my treatment options, including doing nothing for now?',
      'What is the aim of this treatment — cure, control, or comfort?',
      'How will we know if it is working, and when will we check?',
      'What happens if this treatment does not work?',
    ],
  },
  {
    category: 'What to expect',
    questions: [
      'What side effects are likely, and which ones should worry me?',
      'Who do I ring out of hours, and on what number?',
      'How will this affect how I feel day to day?',
      'How long will I need to be in hospital?',
    ],
  },
  {
    category: 'Looking ahead',
    questions: [
      'What does this mean for the months ahead?',
      'Is there anything I should be planning for now?',
      'Would you tell me honestly if things were getting worse?',
    ],
  },
  {
    category: 'Practical and support',
    questions: [
      'Can I keep working, driving, travelling?',
      'What support is there for my partner and family?',
      "Is there anyone I can talk to about how I'm coping?",
      'Are there trials or other options worth considering?',
    ],
  },
];

export const questionKey = (text: string) => text.trim().toLowerCase();

// ---- symptoms ----

export const SEVERITY_LABELS: readonly { value: number; label: string; colour: string }[] = [
  { value: 0, label: 'None', colour: 'slate' },
  { value: 1, label: 'Mild', colour: 'emerald' },
  { value: 2, label: 'Moderate', colour: 'amber' },
  { value: 3, label: 'Severe', colour: 'orange' },
  { value: 4, label: 'Very severe', colour: 'rose' },
];

export const SYMPTOMS: readonly { key: string; label: string }[] = [
  { key: 'appetite_loss', label: 'Appetite loss' },
  { key: 'constipation', label: 'Constipation' },
  { key: 'cough', label: 'Cough' },
  { key: 'diarrhoea', label: 'Diarrhoea' },
  { key: 'breathlessness', label: 'Breathlessness' },
  { key: 'painful_urination', label: 'Painful urination' },
  { key: 'fatigue', label: 'Fatigue' },
  { key: 'hot_flushes', label: 'Hot flushes' },
  { key: 'nausea', label: 'Nausea' },
  { key: 'pain', label: 'Pain' },
  { key: 'neuropathy', label: 'Numbness or tingling' },
  { key: 'vomiting', label: 'Vomiting' },
];
const STANDARD = new Map(SYMPTOMS.map((s, i) => [s.key, { label: s.label, order: i }]));

export const isStandardSymptom = (key: string) => STANDARD.has(key);
export const standardOrder = (key: string) => STANDARD.get(key)?.order ?? -1;

export function symptomLabel(key: string): string {
  const standard = STANDARD.get(key);
  if (standard) return standard.label;
  const text = key.replace(/_/g, ' ').trim();
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function symptomKey(typed: string): string {
  return typed
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '');
}

export const severityLabel = (value: number) => SEVERITY_LABELS[value]?.label ?? String(value);

export interface SymptomData {
  scores: Record<string, number>;
  note: string;
}

export function readSymptomData(entry: TrackingEntry): SymptomData {
  const d = record(entry.data);
  const scores: Record<string, number> = {};
  if (typeof d.scores === 'object' && d.scores !== null && !Array.isArray(d.scores)) {
    for (const [key, value] of Object.entries(d.scores as Record<string, unknown>)) {
      if (typeof value === 'number' && Number.isFinite(value)) scores[key] = Math.min(4, Math.max(0, Math.round(value)));
    }
  }
  return { scores, note: textOr(d.note, '') };
}

export function symptomSummary(entry: TrackingEntry): string {
  const raised = Object.entries(readSymptomData(entry).scores)
    .filter(([, v]) => v > 0)
    .sort((a, b) => b[1] - a[1]); // a stable sort keeps equal ones in stored order
  if (raised.length === 0) return 'Nothing troubling reported';
  const shown = raised.slice(0, 3).map(([k, v]) => `${symptomLabel(k)} ${v}`).join(', ');
  return raised.length > 3 ? `${shown}, +${raised.length - 3} more` : shown;
}

export function lastCheckInText(lastDate: string, today: string): string | null {
  const d = daysBetween(lastDate, today);
  if (d === null) return null;
  if (d <= 0) return 'Last check-in: today';
  if (d === 1) return 'Last check-in: yesterday';
  if (d < 14) return `Last check-in: ${d} days ago`;
  return `Last check-in: ${Math.round(d / 7)} weeks ago`;
}

// ---- medications ----

export type MedicationAction = 'started' | 'stopped' | 'changed';

export interface MedicationChange {
  action: MedicationAction;
  drug: string;
  dose: string;
}

export function readMedicationChange(entry: TrackingEntry): MedicationChange {
  const d = record(entry.data);
  const action: MedicationAction = d.action === 'stopped' || d.action === 'changed' ? d.action : 'started';
  return { action, drug: textOr(d.drug, ''), dose: textOr(d.dose, '') };
}

export const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export function medicationSummary(entry: TrackingEntry): string | null {
  const c = readMedicationChange(entry);
  return c.action === 'started' && c.dose !== '' ? `Dose: ${c.dose}` : null;
}

export const normaliseDrugName = (text: string) => text.trim().toLowerCase().replace(/\s+/g, ' ');

export function medicationChangeText(entry: TrackingEntry): string {
  const c = readMedicationChange(entry);
  const drug = c.drug !== '' ? c.drug : 'Medication';
  if (c.action === 'stopped') return `Stopped ${drug}`;
  if (c.action === 'changed') return c.dose ? `Changed ${drug} — now ${c.dose}` : `Changed ${drug}`;
  return c.dose ? `Started ${drug} ${c.dose}` : `Started ${drug}`;
}

/** Medication changes, newest first. */
export function medicationChanges(entries: readonly TrackingEntry[]): TrackingEntry[] {
  return entries
    .filter((e) => e.kind === 'medication')
    .sort((a, b) => (a.date !== b.date ? (a.date < b.date ? 1 : -1) : b.createdAt - a.createdAt));
}

export function medicationListStatus(confirmedAt: string | null, today: string): { text: string; stale: boolean } {
  if (!confirmedAt) return { text: 'This list has never been confirmed.', stale: true };
  const d = daysBetween(confirmedAt, today);
  if (d === null) return { text: `Last confirmed ${confirmedAt}.`, stale: false };
  if (d <= 0) return { text: 'Confirmed today.', stale: false };
  if (d === 1) return { text: 'Confirmed yesterday.', stale: false };
  if (d < 28) return { text: `Confirmed ${d} days ago.`, stale: false };
  return { text: `Confirmed ${Math.round(d / 7)} weeks ago — worth checking before the next appointment.`, stale: true };
}

export function medicationDisagreements(
  list: readonly Medication[],
  entries: readonly TrackingEntry[],
): { drug: string; message: string }[] {
  const latest = new Map<string, MedicationChange>();
  for (const e of medicationChanges(entries)) {
    const change = readMedicationChange(e);
    const key = normaliseDrugName(change.drug);
    if (key !== '' && !latest.has(key)) latest.set(key, change);
  }
  const onList = new Set(list.map((m) => normaliseDrugName(m.name)));
  const out: { drug: string; message: string }[] = [];
  for (const [key, c] of latest)
    if (c.action === 'stopped' && onList.has(key)) out.push({ drug: c.drug, message: 'recorded as stopped, but still on the current list' });
  for (const [key, c] of latest)
    if (c.action !== 'stopped' && !onList.has(key)) out.push({ drug: c.drug, message: `recorded as ${c.action}, but not on the current list` });
  return out;
}
