// The import of a caregiver's details from its web page: the model's prompt,
// the reading of its answer and the merge into the form's empty fields.
import { withoutThinking } from '../shared/thinking';
import { CONTACT_KEYS } from './form';
import type { CompanyForm, ProfessionalForm } from './types';

export const NO_ADDRESS = 'Voer eerst een website-URL in.';
export const NO_JSON = 'De AI gaf geen geldige JSON terug.';
export const NOTHING_FILLED = 'No new details found to fill in.';
/** The largest whole number the record's wait time holds. */
const U32_MAX = 4294967295;

const SHAPE =
  '{"name": string, "contact": {"phone": string, "email": string, "address": string, "postalCode": string, "city": string, "website": string, "contactUrl": string, "aanmeldenUrl": string}, "careTypes": string[], "averageWaitTimeDays": number, "professionals": [{"name": string, "title": string, "bigRegistration": string, "specializations": string[], "directEmail": string, "directPhone": string}], "notesSummary": string}';

export function importSystemPrompt(professionTypes: readonly string[]): string {
  return [
    'You extract structured contact details for a Dutch healthcare practice (caregiver) from the plain text of its website. Respond with ONLY a JSON object, no prose, matching exactly this shape:',
    SHAPE,
    `Rules: omit any field you cannot find (do not invent values). \`careTypes\` should use values from this list where possible: ${professionTypes.join(', ')}; otherwise use a short free-text label. \`contactUrl\` is the contact page, \`aanmeldenUrl\` is the registration/aanmelden page. \`notesSummary\` is a short Dutch markdown summary of any other useful info (approach, specialisms, opening hours, insurance).`,
  ].join('\n');
}

/** The JSON object of the answer: thinking removed, from the first "{" to the last "}". */
export function parseImportAnswer(answer: string): Record<string, unknown> {
  const text = withoutThinking(answer);
  const first = text.indexOf('{');
  const last = text.lastIndexOf('}');
  if (first < 0 || last < first) throw new Error(NO_JSON);
  const value: unknown = JSON.parse(text.slice(first, last + 1));
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/** An answer's value counts unless it is absent, "", 0, false or null. */
const counts = (v: unknown) => v !== undefined && v !== null && v !== '' && v !== 0 && v !== false;
/** A counting scalar as text; lists and objects are not texts. */
const asText = (v: unknown): string | undefined =>
  counts(v) && (typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean') ? String(v) : undefined;
const record = (v: unknown): Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

/** A wait time is a whole number of days from 0 up; a fraction or a negative number is not taken. */
const wholeDays = (v: unknown): number | undefined =>
  typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= U32_MAX ? v : undefined;

function importedProfessional(entry: unknown, newId: () => string): ProfessionalForm | null {
  const e = record(entry);
  const name = asText(e.name);
  if (name === undefined) return null;
  const p: ProfessionalForm = { id: newId(), name, acceptingNewPatients: true };
  const title = asText(e.title);
  const big = asText(e.bigRegistration);
  const email = asText(e.directEmail);
  const phone = asText(e.directPhone);
  if (title !== undefined) p.title = title;
  if (big !== undefined) p.bigRegistration = big;
  if (Array.isArray(e.specializations)) p.specializations = e.specializations.map((s) => String(s));
  if (email !== undefined) p.directEmail = email;
  if (phone !== undefined) p.directPhone = phone;
  return p;
}

/**
 * The answer laid into the form's empty fields, with a label for each field
 * filled in the fixed order; the notes are the one field added to.
 */
export function mergeImport(
  form: CompanyForm,
  answer: Record<string, unknown>,
  newId: () => string = () => crypto.randomUUID(),
): { form: CompanyForm; labels: string[] } {
  const out: CompanyForm = { ...form, contact: { ...form.contact } };
  const labels: string[] = [];
  const name = asText(answer.name);
  if (form.name === '' && name !== undefined) {
    out.name = name;
    labels.push('naam');
  }
  const contact = record(answer.contact);
  for (const [key] of CONTACT_KEYS) {
    const value = asText(contact[key]);
    if ((form.contact[key] ?? '') === '' && value !== undefined) {
      out.contact[key] = value;
      labels.push(key);
    }
  }
  if (form.careTypes.length === 0 && Array.isArray(answer.careTypes)) {
    const types: string[] = [];
    for (const t of answer.careTypes) {
      const trimmed = typeof t === 'string' ? t.trim() : '';
      if (trimmed !== '' && !types.includes(trimmed)) types.push(trimmed);
    }
    if (types.length > 0) {
      out.careTypes = types;
      labels.push('zorgtypes');
    }
  }
  const days = wholeDays(answer.averageWaitTimeDays);
  if (form.averageWaitTimeDays == null && days !== undefined) {
    out.averageWaitTimeDays = days;
    labels.push('wachttijd');
  }
  if (form.professionals.length === 0 && Array.isArray(answer.professionals)) {
    const found = answer.professionals.map((e) => importedProfessional(e, newId)).filter((p) => p !== null);
    if (found.length > 0) {
      out.professionals = found;
      labels.push(`${found.length} professional(s)`);
    }
  }
  const summary = typeof answer.notesSummary === 'string' ? answer.notesSummary.trim() : '';
  if (summary !== '') {
    out.notes = form.notes === '' ? summary : `${form.notes}\n\n${summary}`;
    labels.push('notities');
  }
  return { form: out, labels };
}

export const importInfoLine = (labels: readonly string[]) => (labels.length > 0 ? `Ingevuld: ${labels.join(', ')}.` : NOTHING_FILLED);
