// The sidebar's reports in progress: background jobs running or failed, and AI
// drafts waiting for review, each with what can be done about it.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { CircleCheck, LoaderCircle, RotateCcw, Square, Trash2, TriangleAlert, type LucideIcon } from 'lucide-react';
import { invoke, listen } from '../bridge';
import { ProductConfig, type ProviderCredential } from '../defaults/productConfig';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import type { ToastType } from '../shared/toasts';
import type { EpisodeRef } from '../specialties/targets';
import * as api from './api';
import {
  applyFilters, DEADLINE_FILTERS, deadlineMs, displayPerson, dueTooltip, filterOptions, filtersSet, headingText, itemKey,
  NO_FILTERS, remainingText, retryCredentials, rowTooltip, type DeadlineFilter, type InProgressFilters, type InProgressItem,
} from './inProgress';
import { reportFileLabel } from './labels';
import { REPORT_UPDATED } from './useVaultIndexStore';
import './inProgress.css';

export interface InProgressListProps {
  vaultPath: string | null;
  /** The settings' provider credentials; a retry sends every key they hold. */
  credentials: Readonly<Record<string, ProviderCredential>>;
  /** Opens the report in the report panel. */
  onOpenReport: (ref: EpisodeRef, filename: string) => unknown;
  /** The sidebar's report deletion, with its confirmation. */
  onRemoveReport: (ref: EpisodeRef, filename: string) => unknown;
  onNotify: (message: string, type?: ToastType) => unknown;
  sickLeaveTracking?: boolean;
}

const NOW_TICK_MS = 60_000;

const refOf = (i: InProgressItem): EpisodeRef => ({ patient: i.patient, specialty: i.specialty, episode: i.episode });
const job = (i: InProgressItem, vaultPath: string | null) => ({
  patient: i.patient, episode: i.episode, specialty: i.specialty, filename: i.filename, vaultPath,
});

function useInProgressItems(vaultPath: string | null) {
  const [items, setItems] = useState<InProgressItem[]>([]);
  const seq = useRef(0);
  const load = useCallback(async () => {
    const mine = ++seq.current;
    let next: InProgressItem[] = [];
    try {
      next = (await api.getInProgressReports(vaultPath)) as InProgressItem[];
    } catch (e) {
      logger.warn('Failed to load reports in progress:', e);
    }
    // Only the latest load speaks: an older answer may miss a change.
    if (mine === seq.current) setItems(Array.isArray(next) ? next : []);
  }, [vaultPath]);
  useEffect(() => {
    void load();
    return listen(REPORT_UPDATED, () => void load());
  }, [load]);
  return { items, load };
}

function useNow() {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), NOW_TICK_MS);
    return () => clearInterval(t);
  }, []);
  return now;
}

