// The organisation dialog's form: loading it from a record, the record a save
// sends, and the reading of its number inputs.
import {
  ORGANIZATION_TYPES,
  type CaregiverProfessionalRecord,
  type CompanyForm,
  type CompanyMetadata,
  type ContactForm,
  type ContactKey,
  type OrganizationType,
  type ProfessionalForm,
  type ReferralType,
} from './types';

/** The application's report deadline when neither organisation sets one. */
export const DEFAULT_DEADLINE_HOURS = 48;
/** The largest whole number the record's counters hold. */
const U32_MAX = 4294967295;

export const KIND_TEXTS: Record<OrganizationType, { label: string; group: string; explanation: string }> = {
  client: { label: 'Client', group: 'Clients', explanation: ' = company you work for directly as bedrijfsarts.' },
  arbodienst: { label: 'Arbodienst', group: 'Arbodiensten', explanation: ' = agency that contracts you or rents you out to their clients.' },
  referral: {
    label: 'Healthcare',
    group: 'Healthcare',
    explanation: ' = organisation for referrals or sessions (e.g. psychologist, physiotherapist).',
  },
};

export const REFERRAL_TYPES: readonly { value: ReferralType; label: string }[] = [
  { value: 'direct', label: 'Direct' },
  { value: 'arbodienst', label: 'Via Arbodienst' },
  { value: 'other', label: 'Other' },
];

/** Display names of older care-type codes. */
export const CARE_TYPE_LABELS: Readonly<Record<string, string>> = {
  psychologist: 'Psycholoog',
  physiotherapist: 'Fysiotherapeut',
  occupational_therapist: 'Ergotherapeut',
  dietitian: 'Diëtist',
  social_worker: 'Maatschappelijk werker',
  coach: 'Coach',
  other: 'Overig',
};

/** The form's contact keys in their fixed order, with the record's key of each. */
export const CONTACT_KEYS: readonly (readonly [ContactKey, keyof NonNullable<CompanyMetadata['contact']>])[] = [
  ['phone', 'phone'],
  ['email', 'email'],
  ['address', 'address'],
  ['postalCode', 'postal_code'],
  ['city', 'city'],
  ['website', 'website'],
  ['contactUrl', 'contact_url'],
  ['aanmeldenUrl', 'aanmelden_url'],
];

export const kindOf = (value: unknown): OrganizationType =>
  ORGANIZATION_TYPES.includes(value as OrganizationType) ? (value as OrganizationType) : 'client';

export function newForm(name = ''): CompanyForm {
  return {
    name,
    organizationType: 'client',
    referralType: 'direct',
    referralAgencyName: '',
    notes: '',
    departments: [],
    careTypes: [],
    professionals: [],
    contact: {},
    acceptsBedrijfsartsReferral: true,
    insuranceNotes: '',
  };
}

const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const REFERRAL_VALUES: readonly string[] = REFERRAL_TYPES.map((r) => r.value);

function professionalFromRecord(p: CaregiverProfessionalRecord): ProfessionalForm {
  const out: ProfessionalForm = { id: p.id, name: p.name ?? '', acceptingNewPatients: p.accepting_new_patients ?? true };
  if (text(p.person_id)) out.personId = p.person_id!;
  if (text(p.title) !== undefined) out.title = p.title!;
  if (text(p.big_registration) !== undefined) out.bigRegistration = p.big_registration!;
  if (Array.isArray(p.specializations)) out.specializations = [...p.specializations];
  if (text(p.direct_email) !== undefined) out.directEmail = p.direct_email!;
  if (text(p.direct_phone) !== undefined) out.directPhone = p.direct_phone!;
  if (text(p.notes) !== undefined) out.notes = p.notes!;
  return out;
}

/** The form of a loaded record; `openedWith` stands in for a record without a name. */
export function formFromRecord(r: CompanyMetadata, openedWith: string): CompanyForm {
  const contact: ContactForm = {};
  for (const [key, recordKey] of CONTACT_KEYS) {
    const v = text(r.contact?.[recordKey]);
    if (v !== undefined) contact[key] = v;
  }
  return {
    name: text(r.name) ?? openedWith,
    organizationType: kindOf(r.organization_type),
    referralType: REFERRAL_VALUES.includes(r.referral_type as string) ? (r.referral_type as ReferralType) : 'direct',
    referralAgencyName: text(r.referral_agency_name) ?? '',
    notes: text(r.notes) ?? '',
    departments: Array.isArray(r.departments) ? r.departments : [],
    deadlineHours: typeof r.deadline_hours === 'number' ? r.deadline_hours : undefined,
    careTypes: Array.isArray(r.care_types) ? [...r.care_types] : [],
    professionals: Array.isArray(r.professionals) ? r.professionals.map(professionalFromRecord) : [],
    contact,
    averageWaitTimeDays: typeof r.average_wait_time_days === 'number' ? r.average_wait_time_days : undefined,
    acceptsBedrijfsartsReferral: r.accepts_bedrijfsarts_referral ?? true,
    insuranceNotes: text(r.insurance_notes) ?? '',
  };
}

