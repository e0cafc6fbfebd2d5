// Report labels of the open episodes: fetched when a node opens, when its reports change
// and on every report event; a closed node's late answer is dropped.
import { useEffect, useRef, useState } from 'react';
import { listen } from '../bridge';
import { getEpisodeReportsMetadata } from './api';
import { REPORT_UPDATED } from './useVaultIndexStore';
import type { ReportMetaItem } from './types';
import type { TreeRow } from './tree';

export type EpisodeMeta = ReadonlyMap<string, ReadonlyMap<string, ReportMetaItem>>;

interface OpenEpisode {
  key: string;
  ref: { patient: string; specialty: string; episode: string };
  reports: string;
}

export function openEpisodes(rows: readonly TreeRow[]): OpenEpisode[] {
  const out: OpenEpisode[] = [];
  let current: OpenEpisode | null = null;
  for (const r of rows) {
    if (r.kind === 'episode') {
      current = r.open ? { key: r.key, ref: { patient: r.person, specialty: r.specialty, episode: r.episode }, reports: '' } : null;
      if (current) out.push(current);
    } else if (r.kind === 'report' && current) {
      current.reports += `${r.filename}\n`;
    }
  }
  return out;
}

export function useEpisodeReportMeta(episodes: readonly OpenEpisode[], vaultPath: string | null): EpisodeMeta {
  const [meta, setMeta] = useState<EpisodeMeta>(new Map());
  const fetched = useRef(new Map<string, string>());
  const live = useRef(new Set<string>());
  const [tick, setTick] = useState(0);

  useEffect(() => listen(REPORT_UPDATED, () => setTick((t) => t + 1)), []);
  useEffect(() => {
    fetched.current.clear();
  }, [vaultPath, tick]);

  useEffect(() => {
    const open = new Set(episodes.map((e) => e.key));
    live.current = open;
    setMeta((m) => {
      const gone = [...m.keys()].filter((k) => !open.has(k));
      if (gone.length === 0) return m;
      const next = new Map(m);
      for (const k of gone) next.delete(k);
      return next;
    });
    for (const k of [...fetched.current.keys()]) if (!open.has(k)) fetched.current.delete(k);
    for (const e of episodes) {
      if (fetched.current.get(e.key) === e.reports) continue;
      fetched.current.set(e.key, e.reports);
      getEpisodeReportsMetadata(e.ref, vaultPath)
        .catch(() => [] as ReportMetaItem[])
        .then((items) => {
          if (!live.current.has(e.key)) return;
          setMeta((m) => new Map(m).set(e.key, new Map(items.map((i) => [i.filename, i]))));
        });
    }
  }, [episodes, vaultPath, tick]);

  return meta;
}
