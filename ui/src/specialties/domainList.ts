// The interface's own copy of the domain (specialty) list and its rules. The
// records travel to the vault's specialties.json unchanged, so every key the
// interface adds (starred) reaches that file as a further key of the entry.

export interface Domain {
  name: string;
  icon?: string;
  hasEpisodes: boolean;
  alwaysCreate: boolean;
  isPrimary?: boolean;
  systemPrompt?: string;
  starred?: boolean;
  [key: string]: unknown;
}

export const FALLBACK_PRIMARY = 'Occupational Medicine';
export const DEFAULT_ICON = 'FileText';
export const STORAGE_KEY = 'ov_specialties';

const builtIn: Array<[string, string, boolean]> = [
  ['Occupational Medicine', 'Stethoscope', true],
  ['Lab', 'FlaskConical', true],
  ['Radiology', 'ScanLine', false],
  ['Cardiology', 'Heart', false],
  ['Neurology', 'Brain', false],
  ['Anaesthesiology', 'Syringe', false],
  ['Ophthalmology', 'Eye', false],
  ['Physiotherapy', 'Activity', false],
  ['Psychology', 'BrainCircuit', false],
  ['Psychiatry', 'BrainCog', false],
  ['Orthopaedics', 'Bone', false],
  ['Surgery', 'Scissors', false],
  ['Internal Medicine', 'HeartPulse', false],
  ['Pulmonology', 'Wind', false],
  ['Dermatology', 'Hand', false],
  ['ENT', 'Ear', false],
  ['Urology', 'Droplets', false],
  ['Gynaecology', 'Baby', false],
  ['Rehabilitation Medicine', 'Dumbbell', false],
  ['Occupational Therapy', 'Wrench', false],
];

/** The starting list when the library holds none: the vault's own defaults. */
export function builtInDomains(): Domain[] {
  return builtIn.map(([name, icon, alwaysCreate], i) => ({
    name,
    icon,
    hasEpisodes: true,
    alwaysCreate,
    ...(i === 0 ? { isPrimary: true } : {}),
  }));
}

/** What "Reset to Defaults" restores: the same list a fresh library starts from. */
export function resetDomains(): Domain[] {
  return builtInDomains();
}

export const ICON_CHOICES = [
  'Stethoscope', 'FlaskConical', 'ScanLine', 'Heart', 'Brain', 'BrainCircuit', 'BrainCog', 'Syringe', 'Eye',
  'Activity', 'Bone', 'Scissors', 'HeartPulse', 'Wind', 'Hand', 'Ear', 'Droplets', 'Baby', 'Dumbbell', 'Wrench',
  'FileText', 'Pill', 'Thermometer', 'Shield', 'CrosshairIcon',
] as const;

/** The interface's default domain; gives the same name as the back end for the same list. */
export function primaryDomainName(list: readonly Domain[]): string {
  return (
    list.find((d) => d.isPrimary)?.name ??
    list.find((d) => d.name === FALLBACK_PRIMARY)?.name ??
    list.find((d) => d.hasEpisodes)?.name ??
    FALLBACK_PRIMARY
  );
}

/** Applied to every list the library loads (local storage, library file, import). */
export function normalizeLoaded(list: readonly Domain[]): Domain[] {
  const out = list.map((d) => ({ ...d, icon: d.icon ? d.icon : DEFAULT_ICON, hasEpisodes: true }));
  if (out.length === 0 || out.some((d) => d.isPrimary)) return out;
  const i = out.findIndex((d) => d.name === FALLBACK_PRIMARY);
  const j = i >= 0 ? i : out.findIndex((d) => d.hasEpisodes);
  if (j >= 0) out[j] = { ...out[j], isPrimary: true };
  return out;
}

function makePrimary(list: Domain[], index: number): Domain[] {
  return list.map((d, i) =>
    i === index ? { ...d, isPrimary: true, hasEpisodes: true, alwaysCreate: true } : d.isPrimary ? { ...d, isPrimary: false } : d,
  );
}

