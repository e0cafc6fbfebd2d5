// A vault of Dutch names for the privacy guard's tests, answered in place of
// the bridge: person records by folder, the organisation list, and every model
// call recorded.
import { vi } from 'vitest';

export const ANNA = 'Anna Jansen-de Boer (1975-04-12)';
export const JP = 'Jan Pieter de Vries (1980-01-01)';
export const PETER = 'Peter van der Berg (1969-06-30)';
export const AYSE = 'Ayşe Çelik (1990-02-02)';
export const THOMAS = 'Thomas Müller (1985-03-03)';
export const KAREL = 'Karel Ĳzerman (1979-07-07)';
export const SANNE = "Sanne in 't Veld (1992-09-09)";

export const persons: Record<string, Record<string, unknown>> = {
  [ANNA]: {
    name: 'Anna Jansen-de Boer',
    first_name: 'Anna',
    last_name: 'Jansen-de Boer',
    birth_name: 'de Boer',
    initials: 'A.M.',
    business_email: 'a.jansen@terlinde.nl',
    companies: [{ name: 'Zorggroep Ter Linde', active: true }],
  },
  [JP]: {
    name: 'Jan Pieter de Vries',
    first_name: 'Jan Pieter',
    prefix: 'de',
    last_name: 'Vries',
    initials: 'J.P.',
    personal_email: 'jp.devries@gmail.com',
    companies: [{ name: 'Bouwbedrijf Van Dam B.V.', active: true }, { name: 'Bakkerij Smit V.O.F.', active: false }],
  },
  [PETER]: { name: 'Peter van der Berg', first_name: 'Peter', prefix: 'van der', last_name: 'Berg' },
  [AYSE]: { name: 'Ayşe Çelik', first_name: 'Ayşe', last_name: 'Çelik' },
  [THOMAS]: { name: 'Thomas Müller', first_name: 'Thomas', last_name: 'Müller' },
  [KAREL]: { name: 'Karel Ĳzerman', first_name: 'Karel', last_name: 'Ĳzerman' },
  [SANNE]: { name: "Sanne in 't Veld", first_name: 'Sanne', prefix: "in 't", last_name: 'Veld' },
};

export const companies = [
  { name: 'Zorggroep Ter Linde', contact: { email: 'info@terlinde.nl', website: 'https://www.terlinde.nl/over-ons' } },
  { name: 'Bouwbedrijf Van Dam B.V.', contact: { email: 'planning@vandambouw.nl' } },
  { name: 'Bakkerij Smit V.O.F.', contact: { website: 'smit-brood.nl', email: 'bakkerij.smit@hotmail.com' } },
];

/** A scripted bridge's answers for a vault that holds no person record and no organisation: the guard reads these first. */
export const emptyVaultAnswers = () => ({
  get_patient_metadata: () => ({}),
  get_all_companies: () => [],
});

export interface Sent {
  command: string;
  args: Record<string, unknown>;
}

/** Further records beside the vault above. */
export interface MoreRecords {
  persons?: Record<string, Record<string, unknown>>;
  companies?: readonly Record<string, unknown>[];
}

/** Answers the bridge's `invoke` from the vault above; model calls answer with `reply` and are kept in `sent`. */
export function fakeVault(invokeMock: ReturnType<typeof vi.fn>, reply: (args: Record<string, unknown>) => unknown = () => 'ok', more: MoreRecords = {}) {
  const sent: Sent[] = [];
  const people = { ...persons, ...more.persons };
  const organisations = [...companies, ...(more.companies ?? [])];
  invokeMock.mockImplementation(async (command: string, args: Record<string, unknown> = {}) => {
    switch (command) {
      case 'get_patient_metadata': {
        const folder = String(args.patient);
        return people[folder] ?? { name: folder.replace(/ \(.*$/, '') };
      }
      case 'get_all_companies':
        return organisations;
      case 'get_patients_by_company':
        return Object.keys(people).filter((f) =>
          ((people[f].companies as { name: string }[] | undefined) ?? []).some((c) => c.name === args.companyName),
        );
      case 'generate_report':
      case 'start_background_report_generation':
      case 'ocr_document':
        sent.push({ command, args });
        return reply(args);
      default:
        throw { type: 'FileNotFound', message: `no ${command}` };
    }
  });
  return sent;
}
