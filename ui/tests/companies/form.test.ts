import { describe, expect, it } from 'vitest';
import {
  careTypeOptions,
  formFromRecord,
  metadataFromForm,
  newForm,
  openableUrl,
  parseDeadline,
  parseWaitTime,
  personChoiceLabel,
} from '../../src/companies/form';
import type { CompanyForm, CompanyMetadata } from '../../src/companies/types';

const NULL_CONTACT = {
  phone: null, email: null, address: null, postal_code: null, city: null, website: null, contact_url: null, aanmelden_url: null,
};

// One filled form, saved under each kind: what each kind keeps and what goes as null.
const filled: CompanyForm = {
  name: ' Praktijk Noord ',
  organizationType: 'client',
  referralType: 'arbodienst',
  referralAgencyName: 'ArboNed',
  notes: '# Afspraken',
  departments: [{ name: 'Logistiek', children: [] }],
  deadlineHours: 72,
  careTypes: ['Psycholoog'],
  professionals: [{ id: 'p1', personId: '', name: 'A. Jansen', title: '', bigRegistration: '123', acceptingNewPatients: false }],
  contact: { phone: '020-1', city: 'Amsterdam' },
  averageWaitTimeDays: 14,
  acceptsBedrijfsartsReferral: false,
  insuranceNotes: 'CZ',
};
const common = {
  name: ' Praktijk Noord ',
  referral_type: 'arbodienst',
  referral_agency_name: 'ArboNed',
  notes: '# Afspraken',
  departments: [{ name: 'Logistiek', children: [] }],
};
const referralOnly = {
  care_types: ['Psycholoog'],
  professionals: [
    {
      id: 'p1', person_id: null, name: 'A. Jansen', title: null, big_registration: '123', specializations: null,
      direct_email: null, direct_phone: null, accepting_new_patients: false, notes: null,
    },
  ],
  contact: { ...NULL_CONTACT, phone: '020-1', city: 'Amsterdam' },
  average_wait_time_days: 14,
  accepts_bedrijfsarts_referral: false,
  insurance_notes: 'CZ',
};
const noReferral = {
  care_types: null, professionals: null, contact: null, average_wait_time_days: null, accepts_bedrijfsarts_referral: null, insurance_notes: null,
};

describe('the metadata a save sends', () => {
  it.each([
    ['client', { ...common, organization_type: 'client', deadline_hours: 72, ...noReferral }],
    ['arbodienst', { ...common, organization_type: 'arbodienst', deadline_hours: 72, ...noReferral }],
    ['referral', { ...common, organization_type: 'referral', deadline_hours: null, ...referralOnly }],
  ] as const)('of a filled form of kind %s', (kind, expected) => {
    expect(metadataFromForm({ ...filled, organizationType: kind })).toEqual(expected);
  });

  it('of a new form: empty texts and lists as null, a healthcare contact block of eight nulls', () => {
    expect(metadataFromForm(newForm('Acme'))).toEqual({
      name: 'Acme', organization_type: 'client', referral_type: 'direct', referral_agency_name: null, notes: null, departments: null,
      deadline_hours: null, ...noReferral,
    });
    const referral = metadataFromForm({ ...newForm('Zorg'), organizationType: 'referral' });
    expect(referral.contact).toEqual(NULL_CONTACT);
    expect(referral.accepts_bedrijfsarts_referral).toBe(true);
  });

  it('loses the healthcare fields of a record whose kind changed to client, and keeps keys the dialog does not know', () => {
    const record: CompanyMetadata = {
      name: 'Zorg B.V.', organization_type: 'referral', care_types: ['Coach'], contact: { city: 'Utrecht' },
      average_wait_time_days: 5, insurance_notes: 'VGZ', accepts_bedrijfsarts_referral: false, portal_id: 'x-17', zeta: { a: [1] },
    };
    const form = { ...formFromRecord(record, 'Zorg B.V.'), organizationType: 'client' as const };
    const sent = metadataFromForm(form, record);
    expect(sent).toMatchObject({ organization_type: 'client', portal_id: 'x-17', zeta: { a: [1] }, ...noReferral });
  });

  it.each([
    [0, null],
    [3, 3],
    [2.7, 2],
    [-4, null],
  ])('saves a wait time of %s days as %s', (days, sent) => {
    expect(metadataFromForm({ ...newForm('Z'), organizationType: 'referral', averageWaitTimeDays: days }).average_wait_time_days).toBe(sent);
  });
});

