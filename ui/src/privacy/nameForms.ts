// Every form in which a text can name a person or an organisation, from what
// the vault's records and the consultation form hold. "Anna Jansen-de Boer",
// born "de Boer", with initials "A.M.", is also "Anna", "Jansen", "de Boer",
// "Boer", "A.M.", "AM", "A. Jansen-de Boer"; "Bouwbedrijf Van Dam B.V." is also
// "Bouwbedrijf Van Dam", "Van Dam" and the domain of its web address. A form
// that ends in an ordinary word ("Bos", "de Groot", "Groen") is marked so:
// the text's own writing tells whether it stands there as the name.
import { GENERIC_ORGANISATION_WORDS, LEGAL_FORMS, SHARED_MAIL_DOMAINS } from '../defaults/organisationWords';
import { charLength, foldName, isCodeForm } from './matching';
import { ordinaryWord, ROLE_MAILBOXES, TITLES, type WordKind } from './ordinaryWords';

/** What is known of a person's names; any field may be missing. */
export interface PersonNames {
  /** Full names as written somewhere: the record's name, the folder's name, the form's name. */
  fullNames?: readonly (string | null | undefined)[];
  firstNames?: readonly (string | null | undefined)[];
  prefixes?: readonly (string | null | undefined)[];
  lastNames?: readonly (string | null | undefined)[];
  birthNames?: readonly (string | null | undefined)[];
  /** The partner's surname, which the person may go by, alone or joined to their own ("Smit-de Graaf"). */
  partnerNames?: readonly (string | null | undefined)[];
  initials?: readonly (string | null | undefined)[];
  emails?: readonly (string | null | undefined)[];
}

/** What is known of an organisation: its name and the addresses whose domains name it. */
export interface OrganisationNames {
  name: string;
  emails?: readonly (string | null | undefined)[];
  websites?: readonly (string | null | undefined)[];
}

// Dutch and neighbouring name prefixes ("tussenvoegsels"), lower case.
const PREFIX_WORDS = new Set([
  'de', 'den', 'der', 'des', 'van', 'von', 'vom', 'het', "'t", 't', 'te', 'ten', 'ter', 'in', 'op', "'s", 'aan', 'bij',
  'uit', 'onder', 'over', 'voor', 'la', 'le', 'les', 'du', 'da', 'di', 'del', 'della', 'dos', 'das', 'zu', 'zum', 'zur',
  "d'", "l'", 'o',
]);
// A prefix that ends in one of these makes an ordinary phrase with a word: "de boer", "in 't veld", "van de berg".
const ARTICLES = new Set(['de', 'het', "'t"]);

const clean = (v: string | null | undefined) => (v ?? '').replace(/\s+/gu, ' ').trim();
const present = (list: readonly (string | null | undefined)[] | undefined) =>
  (list ?? []).map(clean).filter((v) => v !== '');
const join = (...parts: string[]) => parts.filter((p) => p !== '').join(' ');

function isPrefixWord(word: string): boolean {
  return PREFIX_WORDS.has(foldName(word));
}

/** A last name split into its leading prefix words and the rest: "van der Berg" into "van der", "Berg". */
function splitPrefix(name: string): { prefix: string; core: string } {
  const words = name.split(' ');
  let k = 0;
  while (k < words.length - 1 && isPrefixWord(words[k])) k += 1;
  return { prefix: words.slice(0, k).join(' '), core: words.slice(k).join(' ') };
}

/** The usual short forms of a prefix: "van der" also as "v.d.", "vd" and "v/d". */
function prefixForms(prefix: string): string[] {
  const out = [prefix];
  const folded = foldName(prefix);
  if (/^van (de|den|der)$/.test(folded)) out.push('v.d.', 'vd', 'v/d', 'v. d.');
  else if (folded === 'van') out.push('v.');
  else if (folded === 'van het' || folded === "van 't") out.push("v. 't", "v.'t");
  return out;
}

/**
 * The kind of ordinary word a form ends in, when the whole form reads as
 * ordinary text in lower case: the word alone ("bos") or after a prefix that
 * ends in an article ("de boer", "in 't veld"); "van der meer" reads as no text.
 */
function wordOf(form: string): WordKind | null {
  const words = form.split(' ');
  const core = words[words.length - 1];
  const before = words.slice(0, -1);
  if (before.length > 0 && !(before.every(isPrefixWord) && ARTICLES.has(foldName(before[before.length - 1])))) return null;
  return ordinaryWord(foldName(core));
}

/** A form with what its words tell: an ordinary word at its end; for a surname's core, whether it was cut from its prefix. */
function formOf(form: string, core?: { shortened: boolean }): NameForm {
  const out: NameForm = { form };
  const word = wordOf(form);
  if (word !== null) out.word = word;
  if (core) {
    out.bare = true;
    if (word !== null && core.shortened) out.shortened = true;
  }
  return out;
}

