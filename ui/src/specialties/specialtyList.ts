// The library's copy of the specialty list and its rules. The records travel to
// the vault's specialties.json unchanged, so every key the interface adds
// (starred) reaches that file as a further key of the entry. The default list
// is the back end's table (default_specialties.json), never the vault's file.

export interface SpecialtyDefinition {
  name: string;
  icon?: string;
  hasEpisodes: boolean;
  alwaysCreate: boolean;
  isPrimary?: boolean;
  systemPrompt?: string;
  starred?: boolean;
  [key: string]: unknown;
}

// The primary rules end on this name when no entry qualifies, as the back end's do.
export const FALLBACK_PRIMARY = 'Occupational Medicine';
export const DEFAULT_ICON = 'FileText';
export const STORAGE_KEY = 'ov_specialties';

export const ICON_CHOICES = [
  'Stethoscope', 'FlaskConical', 'ScanLine', 'Heart', 'Brain', 'BrainCircuit', 'BrainCog', 'Syringe', 'Eye',
  'Activity', 'Bone', 'Scissors', 'HeartPulse', 'Wind', 'Hand', 'Ear', 'Droplets', 'Baby', 'Dumbbell', 'Wrench',
  'FileText', 'Pill', 'Thermometer', 'Shield', 'CrosshairIcon',
] as const;

/** The interface's default specialty; gives the same name as the back end for the same list. */
export function primarySpecialtyName(list: readonly SpecialtyDefinition[]): string {
  return (
    list.find((d) => d.isPrimary)?.name ??
    list.find((d) => d.name === FALLBACK_PRIMARY)?.name ??
    list.find((d) => d.hasEpisodes)?.name ??
    FALLBACK_PRIMARY
  );
}

/** Applied to every list the library loads (local storage, library file, import). */
export function normalizeLoaded(list: readonly SpecialtyDefinition[]): SpecialtyDefinition[] {
  const out = list.map((d) => ({ ...d, icon: d.icon ? d.icon : DEFAULT_ICON, hasEpisodes: true }));
  if (out.length === 0 || out.some((d) => d.isPrimary)) return out;
  const i = out.findIndex((d) => d.name === FALLBACK_PRIMARY);
  const j = i >= 0 ? i : out.findIndex((d) => d.hasEpisodes);
  if (j >= 0) out[j] = { ...out[j], isPrimary: true };
  return out;
}

function makePrimary(list: SpecialtyDefinition[], index: number): SpecialtyDefinition[] {
  return list.map((d, i) =>
    i === index ? { ...d, isPrimary: true, hasEpisodes: true, alwaysCreate: true } : d.isPrimary ? { ...d, isPrimary: false } : d,
  );
}

/** Applied on the library's Save, so the vault's check (one primary with episodes) passes. */
export function normalizeForSave(list: readonly SpecialtyDefinition[]): SpecialtyDefinition[] {
  const both = list.filter((d) => d.isPrimary && d.hasEpisodes).length;
  if (list.length === 0 || both === 1) return [...list];
  let i = list.findIndex((d) => d.isPrimary && d.hasEpisodes);
  if (i < 0) i = list.findIndex((d) => d.hasEpisodes);
  if (i < 0) i = 0;
  return makePrimary([...list], i);
}

export function updateSpecialty(list: readonly SpecialtyDefinition[], index: number, changes: Partial<SpecialtyDefinition>): SpecialtyDefinition[] {
  if (index < 0 || index >= list.length) return [...list];
  return list.map((d, i) => (i === index ? { ...d, ...changes, hasEpisodes: true } : d));
}

export function toggleSpecialtyStar(list: readonly SpecialtyDefinition[], index: number): SpecialtyDefinition[] {
  if (index < 0 || index >= list.length) return [...list];
  return list.map((d, i) => (i === index ? { ...d, starred: !d.starred } : d));
}

export function setPrimarySpecialty(list: readonly SpecialtyDefinition[], index: number): SpecialtyDefinition[] {
  if (index < 0 || index >= list.length) return [...list];
  return makePrimary([...list], index);
}

export function deleteSpecialty(list: readonly SpecialtyDefinition[], index: number): SpecialtyDefinition[] {
  if (list.length <= 1 || index < 0 || index >= list.length) return [...list];
  const removed = list[index];
  const rest = list.filter((_, i) => i !== index);
  if (!removed.isPrimary) return rest;
  let next = rest.findIndex((d) => d.hasEpisodes);
  if (next < 0) next = 0;
  return makePrimary(rest, next);
}

export interface SpecialtyOption {
  value: string;
  label: string;
}

/** Dropdown order: starred first, each group in list order; values are bare names. */
export function specialtyOptions(list: readonly SpecialtyDefinition[]): SpecialtyOption[] {
  const starred = list.filter((d) => d.starred);
  const rest = list.filter((d) => !d.starred);
  return [...starred.map((d) => ({ value: d.name, label: `★ ${d.name}` })), ...rest.map((d) => ({ value: d.name, label: d.name }))];
}

export function storeSpecialties(list: readonly SpecialtyDefinition[], storage: Pick<Storage, 'setItem'> = localStorage): void {
  storage.setItem(STORAGE_KEY, JSON.stringify(list));
}

/** The vault's list must hold the two flags as booleans; older copies may lack alwaysCreate. */
export function forVault(list: readonly SpecialtyDefinition[]): SpecialtyDefinition[] {
  return list.map((d) => ({ ...d, hasEpisodes: d.hasEpisodes !== false, alwaysCreate: d.alwaysCreate === true }));
}