const orNull = (v: string | undefined): string | null => (v === undefined || v === '' ? null : v);

function professionalRecord(p: ProfessionalForm): CaregiverProfessionalRecord {
  return {
    id: p.id,
    person_id: orNull(p.personId),
    name: p.name,
    title: orNull(p.title),
    big_registration: orNull(p.bigRegistration),
    specializations: p.specializations ?? null,
    direct_email: orNull(p.directEmail),
    direct_phone: orNull(p.directPhone),
    accepting_new_patients: p.acceptingNewPatients,
    notes: orNull(p.notes),
  };
}

/** A stored wait time is a whole number of days from 0 up; anything else is corrected here. */
function waitTimeForSave(days: number | undefined): number | null {
  if (days === undefined || !Number.isFinite(days)) return null;
  const whole = Math.min(Math.floor(days), U32_MAX);
  return whole > 0 ? whole : null;
}

/**
 * The `metadata` a save sends: the loaded record with the form laid over it, so
 * that keys the dialog does not know survive. Fields a kind does not offer go as null.
 */
export function metadataFromForm(form: CompanyForm, loaded: CompanyMetadata | null = null): CompanyMetadata {
  const referral = form.organizationType === 'referral';
  const only = <T>(v: T): T | null => (referral ? v : null);
  const contact: Record<string, string | null> = {};
  for (const [key, recordKey] of CONTACT_KEYS) contact[recordKey] = orNull(form.contact[key]);
  const mapped: CompanyMetadata = {
    name: form.name,
    organization_type: form.organizationType || 'client',
    referral_type: form.referralType,
    referral_agency_name: orNull(form.referralAgencyName),
    notes: orNull(form.notes),
    departments: form.departments.length > 0 ? form.departments : null,
    deadline_hours: referral ? null : (form.deadlineHours ?? null),
    care_types: only(form.careTypes.length > 0 ? form.careTypes : null),
    professionals: only(form.professionals.length > 0 ? form.professionals.map(professionalRecord) : null),
    contact: only(contact),
    average_wait_time_days: only(waitTimeForSave(form.averageWaitTimeDays)),
    accepts_bedrijfsarts_referral: only(form.acceptsBedrijfsartsReferral),
    insurance_notes: only(orNull(form.insuranceNotes)),
  };
  return { ...(loaded ?? {}), ...mapped };
}

/** The deadline input: its whole part when above 0, else unset (blank included). */
export function parseDeadline(input: string): number | undefined {
  if (input.trim() === '') return undefined;
  const n = Math.floor(Number(input));
  return Number.isFinite(n) && n > 0 && n <= U32_MAX ? n : undefined;
}

/**
 * The wait-time input: the whole number at its start, blank for unset. A
 * negative or oversized number is refused, so the form keeps its value.
 */
export function parseWaitTime(input: string): { ok: true; value: number | undefined } | { ok: false } {
  if (input.trim() === '') return { ok: true, value: undefined };
  const n = parseInt(input, 10);
  if (Number.isNaN(n) || n < 0 || n > U32_MAX) return { ok: false };
  return { ok: true, value: n === 0 ? 0 : n };
}

/** The care-type toggles: the library's types in order, then the form's others. */
export function careTypeOptions(professionTypes: readonly string[], careTypes: readonly string[]): { value: string; label: string }[] {
  const out = professionTypes.map((t) => ({ value: t, label: t }));
  for (const t of careTypes) if (!professionTypes.includes(t)) out.push({ value: t, label: CARE_TYPE_LABELS[t] ?? t });
  return out;
}

/**
 * The address an "Open …" button hands to the opener: http and https only. A
 * typed address without a scheme is taken as https.
 */
export function openableUrl(input: string | undefined): string | null {
  const t = (input ?? '').trim();
  if (t === '') return null;
  const withScheme = /^[a-z][a-z0-9+.-]*:/i.test(t) ? t : `https://${t}`;
  try {
    const url = new URL(withScheme);
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '' ? url.href : null;
  } catch {
    return null;
  }
}

/** "{name} — {label}" of a person that can be linked as a professional. */
export function personChoiceLabel(p: { name: string; professional_type?: string | null; big_registration?: string | null }): string {
  const label = p.professional_type || (p.big_registration ? `BIG ${p.big_registration}` : '');
  return label ? `${p.name} — ${label}` : p.name;
}