/** The parts of a double-barrelled name: "Jansen-de Boer" as "Jansen" and "de Boer". */
function barrels(name: string): string[] {
  const parts = name.split(/\s*[-‐‑–]\s*/u).map(clean).filter((p) => p !== '');
  return parts.length > 1 ? parts : [];
}

/**
 * A last name in every form a text may use: with and without its prefix, and
 * each part of it, the prefix going with the first ("de Vries-Bakker" is also
 * "de Vries").
 */
function lastNameForms(prefix: string, last: string): NameForm[] {
  const out: NameForm[] = [];
  const add = (pre: string, core: string) => {
    for (const p of prefixForms(pre)) if (p !== '') out.push(formOf(join(p, core)));
    out.push(formOf(core, { shortened: pre !== '' }));
  };
  const inner = splitPrefix(last);
  const pre = join(prefix, inner.prefix);
  add(pre, inner.core);
  barrels(inner.core).forEach((part, i) => {
    const split = splitPrefix(part);
    add(i === 0 ? join(pre, split.prefix) : split.prefix, split.core);
  });
  return out;
}

/** The letters of initials as written ("J.P.", "JP", "J. P.") or of the given names ("Jan Pieter"). */
function initialLetters(initials: string): string[] {
  const compact = initials.replace(/[\s.]/gu, '');
  if (/^\p{Lu}+$/u.test(compact) || /[.]/.test(initials)) return [...compact].filter((c) => /\p{L}/u.test(c));
  return [];
}

function givenInitials(firstNames: readonly string[]): string[] {
  const letters = firstNames[0]?.split(/[\s-]+/u).map((w) => [...w][0] ?? '') ?? [];
  return letters.filter((c) => /\p{L}/u.test(c)).map((c) => c.toUpperCase());
}

/** "J.P.", "J. P.", "JP", and "J.P" typed without its last dot. */
function initialsForms(letters: readonly string[]): string[] {
  if (letters.length === 0) return [];
  const dotted = letters.map((l) => `${l}.`);
  const out = [dotted.join(''), dotted.join(' '), letters.join('')];
  if (letters.length > 1) out.push(letters.join('.'));
  return out;
}

/** A name without the titles in front of it: "Dhr. Jan de Vries", "de heer De Vries". */
function withoutTitles(name: string): string {
  const words = name.split(' ');
  let k = 0;
  while (k < words.length - 1 && (TITLES.has(foldName(words[k]).replace(/\.$/u, '')) || (foldName(words[k]) === 'de' && foldName(words[k + 1]) === 'heer'))) k += 1;
  return words.slice(k).join(' ');
}

/** "Jansen, Piet" and "Piet Jansen" alike as first name "Piet" and last name "Jansen". */
function splitFullName(full: string): { first: string; last: string } {
  const comma = /^([^,]+),\s*(.+)$/u.exec(full);
  if (comma) {
    // "Vries, Jan de": the prefix after the given name belongs to the last name.
    const given = comma[2].split(' ');
    let k = given.length;
    while (k > 1 && isPrefixWord(given[k - 1])) k -= 1;
    return { first: given.slice(0, k).join(' '), last: join(given.slice(k).join(' '), comma[1].trim()) };
  }
  const words = full.split(' ');
  if (words.length < 2) return { first: '', last: '' };
  // The last name starts at its prefix or its first barrel ("Jan Pieter de Vries", "Anna Jansen-de Boer"), else it is the last word.
  let k = 1;
  while (k < words.length - 1 && !isPrefixWord(words[k]) && !/[-‐‑–]/u.test(words[k])) k += 1;
  return { first: words.slice(0, k).join(' '), last: words.slice(k).join(' ') };
}

/** The given names of a full name, where it ends in one of the surnames: "Hans" of "Hans van Leeuwen". */
function givenNamesOf(full: string, surnames: readonly string[]): string {
  if (full.includes(',')) return splitFullName(full).first;
  const folded = foldName(full);
  for (const s of [...surnames].sort((a, b) => b.length - a.length)) {
    const f = foldName(s);
    if (folded.length > f.length && folded.endsWith(f) && folded[folded.length - f.length - 1] === ' ') {
      return full.split(' ').slice(0, full.split(' ').length - s.split(' ').length).join(' ');
    }
  }
  return splitFullName(full).first;
}

/**
 * A partner's name: the surname the person may go by, and the partner's own
 * full name when it holds more than a surname ("Piet Smit", not "Smit" or "de Graaf").
 */
export function partnerOf(partnerName: string | null | undefined): { surname: string; fullName: string | null } {
  const name = clean(partnerName);
  const words = name.split(' ');
  if (name.includes(',') || (words.length > 1 && !isPrefixWord(words[0]))) {
    const parts = splitFullName(name);
    if (parts.first !== '' && parts.last !== '') return { surname: parts.last, fullName: name };
  }
  return { surname: name, fullName: null };
}

