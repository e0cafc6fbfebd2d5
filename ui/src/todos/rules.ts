// Where the to-do and referral dialogs write, and the text rules of a referral.
import { isSet, valueText, type FormData } from '../prompts/formData';
import { episodeFolderName, formPersonFolder } from '../prompts/folderNames';
import { personName } from '../shared/names';
import type { CurrentReport } from '../vault/types';

const DEFAULT_SPECIALTY = 'Occupational Medicine';
export const TODO_FILE = 'todo.md';

const field = (form: FormData | null | undefined, key: string) => valueText(form?.[key]).trim();
const formNamesPerson = (form: FormData | null | undefined) => field(form, 'patient_name') !== '' && field(form, 'date_of_birth') !== '';

/** The open report's person, else the form's "{name} ({date of birth})", else none. */
export function dialogPersonFolder(report: CurrentReport | null, form: FormData | null | undefined): string | null {
  if (report) return report.patient;
  if (form && formNamesPerson(form)) return formPersonFolder(form);
  return null;
}

/** The text of the item's " *(from: ...)*" suffix, or null. */
export function dialogSource(report: CurrentReport | null, form: FormData | null | undefined): string | null {
  if (report) return `${report.specialty || DEFAULT_SPECIALTY} / ${report.episode} / ${report.filename}`;
  if (!formNamesPerson(form)) return null;
  const date = field(form, 'date');
  const episode = episodeFolderName(isSet(form?.is_preventative), date, field(form, 'first_sick_day_date'));
  return `${DEFAULT_SPECIALTY} / ${episode} / ${date.replaceAll('-', '')} Consultation.md`;
}

export function referralBullet(reason: string, organisation: string, professional: string): string {
  let bullet = `- [ ] ${reason.trim()}`;
  if (organisation.trim() !== '') bullet += ` → **${organisation.trim()}**`;
  if (professional.trim() !== '') bullet += ` (${professional.trim()})`;
  return bullet;
}

const REFERRALS_HEADING = /^##[ \t]+Referrals[ \t]*$/;

/** The report on screen with the bullet under its "## Referrals", or a new such section at its end. */
export function insertReferralIntoReport(report: string, bullet: string): string {
  const lines = report.split('\n');
  const at = lines.findIndex((l) => REFERRALS_HEADING.test(l.replace(/\r$/, '')));
  if (at >= 0) {
    let i = at + 1;
    while (i < lines.length && lines[i].trim() === '') i++;
    // Only white space after the heading: the bullet goes after all of it.
    lines.splice(i, 0, bullet);
    return lines.join('\n');
  }
  const sep = report === '' || report.endsWith('\n\n') ? '' : report.endsWith('\n') ? '\n' : '\n\n';
  return `${report}${sep}## Referrals\n${bullet}\n`;
}

/** What the editor shows for a person without a to-do file. */
export function todoTemplate(folder: string): string {
  return `# Todos - ${personName(folder) || folder}\n\n- [ ] \n`;
}

export interface NamedOrganisation {
  name: string;
  organization_type?: string | null;
}

/** Referral organisations first, then the others, each by name in the locale's order. */
export function orderOrganisations<T extends NamedOrganisation>(list: readonly T[]): T[] {
  const byName = (a: T, b: T) => a.name.localeCompare(b.name);
  const referral = list.filter((o) => o.organization_type === 'referral').sort(byName);
  const others = list.filter((o) => o.organization_type !== 'referral').sort(byName);
  return [...referral, ...others];
}
