// The sidebar's search: diacritics and letter case never matter.
import type { PersonEntry, VaultIndex } from './types';

export function normalizeSearch(text: string): string {
  return text
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}

// Every keystroke compares the same names again; each is folded once.
const folded = new Map<string, string>();
function fold(text: string): string {
  let f = folded.get(text);
  if (f === undefined) {
    if (folded.size > 100_000) folded.clear();
    f = normalizeSearch(text);
    folded.set(text, f);
  }
  return f;
}

// The persons the last query found, in index order. A query that holds the
// last one finds only some of them, so typing on looks at those alone.
let last: { index: VaultIndex; q: string; folders: string[] } | null = null;

export function filterVaultIndex(index: VaultIndex, query: string): VaultIndex {
  const q = normalizeSearch(query);
  if (q === '') return index;
  const has = (text: unknown) => typeof text === 'string' && fold(text).includes(q);
  const folders = last !== null && last.index === index && q.includes(last.q) ? last.folders : Object.keys(index);
  const out: VaultIndex = {};
  for (const folder of folders) {
    const person = index[folder];
    if (has(folder) || (person.companies ?? []).some(has) || has(person.searchText)) {
      out[folder] = person;
      continue;
    }
    const kept: NonNullable<PersonEntry['specialties']> = {};
    for (const [name, spec] of Object.entries(person.specialties ?? {})) {
      if (has(name)) {
        kept[name] = spec;
      } else if (spec.type === 'episodes') {
        const episodes = Object.fromEntries(Object.entries(spec.episodes ?? {}).filter(([ep]) => has(ep)));
        if (Object.keys(episodes).length > 0) kept[name] = { ...spec, episodes };
      }
    }
    if (Object.keys(kept).length > 0) out[folder] = { ...person, specialties: kept };
  }
  last = { index, q, folders: Object.keys(out) };
  return out;
}

export const specialtyKey = (person: string, specialty: string) => `${person}_${specialty}`;
export const episodeKey = (person: string, specialty: string, episode: string) => `${person}_${specialty}_${episode}`;

/** The person and domain nodes a search opens. */
export function searchOpenKeys(filtered: VaultIndex): { persons: string[]; specialties: string[] } {
  const persons: string[] = [];
  const specialties: string[] = [];
  for (const [folder, person] of Object.entries(filtered)) {
    persons.push(folder);
    for (const name of Object.keys(person.specialties ?? {})) specialties.push(specialtyKey(folder, name));
  }
  return { persons, specialties };
}