export interface NameForm {
  form: string;
  /** Initials alone may be shorter than a name: "JP". */
  initials?: boolean;
  /**
   * Matched only as written, in capitals: initials alone without dots ("JP",
   * "EN"), which in lower case are common words ("en", "de", "am").
   */
  capitals?: boolean;
  /**
   * The form ends in an ordinary word ("Bos", "de Groot", "Groen"): it is the
   * name only where the text writes it as one, never in lower case inside
   * running text.
   */
  word?: WordKind;
  /** The bare core of a surname written with a prefix ("Meer" of "van der Meer"), which is seldom used alone. */
  shortened?: boolean;
  /** A surname without a prefix: a prefix the text writes as part of it ("Mevrouw De Vries") is coded with it. */
  bare?: boolean;
}

/** Every form of a person's names. */
export function personForms(p: PersonNames): NameForm[] {
  const forms: NameForm[] = [];
  const add = (...names: string[]) => names.forEach((form) => forms.push({ form }));
  const fulls = present(p.fullNames);
  let firsts = present(p.firstNames);
  let prefixes = present(p.prefixes);
  let lasts = present(p.lastNames);
  // A person known only by a full name: its first words are the given names, the rest the last name.
  if (lasts.length === 0 && fulls.length > 0) {
    const parts = splitFullName(withoutTitles(fulls[0]));
    if (firsts.length === 0) firsts = parts.first === '' ? [] : [parts.first];
    lasts = parts.last === '' ? [] : [parts.last];
    prefixes = [];
  }
  const births = present(p.birthNames);
  const partners = present(p.partnerNames).map((n) => partnerOf(n).surname);
  add(...fulls);
  // A full name as "Last, First": also as "First Last".
  for (const full of fulls) {
    const comma = /^([^,]+),\s*(.+)$/u.exec(full);
    if (comma) add(join(comma[2], comma[1]));
  }
  const prefix = prefixes[0] ?? '';
  const own = lasts.map((last) => join(prefix, last));
  const joined = partners.flatMap((partner) =>
    own.filter((o) => !foldName(o).includes(foldName(partner))).flatMap((o) => [`${partner}-${o}`, `${o}-${partner}`]),
  );
  const surnameForms: NameForm[] = [
    ...lasts.flatMap((last) => lastNameForms(prefix, last)),
    ...[...births, ...partners, ...joined].flatMap((name) => lastNameForms('', name)),
  ];
  const longSurnames = [...new Set(surnameForms.map((s) => s.form))];
  // The display name's first name where the record holds another ("Hans" of "Hans van Leeuwen", first name "Johannes").
  const givenWords = new Set(firsts.flatMap((f) => f.split(/\s+/u)).map(foldName));
  for (const full of fulls) {
    const given = withoutTitles(givenNamesOf(withoutTitles(full), longSurnames));
    if (given !== '' && !given.split(' ').every((w) => givenWords.has(foldName(w)))) {
      firsts = [...firsts, given];
      given.split(' ').forEach((w) => givenWords.add(foldName(w)));
    }
  }
  for (const first of firsts) {
    add(first);
    // Each of several given names on its own.
    const given = first.split(/\s+/u);
    if (given.length > 1) add(...given);
    for (const s of longSurnames) {
      add(join(first, s), `${s}, ${first}`);
      if (given.length > 1) add(...given.map((g) => join(g, s)));
    }
  }
  forms.push(...surnameForms);
  const letterSets = [...present(p.initials).map(initialLetters), givenInitials(firsts)].filter((l) => l.length > 0);
  for (const letters of letterSets) {
    const written = initialsForms(letters);
    // Initials alone name someone only when there are two or more of them.
    if (letters.length > 1) written.forEach((form) => forms.push({ form, initials: true, capitals: !form.includes('.') }));
    const lead = [...written, `${letters[0]}.`];
    for (const i of lead) for (const s of longSurnames) add(join(i, s));
  }
  for (const email of present(p.emails)) {
    const local = /^([^@\s]+)@/u.exec(email)?.[1];
    if (local && !ROLE_MAILBOXES.has(local.toLowerCase())) add(local);
  }
  return forms;
}

function legalKey(text: string): string {
  return foldName(text).replace(/[.,\s]/gu, '');
}
const LEGAL = new Set(LEGAL_FORMS.map(legalKey));
const GENERIC = new Set(GENERIC_ORGANISATION_WORDS.map(legalKey));
const SHARED = new Set(SHARED_MAIL_DOMAINS.map((d) => d.toLowerCase()));
const SECOND_LEVEL = /^(co|com|org|net|ac|gov|edu|nhs|or|ne)$/u;