export function InProgressList(props: InProgressListProps) {
  const vaultPath = props.vaultPath || null;
  const tracking = props.sickLeaveTracking ?? ProductConfig.features.sickLeaveTracking;
  const { items, load } = useInProgressItems(vaultPath);
  const now = useNow();
  const [filters, setFilters] = useState<InProgressFilters>(NO_FILTERS);
  const options = useMemo(() => filterOptions(items, filters.service, tracking), [items, filters.service, tracking]);
  const active: InProgressFilters = options.showDeadline ? filters : { ...filters, deadline: 'any' };
  const shown = useMemo(() => applyFilters(items, active, now), [items, active.service, active.company, active.deadline, now]); // eslint-disable-line react-hooks/exhaustive-deps
  if (items.length === 0) return null;

  const retry = async (i: InProgressItem) => {
    try {
      await invoke<null>('retry_background_report_generation', { ...job(i, vaultPath), credentials: retryCredentials(props.credentials) });
    } catch (e) {
      props.onNotify(`Retry failed: ${errorText(e)}`, 'error');
    }
  };
  // A stop that fails leaves the row as it is until the next event.
  const stop = (i: InProgressItem) => void invoke<null>('cancel_background_report_generation', job(i, vaultPath)).catch(() => {});
  const remove = async (i: InProgressItem) => {
    await props.onRemoveReport(refOf(i), i.filename);
    await load();
  };

  return (
    <section className="ip-list" aria-label="In progress">
      <h3 className="ip-heading">{headingText(shown.length, items.length, filtersSet(active))}</h3>
      {(options.showOrganisations || options.showDeadline) && (
        <div className="ip-filters">
          {options.showOrganisations && (
            <>
              <select
                className="form-input ip-select"
                aria-label="Filter by occupational health service"
                value={filters.service}
                onChange={(e) => setFilters((f) => ({ ...f, service: e.target.value, company: '' }))}
              >
                <option value="">All arboservices</option>
                {options.services.map((s) => <option key={s} value={s}>{s}</option>)}
              </select>
              <select
                className="form-input ip-select"
                aria-label="Filter by company"
                value={filters.company}
                onChange={(e) => setFilters((f) => ({ ...f, company: e.target.value }))}
              >
                <option value="">All companies</option>
                {options.companies.map((c) => <option key={c} value={c}>{c}</option>)}
              </select>
            </>
          )}
          {options.showDeadline && (
            <select
              className="form-input ip-select"
              aria-label="Filter by deadline"
              value={filters.deadline}
              onChange={(e) => setFilters((f) => ({ ...f, deadline: e.target.value as DeadlineFilter }))}
            >
              {DEADLINE_FILTERS.map((d) => <option key={d.value} value={d.value}>{d.label}</option>)}
            </select>
          )}
        </div>
      )}
      <ul className="ip-rows">
        {shown.map((i) => (
          <InProgressRow
            key={itemKey(i)}
            item={i}
            now={now}
            tracking={tracking}
            onOpen={() => props.onOpenReport(refOf(i), i.filename)}
            onRetry={() => void retry(i)}
            onStop={() => stop(i)}
            onRemove={() => void remove(i)}
          />
        ))}
      </ul>
    </section>
  );
}

interface RowProps {
  item: InProgressItem;
  now: number;
  tracking: boolean;
  onOpen: () => void;
  onRetry: () => void;
  onStop: () => void;
  onRemove: () => void;
}

function RowAction({ label, icon: Icon, onClick }: { label: string; icon: LucideIcon; onClick: () => void }) {
  return (
    <button type="button" className="icon-plain" title={label} aria-label={label} onClick={onClick}>
      <Icon size={14} aria-hidden />
    </button>
  );
}

function StatusIcon({ status }: { status: InProgressItem['status'] }) {
  if (status === 'generating') return <LoaderCircle size={14} className="spin ip-icon" aria-label="Generating" />;
  if (status === 'failed') return <TriangleAlert size={14} className="ip-icon ip-icon-failed" aria-label="Failed" />;
  return <CircleCheck size={14} className="ip-icon ip-icon-ready" aria-label="Ready for review" />;
}

function InProgressRow({ item, now, tracking, onOpen, onRetry, onStop, onRemove }: RowProps) {
  const generating = item.status === 'generating';
  const due = tracking ? deadlineMs(item) : null;
  const left = due === null ? null : remainingText(due - now);
  return (
    <li className={`ip-row ip-${item.status}`} data-key={itemKey(item)}>
      <button
        type="button"
        className="ip-open"
        title={rowTooltip(item)}
        aria-disabled={generating}
        onClick={generating ? undefined : onOpen}
      >
        <StatusIcon status={item.status} />
        <span className="ip-text">
          <span className="ip-person">
            {displayPerson(item.patient)}
            {item.company ? ` · ${item.company}` : ''}
          </span>
          {item.arbodienst && <span className="ip-service">{item.arbodienst}</span>}
          <span className="ip-file">
            {reportFileLabel(item.filename)} · {item.episode}
          </span>
          {left && due !== null && (
            <span className={`ip-due ip-due-${left.tone}`} title={dueTooltip(due)}>
              {left.text}
            </span>
          )}
          {item.status === 'failed' && item.error && <span className="ip-error">{item.error}</span>}
        </span>
      </button>
      {item.status === 'failed' && (
        <span className="ip-actions">
          {item.can_retry && <RowAction label="Retry generation" icon={RotateCcw} onClick={onRetry} />}
          <RowAction label="Remove from In Progress (deletes the stub file)" icon={Trash2} onClick={onRemove} />
        </span>
      )}
      {generating && (
        <span className="ip-actions">
          <RowAction label="Force stop — drops the result if the LLM call eventually returns" icon={Square} onClick={onStop} />
        </span>
      )}
    </li>
  );
}