/** Applied on the library's Save, so the vault's check (one primary with episodes) passes. */
export function normalizeForSave(list: readonly Domain[]): Domain[] {
  const both = list.filter((d) => d.isPrimary && d.hasEpisodes).length;
  if (list.length === 0 || both === 1) return [...list];
  let i = list.findIndex((d) => d.isPrimary && d.hasEpisodes);
  if (i < 0) i = list.findIndex((d) => d.hasEpisodes);
  if (i < 0) i = 0;
  return makePrimary([...list], i);
}

export interface Category {
  name: string;
  description?: string;
  [key: string]: unknown;
}

/** Adds a domain; also keeps the library's template category of that name. */
export function addSpecialty(
  list: readonly Domain[],
  categories: readonly Category[],
  name: string,
  icon?: string,
): { list: Domain[]; categories: Category[] } {
  const trimmed = name.trim();
  if (trimmed === '') return { list: [...list], categories: [...categories] };
  const lower = trimmed.toLowerCase();
  const exists = list.some((d) => d.name.toLowerCase() === lower);
  const nextList = exists
    ? [...list]
    : [...list, { name: trimmed, icon: icon || DEFAULT_ICON, hasEpisodes: true, alwaysCreate: false }];
  let nextCats = categories.some((c) => c.name.toLowerCase() === lower)
    ? [...categories]
    : [...categories, { name: lower }];
  nextCats = nextCats.map((c) => (c.name === lower ? { ...c, description: `Templates and snippets for ${trimmed}` } : c));
  return { list: nextList, categories: nextCats };
}

export function updateSpecialty(list: readonly Domain[], index: number, changes: Partial<Domain>): Domain[] {
  if (index < 0 || index >= list.length) return [...list];
  return list.map((d, i) => (i === index ? { ...d, ...changes, hasEpisodes: true } : d));
}

export function toggleSpecialtyStar(list: readonly Domain[], index: number): Domain[] {
  if (index < 0 || index >= list.length) return [...list];
  return list.map((d, i) => (i === index ? { ...d, starred: !d.starred } : d));
}

export function setPrimarySpecialty(list: readonly Domain[], index: number): Domain[] {
  if (index < 0 || index >= list.length) return [...list];
  return makePrimary([...list], index);
}

export function deleteSpecialty(list: readonly Domain[], index: number): Domain[] {
  if (list.length <= 1 || index < 0 || index >= list.length) return [...list];
  const removed = list[index];
  const rest = list.filter((_, i) => i !== index);
  if (!removed.isPrimary) return rest;
  let next = rest.findIndex((d) => d.hasEpisodes);
  if (next < 0) next = 0;
  return makePrimary(rest, next);
}

export interface DomainOption {
  value: string;
  label: string;
}

/** Dropdown order: starred first, each group in list order; values are bare names. */
export function domainOptions(list: readonly Domain[]): DomainOption[] {
  const starred = list.filter((d) => d.starred);
  const rest = list.filter((d) => !d.starred);
  return [...starred.map((d) => ({ value: d.name, label: `★ ${d.name}` })), ...rest.map((d) => ({ value: d.name, label: d.name }))];
}

/** The library's list at start: local storage, else the built-in list. */
export function loadStoredDomains(storage: Pick<Storage, 'getItem'> = localStorage): Domain[] {
  try {
    const raw = storage.getItem(STORAGE_KEY);
    if (raw) {
      const parsed: unknown = JSON.parse(raw);
      if (Array.isArray(parsed)) return normalizeLoaded(parsed.filter(isDomainLike));
    }
  } catch {
    /* unreadable copy: start from the built-in list */
  }
  return normalizeLoaded(builtInDomains());
}

export function storeDomains(list: readonly Domain[], storage: Pick<Storage, 'setItem'> = localStorage): void {
  storage.setItem(STORAGE_KEY, JSON.stringify(list));
}

function isDomainLike(v: unknown): v is Domain {
  return typeof v === 'object' && v !== null && typeof (v as { name?: unknown }).name === 'string';
}

/** The vault's list must hold the two flags as booleans; older copies may lack alwaysCreate. */
export function forVault(list: readonly Domain[]): Domain[] {
  return list.map((d) => ({ ...d, hasEpisodes: d.hasEpisodes !== false, alwaysCreate: d.alwaysCreate === true }));
}