/** The words of a name without legal forms at its start or end: "Van Dam B.V." as "Van Dam". */
function withoutLegalForm(name: string): string {
  let words = name.replace(/,/g, ' ').split(/\s+/u).filter((w) => w !== '');
  let changed = true;
  while (changed && words.length > 1) {
    changed = false;
    for (let k = Math.min(3, words.length - 1); k >= 1; k -= 1) {
      if (LEGAL.has(legalKey(words.slice(-k).join('')))) {
        words = words.slice(0, -k);
        changed = true;
        break;
      }
      if (LEGAL.has(legalKey(words.slice(0, k).join('')))) {
        words = words.slice(k);
        changed = true;
        break;
      }
    }
  }
  return words.join(' ');
}

/** The name without a generic word of its trade in front: "Zorggroep Ter Linde" as "Ter Linde". */
function withoutGenericWord(name: string): string {
  const words = name.split(' ');
  for (let k = Math.min(2, words.length - 1); k >= 1; k -= 1) {
    if (GENERIC.has(legalKey(words.slice(0, k).join('')))) return words.slice(k).join(' ');
  }
  return name;
}

function domainOf(address: string): string {
  const at = address.lastIndexOf('@');
  let host = at >= 0 ? address.slice(at + 1) : address.replace(/^[a-z][a-z0-9+.-]*:\/\//iu, '');
  host = host.split(/[/?#:\s]/u)[0].toLowerCase().replace(/^www\./u, '').replace(/\.$/u, '');
  return /^[\p{L}\p{N}-]+(\.[\p{L}\p{N}-]+)+$/u.test(host) ? host : '';
}

/** The domains that name the organisation: its own, never one that many share. */
function domains(addresses: readonly string[]): string[] {
  const out: string[] = [];
  for (const address of addresses) {
    const host = domainOf(address);
    if (host === '' || SHARED.has(host)) continue;
    out.push(host);
    // "zorg.terlinde.nl" is also "terlinde.nl"; "acme.co.uk" is not "co.uk".
    const labels = host.split('.');
    const base = labels.slice(-2).join('.');
    if (labels.length > 2 && !SECOND_LEVEL.test(labels[labels.length - 2]) && !SHARED.has(base)) out.push(base);
  }
  return out;
}

/** Every form of an organisation's name. */
export function organisationForms(o: OrganisationNames): NameForm[] {
  const name = clean(o.name);
  const bare = withoutLegalForm(name);
  const names = [name, bare, withoutGenericWord(name), withoutGenericWord(bare)];
  const kept = names.filter((n) => !GENERIC.has(legalKey(n)) && !LEGAL.has(legalKey(n)));
  return [...kept.map((form) => formOf(form)), ...domains([...present(o.emails), ...present(o.websites)]).map((form) => ({ form }))];
}

/**
 * The forms a text is searched for, from a list that may repeat: trimmed, each
 * once by its folded form (and case, for those matched in capitals), with a
 * German "ae/oe/ue" spelling beside every "ä/ö/ü" ("Müller" is also
 * "Mueller"). A form shorter than three characters (initials of two letters
 * excepted) and one that has the form of a code are left out. A form that
 * comes both as an ordinary word and as a plain name (a surname that is also
 * a first name) is a plain name: matched in any case.
 */
export function usableForms(forms: readonly NameForm[]): NameForm[] {
  const out: NameForm[] = [];
  const at = new Map<string, number>();
  const take = (raw: string, source: NameForm) => {
    const form = raw.trim();
    const capitals = source.capitals === true;
    const folded = foldName(form);
    const key = capitals ? `=${form.toUpperCase()}` : folded;
    const letters = folded.replace(/[^\p{L}\p{N}]/gu, '');
    const seen = at.get(key);
    if (seen !== undefined) {
      // An ordinary word only if every source says so; a bare surname if any does.
      const kept = { ...out[seen] };
      if (!source.word) delete kept.word;
      if (!source.word || !source.shortened) delete kept.shortened;
      if (source.bare) kept.bare = true;
      out[seen] = kept;
      return;
    }
    if (isCodeForm(form) || letters === '') return;
    if (source.initials ? charLength(letters) < 2 : charLength(folded) < 3) return;
    at.set(key, out.length);
    if (capitals) out.push({ form: form.toUpperCase(), capitals });
    else {
      const { initials: _initials, ...flags } = source;
      out.push({ ...flags, form });
    }
  };
  for (const source of forms) {
    take(source.form, source);
    const german = source.form.normalize('NFC').replace(/[äöüÄÖÜ]/gu, (c) => ({ ä: 'ae', ö: 'oe', ü: 'ue', Ä: 'Ae', Ö: 'Oe', Ü: 'Ue' })[c]!);
    if (german !== source.form.normalize('NFC')) take(german, source);
  }
  return out;
}
