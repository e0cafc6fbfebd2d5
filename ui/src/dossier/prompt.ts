// The texts a dossier question is made of: the reports within the budget, the
// conversation so far, the referral recipient and the background notes.
import { personName } from '../shared/names';
import type { DossierScope } from '../privacy/dossier';

export interface DossierContextItem {
  path: string;
  content: string;
}

export interface QuestionExchange {
  question: string;
  answer: string;
}

export interface ReferralRecipient {
  orgName?: string;
  orgContact?: { phone?: string; email?: string; address?: string; postalCode?: string; city?: string };
  professional?: { name?: string; title?: string; bigRegistration?: string; specializations?: string[] };
}

const DATED = /^(\d{4})-?(\d{2})-?(\d{2})/;

/** The date at the start of an item's file name as eight digits, or "" when it has none. */
function fileDate(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const m = DATED.exec(name);
  if (!m || (name[4] === '-') !== (name[7] === '-')) return '';
  return m[1] + m[2] + m[3];
}

const byUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/**
 * Oldest first by the date that starts each file name, then by path; undated
 * files count as oldest. The budget keeps the tail, so the newest stay.
 */
export function orderDossierItems(items: readonly DossierContextItem[]): DossierContextItem[] {
  return items
    .map((item) => ({ item, date: fileDate(item.path) }))
    .sort((a, b) => byUnits(a.date, b.date) || byUnits(a.item.path, b.item.path))
    .map((e) => e.item);
}

/** The reports as one text within `budget` UTF-16 units, the newest kept when they do not all fit. */
export function buildDossierContext(
  items: readonly DossierContextItem[],
  budget: number,
): { contextString: string; truncated: boolean } {
  const pieces = orderDossierItems(items).map((i) => `--- ${i.path} ---\n${i.content}`);
  const total = pieces.reduce((n, p) => n + p.length + 2, 0);
  if (total <= budget) return { contextString: pieces.join('\n\n'), truncated: false };
  let from = pieces.length;
  let used = 0;
  while (from > 0 && used + pieces[from - 1].length + 2 <= budget) {
    used += pieces[from - 1].length + 2;
    from -= 1;
  }
  const note = `[Note: ${from} older report(s) omitted due to context length limit]`;
  return { contextString: `${note}\n\n${pieces.slice(from).join('\n\n')}`, truncated: true };
}

export function formatConversationHistory(history: readonly QuestionExchange[]): string {
  if (history.length === 0) return '';
  const entries = history.map((h, i) => `Q${i + 1}: ${h.question}\n\nA${i + 1}: ${h.answer}`);
  return [
    '=== EARLIER IN THIS CONVERSATION ===',
    'These are the previous questions and answers in this session. Use them as context so follow-up questions are understood correctly.',
    '',
    entries.join('\n\n'),
    '=== END OF CONVERSATION SO FAR ===',
  ].join('\n');
}

const present = (v: string | undefined): v is string => typeof v === 'string' && v !== '';

function referralBlock(r: ReferralRecipient | null | undefined): string | null {
  if (!r || (!present(r.orgName) && !r.professional)) return null;
  const lines = ['=== REFERRAL RECIPIENT ==='];
  const c = r.orgContact ?? {};
  if (present(r.orgName)) lines.push(`Organisation: ${r.orgName}`);
  if (present(c.address)) lines.push(`Address: ${c.address}`);
  const location = [c.postalCode, c.city].filter(present).join(' ');
  if (location !== '') lines.push(`Location: ${location}`);
  if (present(c.phone)) lines.push(`Phone: ${c.phone}`);
  if (present(c.email)) lines.push(`Email: ${c.email}`);
  const p = r.professional;
  if (p) {
    if (present(p.name)) lines.push(`Professional: ${p.name}`);
    if (present(p.title)) lines.push(`Title: ${p.title}`);
    if (present(p.bigRegistration)) lines.push(`BIG registration: ${p.bigRegistration}`);
    if (p.specializations && p.specializations.length > 0) lines.push(`Specialisations: ${p.specializations.join(', ')}`);
  }
  lines.push('=== END OF REFERRAL RECIPIENT ===');
  return lines.join('\n');
}

export function buildQuestionPrompt(
  contextString: string,
  history: readonly QuestionExchange[],
  recipient: ReferralRecipient | null | undefined,
  question: string,
): string {
  const lines = ['=== CONSULTATION REPORTS ===', contextString, '=== END OF REPORTS ==='];
  if (history.length > 0) lines.push('', formatConversationHistory(history));
  const referral = referralBlock(recipient);
  if (referral) lines.push('', referral);
  lines.push('', `${history.length > 0 ? 'Follow-up question' : 'Question'}: ${question.trim()}`);
  return lines.join('\n');
}

export interface BackgroundNotes {
  companyNotes?: string;
  companyName?: string;
  personNotes?: string;
  serviceNotes?: string;
  serviceName?: string;
}

export interface NotesChoice {
  company: boolean;
  person: boolean;
  service: boolean;
}

const hasText = (v: string | undefined): v is string => typeof v === 'string' && v.trim() !== '';

/**
 * The system prompt: the enabled notes in their block, then the library's
 * question prompt. `withNames` false leaves the organisations' names out of the
 * headings, since a protected vault sends no name in the system prompt.
 */
export function buildSystemPrompt(notes: BackgroundNotes, use: NotesChoice, qaPrompt: string, withNames: boolean): string {
  const heading = (title: string, name: string | undefined) => (withNames && hasText(name) ? `${title} (${name})` : title);
  const parts: string[] = [];
  if (use.company && hasText(notes.companyNotes)) parts.push(`${heading('## Company notes', notes.companyName)}\n${notes.companyNotes}`);
  if (use.person && hasText(notes.personNotes)) parts.push(`## Person notes\n${notes.personNotes}`);
  if (use.service && hasText(notes.serviceNotes)) parts.push(`${heading('## Arbodienst notes', notes.serviceName)}\n${notes.serviceNotes}`);
  if (parts.length === 0) return qaPrompt;
  return `=== BACKGROUND NOTES ===\n${parts.join('\n\n')}\n=== END OF BACKGROUND NOTES ===\n\n${qaPrompt}`;
}

/**
 * The context of a person's dossier with the person folder in its paths cut to
 * the name, so that the date of birth never goes out and the name is coded
 * with the others.
 */
export function withoutBirthDate(items: readonly DossierContextItem[], patientFolder: string): DossierContextItem[] {
  const prefix = `${patientFolder}/`;
  const name = personName(patientFolder);
  return items.map((i) => (i.path.startsWith(prefix) ? { ...i, path: `${name}/${i.path.slice(prefix.length)}` } : i));
}

export function scopeDescription(scope: DossierScope): string {
  if (scope.filename) return 'I will answer based on this single report.';
  if (scope.episode) return 'I will answer based on all reports in this sick leave episode.';
  if (scope.patient) return 'I will answer based on all reports across all sick leaves for this person.';
  return 'I will answer based on all reports for every person in this company.';
}

export const isOrganisationScope = (scope: DossierScope) => !!scope.company && !scope.patient;
export const isEpisodeScope = (scope: DossierScope) => !!scope.episode && !scope.filename;
