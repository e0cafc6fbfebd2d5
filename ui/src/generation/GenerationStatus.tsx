// The running foreground call: its elapsed time and stage.
import { useEffect, useState } from 'react';
import type { GenerationStatus as Status } from './useReportGeneration';
import './generation.css';

export interface GenerationStatusProps {
  status: Status;
  /** When the call started (ms since the epoch); null counts from now. */
  startedAt: number | null;
  /** The clock, for tests. */
  now?: () => number;
}

const STAGES = ['Hydrate', 'Send', 'Process'] as const;
export const TICK_MS = 100;

export const elapsedText = (ms: number) => `${(Math.max(0, ms) / 1000).toFixed(1)}s`;

export function GenerationStatus({ status, startedAt, now = Date.now }: GenerationStatusProps) {
  const [time, setTime] = useState(now);
  useEffect(() => {
    setTime(now());
    const timer = setInterval(() => setTime(now()), TICK_MS);
    return () => clearInterval(timer);
  }, [startedAt, now]);
  const receiving = status === 'receiving';
  // Hydration is over once the call is sending; the send is over once the answer is awaited.
  const active = receiving ? 2 : 1;
  return (
    <div className="gen-progress" role="group" aria-label="Generation Status">
      <div className="gen-progress-head">
        <span className="gen-progress-title">Generation Status</span>
        <span className="gen-progress-elapsed">{elapsedText(startedAt === null ? 0 : time - startedAt)}</span>
      </div>
      <div aria-live="polite">{receiving ? 'Receiving Response...' : 'Sending to Provider...'}</div>
      <ol className="gen-stages">
        {STAGES.map((label, i) => (
          <li key={label} data-state={i < active ? 'done' : i === active ? 'active' : 'waiting'}>
            {label}
          </li>
        ))}
      </ol>
    </div>
  );
}
