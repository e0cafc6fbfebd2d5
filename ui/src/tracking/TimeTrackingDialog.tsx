// Time spent, logged in a few clicks, with the totals of today, this week and this month.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { LoaderCircle, Trash2 } from 'lucide-react';
import { Dialog } from '../shared/Dialog';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import { SearchSelect } from '../shared/SearchSelect';
import { localDate } from '../shared/dates';
import * as api from './api';
import { onEnter } from './DeleteEntryButton';
import { durationText, entryLabel, QUICK_DURATIONS, recentEntries, timeTotals, typedMinutes } from './timeLog';
import type { NoticeKind, TimeEntry, TimeScope } from './types';
import './tracking.css';

export interface TimeTrackingDialogProps {
  isOpen: boolean;
  vaultPath: string | null | undefined;
  onClose: () => void;
  onNotify: (text: string, kind: NoticeKind) => void;
}

const SCOPES: { id: TimeScope; label: string }[] = [
  { id: 'private', label: 'Just for me' },
  { id: 'company', label: 'A company' },
  { id: 'person', label: 'A person' },
];
const DATE_FORM = /^\d{4}-\d{2}-\d{2}$/;

/** "{name} ({date of birth})" for a folder that holds a date in parentheses. */
function personOption(folder: string) {
  const m = /^(.*) \((\d{4}-\d{2}-\d{2})\)$/.exec(folder);
  return { value: folder, label: m ? `${m[1]} (${m[2]})` : folder };
}