describe('loading a record into the form', () => {
  it('fills absent fields with the new-form values and the opened name', () => {
    expect(formFromRecord({ name: undefined as unknown as string }, 'Opened')).toEqual(newForm('Opened'));
  });

  it('maps snake_case to camelCase, with true for an absent acceptance and contact keys only where set', () => {
    const form = formFromRecord(
      {
        name: 'Zorg', organization_type: 'referral', referral_type: 'other', deadline_hours: null, average_wait_time_days: 0,
        contact: { postal_code: '1234 AB', website: null, aanmelden_url: 'https://z.nl/a' },
        professionals: [{ id: 'p', name: 'B', person_id: 'u1', specializations: ['EMDR'] }],
      },
      'Zorg',
    );
    expect(form).toMatchObject({ organizationType: 'referral', referralType: 'other', averageWaitTimeDays: 0, acceptsBedrijfsartsReferral: true });
    expect(form.deadlineHours).toBeUndefined();
    expect(form.contact).toEqual({ postalCode: '1234 AB', aanmeldenUrl: 'https://z.nl/a' });
    expect(form.professionals).toEqual([{ id: 'p', name: 'B', personId: 'u1', specializations: ['EMDR'], acceptingNewPatients: true }]);
  });

  it('takes an unknown kind for a client', () => {
    expect(formFromRecord({ name: 'X', organization_type: 'Client' }, 'X').organizationType).toBe('client');
  });
});

describe('number inputs', () => {
  it.each([
    ['', undefined],
    ['  ', undefined],
    ['48', 48],
    ['2.7', 2],
    ['0', undefined],
    ['-1', undefined],
    ['0.5', undefined],
    ['4294967296', undefined],
  ])('deadline %j gives %s', (input, hours) => expect(parseDeadline(input)).toBe(hours));

  it.each([
    ['', { ok: true, value: undefined }],
    ['14', { ok: true, value: 14 }],
    ['0', { ok: true, value: 0 }],
    ['2.5', { ok: true, value: 2 }],
    ['-3', { ok: false }],
    ['-0.5', { ok: true, value: 0 }],
    ['99999999999', { ok: false }],
  ])('wait time %j gives %o', (input, result) => expect(parseWaitTime(input)).toEqual(result));
});

describe('helpers of the dialog', () => {
  it.each([
    ['https://www.praktijk.nl/contact', 'https://www.praktijk.nl/contact'],
    ['http://praktijk.nl', 'http://praktijk.nl/'],
    ['  www.praktijk.nl ', 'https://www.praktijk.nl/'],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['mailto:info@praktijk.nl', null],
    ['', null],
  ])('opens %j as %s', (input, url) => expect(openableUrl(input)).toBe(url));

  it('offers the library types first, then the record types with their old labels', () => {
    expect(careTypeOptions(['Psycholoog', 'Coach'], ['coach', 'Coach', 'psychologist', 'eigen'])).toEqual([
      { value: 'Psycholoog', label: 'Psycholoog' },
      { value: 'Coach', label: 'Coach' },
      { value: 'coach', label: 'Coach' },
      { value: 'psychologist', label: 'Psycholoog' },
      { value: 'eigen', label: 'eigen' },
    ]);
  });

  it.each([
    [{ name: 'A', professional_type: 'GZ-psycholoog', big_registration: '1' }, 'A — GZ-psycholoog'],
    [{ name: 'A', professional_type: null, big_registration: '1' }, 'A — BIG 1'],
    [{ name: 'A' }, 'A'],
  ])('names a person to link %o as %s', (p, label) => expect(personChoiceLabel(p)).toBe(label));
});
