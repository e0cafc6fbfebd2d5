// The sidebar's tree flattened into the rows that show, in order, for rendering and keyboard moves.
import type { CaseDefinition } from '../specialties/api';
import { caseRowKey } from '../specialties/rules';
import { episodeContent, episodeCount, firstCompany, isClosedEpisodeFolder } from './labels';
import { episodeKey, specialtyKey } from './search';
import type { PersonEntry, VaultIndex } from './types';

export interface OpenSets {
  persons: ReadonlySet<string>;
  specialties: ReadonlySet<string>;
  episodes: ReadonlySet<string>;
  cases: ReadonlySet<string>;
}

interface Base {
  key: string;
  level: number;
}
export type TreeRow =
  | (Base & { kind: 'privateGroup'; count: number; open: boolean })
  | (Base & { kind: 'person'; person: string; company: string | null; open: boolean })
  | (Base & { kind: 'case'; person: string; item: CaseDefinition; open: boolean })
  | (Base & { kind: 'specialty'; person: string; specialty: string; count: number; open: boolean })
  | (Base & { kind: 'episode'; person: string; specialty: string; episode: string; count: number; open: boolean; closed: boolean })
  | (Base & { kind: 'session'; person: string; specialty: string; episode: string; consultation: string; files: string[] })
  | (Base & { kind: 'report'; person: string; specialty: string; episode: string; filename: string })
  | (Base & { kind: 'recording'; person: string; specialty: string; episode: string; filename: string })
  | (Base & { kind: 'todoFile'; person: string; entry: 'todo' | 'referrals'; count: number });

/** The open to-dos and referrals per person, when the root offers the to-do file. */
export interface TodoCounts {
  todo: Readonly<Record<string, number>>;
  referral: Readonly<Record<string, number>>;
}

function personRows(out: TreeRow[], folder: string, person: PersonEntry, level: number, open: OpenSets, todos?: TodoCounts): void {
  const personOpen = open.persons.has(folder);
  out.push({ kind: 'person', key: `p:${folder}`, level, person: folder, company: firstCompany(person), open: personOpen });
  if (!personOpen) return;
  // memtodo: the person's todo.md, and its referrals while any are open
  if (todos) {
    const referrals = todos.referral[folder] ?? 0;
    out.push({ kind: 'todoFile', key: `t:${folder}`, level: level + 1, person: folder, entry: 'todo', count: todos.todo[folder] ?? 0 });
    if (referrals > 0) out.push({ kind: 'todoFile', key: `tr:${folder}`, level: level + 1, person: folder, entry: 'referrals', count: referrals });
  }
  for (const item of person.cases ?? []) {
    const ck = caseRowKey(folder, item.id);
    out.push({ kind: 'case', key: `c:${ck}`, level: level + 1, person: folder, item, open: open.cases.has(ck) });
  }
  for (const [specialty, spec] of Object.entries(person.specialties ?? {})) {
    const sk = specialtyKey(folder, specialty);
    const episodes = Object.entries(spec.episodes ?? {});
    const specOpen = open.specialties.has(sk);
    out.push({ kind: 'specialty', key: `s:${sk}`, level: level + 1, person: folder, specialty, count: episodes.length, open: specOpen });
    if (!specOpen) continue;
    for (const [episode, entry] of episodes) {
      const ek = episodeKey(folder, specialty, episode);
      const epOpen = open.episodes.has(ek);
      out.push({
        kind: 'episode', key: `e:${ek}`, level: level + 2, person: folder, specialty, episode,
        count: episodeCount(entry), open: epOpen, closed: isClosedEpisodeFolder(episode),
      });
      if (!epOpen) continue;
      const c = episodeContent(entry);
      const ref = { person: folder, specialty, episode, level: level + 3 };
      for (const [consultation, files] of c.consultations) out.push({ kind: 'session', key: `k:${ek}/${consultation}`, ...ref, consultation, files });
      for (const filename of c.reports) out.push({ kind: 'report', key: `r:${ek}/${filename}`, ...ref, filename });
      for (const filename of c.recordings) out.push({ kind: 'recording', key: `a:${ek}/${filename}`, ...ref, filename });
    }
  }
}

/** Private persons under their own group first, then everyone else, in the index's order. */
export function treeRows(index: VaultIndex, open: OpenSets, privateOpen: boolean, shown?: (person: string) => boolean, todos?: TodoCounts): TreeRow[] {
  const privates: [string, PersonEntry][] = [];
  const others: [string, PersonEntry][] = [];
  for (const entry of Object.entries(index)) {
    if (shown && !shown(entry[0])) continue;
    (entry[1].is_private === true ? privates : others).push(entry);
  }
  const out: TreeRow[] = [];
  if (privates.length > 0) {
    out.push({ kind: 'privateGroup', key: 'g:private', level: 1, count: privates.length, open: privateOpen });
    if (privateOpen) for (const [f, p] of privates) personRows(out, f, p, 2, open, todos);
  }
  for (const [f, p] of others) personRows(out, f, p, 1, open, todos);
  return out;
}