export function TimeTrackingDialog({ isOpen, vaultPath, onClose, onNotify }: TimeTrackingDialogProps) {
  const [minutes, setMinutes] = useState('');
  const [scope, setScope] = useState<TimeScope>('private');
  const [company, setCompany] = useState('');
  const [person, setPerson] = useState('');
  const [note, setNote] = useState('');
  const [date, setDate] = useState(localDate());
  const [busy, setBusy] = useState(false);
  const [deleting, setDeleting] = useState<Set<string>>(new Set());
  const [entries, setEntries] = useState<TimeEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [companies, setCompanies] = useState<string[]>([]);
  const [persons, setPersons] = useState<string[]>([]);
  const vault = vaultPath ? vaultPath : null;

  const loadEntries = useCallback(async () => {
    setLoading(true);
    setLoadError(null);
    try {
      setEntries(await api.getTimeEntries(vault));
    } catch (e) {
      logger.error('Failed to load time entries:', e);
      setLoadError(`Failed to load time entries: ${errorText(e)}`);
    } finally {
      setLoading(false);
    }
  }, [vault]);

  useEffect(() => {
    if (!isOpen) return;
    setDate(localDate());
    setBusy(false);
    setDeleting(new Set());
    void loadEntries();
    api.getAllCompanies(vault).then(
      (list) => setCompanies(list.map((c) => c.name).filter((n) => typeof n === 'string' && n !== '')),
      () => setCompanies([]),
    );
    api.getAllPersonsSummary(vault).then(
      (list) => setPersons(list.map((p) => p.folder_name ?? p.folderName ?? '').filter((n) => n !== '')),
      () => setPersons([]),
    );
  }, [isOpen, vault, loadEntries]);

  const today = localDate();
  const totals = useMemo(() => timeTotals(entries, today), [entries, today]);
  const recent = useMemo(() => recentEntries(entries), [entries]);

  if (!isOpen) return null;

  const typed = typedMinutes(minutes);
  const chosen = scope === 'company' ? company !== '' : scope === 'person' ? person !== '' : true;
  const canAdd = typed !== null && DATE_FORM.test(date) && !busy && chosen;

  const add = async () => {
    if (!canAdd || typed === null) return;
    setBusy(true);
    try {
      const added = await api.addTimeEntry(
        {
          date,
          minutes: typed,
          scope,
          companyName: scope === 'company' ? company : null,
          personName: scope === 'person' ? person : null,
          note: note.trim(),
        },
        vault,
      );
      setEntries((list) => [...list, added]);
      onNotify(`Added ${durationText(typed)}`, 'success');
      setMinutes('');
      setNote('');
    } catch (e) {
      onNotify(`Couldn't add time — ${errorText(e)}`, 'error');
      void loadEntries();
    } finally {
      setBusy(false);
    }
  };

  const remove = async (entry: TimeEntry) => {
    if (deleting.has(entry.id)) return;
    setDeleting((s) => new Set(s).add(entry.id));
    try {
      await api.deleteTimeEntry(entry.id, vault);
      setEntries((list) => list.filter((e) => e.id !== entry.id));
      onNotify('Time entry deleted', 'success');
    } catch (e) {
      onNotify(`Couldn't delete the entry — ${errorText(e)}`, 'error');
      void loadEntries();
    } finally {
      setDeleting((s) => {
        const next = new Set(s);
        next.delete(entry.id);
        return next;
      });
    }
  };

  return (
    <Dialog title="Time tracking" label="Time tracking" onClose={onClose} className="tt-dialog">
        <div className="tt-body">
          <section>
            <h3 className="tt-question">How long?</h3>
            <div className="trk-kinds" role="group" aria-label="Quick durations">
              {QUICK_DURATIONS.map((q) => (
                <button
                  key={q.minutes}
                  type="button"
                  className={`trk-kind${typed === q.minutes ? ' is-active' : ''}`}
                  aria-pressed={typed === q.minutes}
                  onClick={() => setMinutes(String(q.minutes))}
                >
                  {q.label}
                </button>
              ))}
            </div>
            <label className="tt-minutes">
              <input
                className="form-input"
                type="number"
                min={1}
                max={1440}
                aria-label="Minutes"
                autoFocus
                placeholder="e.g. 20"
                value={minutes}
                onChange={(e) => setMinutes(e.target.value)}
              />
              <span className="trk-hint">minutes</span>
            </label>
          </section>
          <section>
            <h3 className="tt-question">Who is it for?</h3>
            <div className="trk-kinds" role="group" aria-label="Who is it for?">
              {SCOPES.map((s) => (
                <button key={s.id} type="button" className={`trk-kind${scope === s.id ? ' is-active' : ''}`} aria-pressed={scope === s.id} onClick={() => setScope(s.id)}>
                  {s.label}
                </button>
              ))}
            </div>
            {scope === 'company' &&
              (companies.length === 0 ? (
                <p className="trk-hint">No companies in your vault yet.</p>
              ) : (
                <SearchSelect options={companies.map((c) => ({ value: c, label: c }))} value={company} onChange={setCompany} placeholder="Choose a company" searchThreshold={0} />
              ))}
            {scope === 'person' &&
              (persons.length === 0 ? (
                <p className="trk-hint">No persons in your vault yet.</p>
              ) : (
                <SearchSelect options={persons.map(personOption)} value={person} onChange={setPerson} placeholder="Choose a person" searchThreshold={0} />
              ))}
          </section>
          <label className="field">
            <span className="tt-question">When?</span>
            <input className="form-input" type="date" value={date} onChange={(e) => setDate(e.target.value)} />
          </label>
          <label className="field">
            <span className="tt-question">
              Note <span className="trk-hint">(optional)</span>
            </span>
            <input
              className="form-input"
              placeholder="What did you do?"
              value={note}
              onChange={(e) => setNote(e.target.value)}
              onKeyDown={onEnter(add)}
            />
          </label>
          <button type="button" className="btn btn-primary" disabled={!canAdd} onClick={() => void add()}>
            {busy && <LoaderCircle size={14} className="spin" aria-hidden />} Add time
          </button>
          <div className="tt-totals">
            <div className="tt-total" data-testid="total-today">
              <div className="tt-total-label">Today</div>
              <div className="tt-total-value">{durationText(totals.today)}</div>
            </div>
            <div className="tt-total" data-testid="total-week">
              <div className="tt-total-label">This week</div>
              <div className="tt-total-value">{durationText(totals.week)}</div>
            </div>
          </div>
          <section aria-label="This month">
            <h3 className="tt-question">This month</h3>
            {totals.month.length === 0 ? (
              <p className="trk-hint">No time tracked this month yet.</p>
            ) : (
              totals.month.map((g) => (
                <div key={`${g.scope}:${g.name}`} className="tt-month-row">
                  <span>{g.label}</span>
                  <span className="mono">{durationText(g.minutes)}</span>
                </div>
              ))
            )}
          </section>
          <section aria-label="Recent">
            <h3 className="tt-question">Recent</h3>
            {loading ? (
              <p className="trk-hint">Loading…</p>
            ) : loadError ? (
              <div className="trk-error" role="alert">
                {loadError}
              </div>
            ) : recent.length === 0 ? (
              <p className="trk-hint">Nothing tracked yet — add your first entry above.</p>
            ) : (
              <ul className="trk-cards">
                {recent.map((e) => (
                  <li key={e.id} className="trk-card">
                    <div className="trk-card-body">
                      <div>
                        {durationText(e.minutes)} — {entryLabel(e)}
                      </div>
                      <div className="trk-hint">
                        {e.date}
                        {e.note !== '' && ` · ${e.note}`}
                      </div>
                    </div>
                    <button
                      type="button"
                      className="icon-plain"
                      title="Delete this entry"
                      aria-label={`Delete ${durationText(e.minutes)} on ${e.date}`}
                      disabled={deleting.has(e.id)}
                      onClick={() => void remove(e)}
                    >
                      <Trash2 size={15} aria-hidden />
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </section>
        </div>
      </Dialog>
  );
}
