// The sidebar's "Memory to review": every pending proposal of the vault, whatever the switch says.
import { useEffect, useRef, useState } from 'react';
import { AlertTriangle, LoaderCircle, Sparkles } from 'lucide-react';
import { listen } from '../bridge';
import type { VaultPath } from '../specialties/api';
import { listMemoryProposals, type MemoryProposalItem } from './api';
import { memoryPatientName } from './synthesis';
import './memory.css';

export interface MemoryReviewListProps {
  vaultPath: VaultPath;
  /** Changed by the root to load the list again when no event tells it. */
  reloadKey?: number;
  onSelectMemoryProposal: (patient: string) => void;
}

const ENTRY = {
  synthesizing: { tag: 'working', title: 'Still synthesizing…' },
  failed: { tag: 'failed', title: 'Synthesis failed — click to retry' },
  ready: { tag: 'ready', title: 'Click to review the proposed memory update' },
} as const;

const entryOf = (status: string) => (status === 'synthesizing' ? ENTRY.synthesizing : status === 'failed' ? ENTRY.failed : ENTRY.ready);

export function useMemoryProposalList(vaultPath: VaultPath, reloadKey = 0): MemoryProposalItem[] {
  const [items, setItems] = useState<MemoryProposalItem[]>([]);
  const [event, setEvent] = useState(0);
  const seq = useRef(0);
  useEffect(() => listen('memory-proposal-updated', () => setEvent((n) => n + 1)), []);
  useEffect(() => {
    const mine = ++seq.current;
    listMemoryProposals(vaultPath).then(
      (list) => mine === seq.current && setItems(Array.isArray(list) ? list : []),
      () => mine === seq.current && setItems([]),
    );
  }, [vaultPath, reloadKey, event]);
  return items;
}

export function MemoryReviewList({ vaultPath, reloadKey, onSelectMemoryProposal }: MemoryReviewListProps) {
  const items = useMemoryProposalList(vaultPath, reloadKey);
  if (items.length === 0) return null;
  return (
    <section className="mem-list" aria-labelledby="mem-list-head">
      <h3 className="mem-list-head" id="mem-list-head">
        Memory to review · {items.length}
      </h3>
      <ul>
        {items.map((item) => {
          const e = entryOf(item.status);
          return (
            <li key={item.patient}>
              <button type="button" className={`mem-entry mem-${e.tag}`} title={e.title} onClick={() => onSelectMemoryProposal(item.patient)}>
                {e.tag === 'working' ? (
                  <LoaderCircle size={14} className="spin" aria-hidden />
                ) : e.tag === 'failed' ? (
                  <AlertTriangle size={14} aria-hidden />
                ) : (
                  <Sparkles size={14} aria-hidden />
                )}
                <span className="mem-entry-name">{memoryPatientName(item.patient)}</span>
                <span className="mem-tag">{e.tag}</span>
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
