// Settings → Maintenance: the open items of every person, filtered, optionally
// reviewed by the model, and completed together.
import { useMemo, useState } from 'react';
import { ListChecks, LoaderCircle } from 'lucide-react';
import type { LlmSettings } from '../defaults/productConfig';
import { openGuard } from '../privacy/guard';
import { activeProfile } from '../settings/settingsState';
import { errorText } from '../shared/errorText';
import type { VaultPath } from '../specialties/api';
import { bulkCompleteTodos, scanAllOpenTodos, type OpenTodoItem } from './api';
import {
  flaggedMessage,
  itemAgeDays,
  minAgeOf,
  parseReviewAnswer,
  REVIEW_SYSTEM_PROMPT,
  reviewNote,
  visibleItems,
  type TypeFilter,
} from './maintenance';
import './todos.css';

export interface TodoMaintenanceSectionProps {
  llm: Pick<LlmSettings, 'profiles' | 'activeProfileId' | 'credentials'>;
  vaultPath: VaultPath;
}

type Status = { type: 'info' | 'error' | 'success'; message: string } | null;
type Busy = 'scan' | 'review' | 'complete' | null;

export function TodoMaintenanceSection({ llm, vaultPath }: TodoMaintenanceSectionProps) {
  const [items, setItems] = useState<OpenTodoItem[] | null>(null);
  const [type, setType] = useState<TypeFilter>('all');
  const [person, setPerson] = useState('');
  const [minAge, setMinAge] = useState('0');
  const [text, setText] = useState('');
  const [selected, setSelected] = useState<ReadonlySet<number>>(new Set());
  const [notes, setNotes] = useState<ReadonlyMap<number, string>>(new Map());
  const [busy, setBusy] = useState<Busy>(null);
  const [status, setStatus] = useState<Status>(null);
  const [today] = useState(() => new Date());

  const list = useMemo(() => items ?? [], [items]);
  const minAgeDays = minAgeOf(minAge);
  const visible = useMemo(() => visibleItems(list, { type, person, minAgeDays, text }, today), [list, type, person, minAgeDays, text, today]);
  const people = useMemo(() => [...new Set(list.map((i) => i.patientName))].sort((a, b) => a.localeCompare(b)), [list]);
  const chosen = visible.filter((i) => selected.has(i));

  const scan = async () => {
    setBusy('scan');
    setStatus(null);
    setNotes(new Map());
    try {
      const found = (await scanAllOpenTodos(vaultPath)) ?? [];
      setItems(found);
      setSelected(new Set(found.map((_, i) => i)));
      if (found.length === 0) setStatus({ type: 'info', message: 'No open to-dos found across the vault.' });
    } catch (e) {
      setStatus({ type: 'error', message: `Scan failed: ${errorText(e)}` });
    } finally {
      setBusy(null);
    }
  };

  const review = async () => {
    const profile = activeProfile(llm as LlmSettings);
    const apiKey = llm.credentials[profile.provider]?.apiKey ?? '';
    if (!apiKey) {
      setStatus({ type: 'error', message: 'Add an API key for the active profile in Settings → API Keys to use AI review.' });
      return;
    }
    setBusy('review');
    setStatus(null);
    try {
      // The items may name their persons and any organisation of the vault.
      const guard = await openGuard({ vaultPath, persons: visible.map((idx) => list[idx].patientFolder), everyOrganisation: true });
      const answer = await guard.send({
        provider: profile.provider,
        model: profile.model,
        apiKey,
        maxTokens: profile.maxTokens,
        temperature: profile.temperature,
        systemPrompt: REVIEW_SYSTEM_PROMPT,
        userPrompt: visible.map((idx, i) => `${i}. ${list[idx].text}`).join('\n'),
        thinking: profile.thinking ?? null,
        effort: profile.effort ?? null,
        extendedContext: profile.extendedContext ?? null,
        promptId: profile.promptId ?? null,
        endpoint: llm.credentials[profile.provider]?.endpoint || null,
      });
      const flags = parseReviewAnswer(answer);
      const nextNotes = new Map(notes);
      const nextSelected = new Set(selected);
      for (const f of flags) {
        const idx = visible[f.index];
        if (!Number.isInteger(f.index) || idx === undefined) continue;
        nextNotes.set(idx, reviewNote(f.reason, guard.restore));
        nextSelected.delete(idx);
      }
      setNotes(nextNotes);
      setSelected(nextSelected);
      setStatus({ type: 'info', message: flaggedMessage(flags.length) });
    } catch (e) {
      setStatus({ type: 'error', message: `AI review failed: ${errorText(e)}` });
    } finally {
      setBusy(null);
    }
  };

  const complete = async () => {
    if (chosen.length === 0) {
      setStatus({ type: 'info', message: 'Nothing selected to complete.' });
      return;
    }
    setBusy('complete');
    try {
      const n = Number(await bulkCompleteTodos(chosen.map((i) => ({ patientFolder: list[i].patientFolder, line: list[i].line })), vaultPath)) || 0;
      setStatus({ type: 'success', message: `Marked ${n} to-do${n === 1 ? '' : 's'} done. Re-scanning…` });
    } catch (e) {
      setStatus({ type: 'error', message: `Completion failed: ${errorText(e)}` });
      setBusy(null);
      return;
    }
    await scan();
  };

  const toggle = (i: number) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(i)) next.delete(i);
      else next.add(i);
      return next;
    });
  const setVisible = (on: boolean) =>
    setSelected((s) => {
      const next = new Set(s);
      for (const i of visible) if (on) next.add(i);
      else next.delete(i);
      return next;
    });
  const spin = (b: Busy) => busy === b && <LoaderCircle size={14} className="spin" aria-hidden />;

  return (
    <section className="settings-section" aria-labelledby="st-maintenance">
      <h3 className="settings-heading" id="st-maintenance">
        <ListChecks size={16} aria-hidden /> Maintenance
      </h3>
      <p>
        Bulk-complete open to-dos across all people. Scan, filter, preview, then confirm — nothing is changed until you click{' '}
        <strong>Mark selected done</strong>.
      </p>
      <div className="settings-actions">
        <button type="button" className="btn btn-secondary" disabled={busy !== null} onClick={() => void scan()}>
          {spin('scan')} {items === null ? 'Scan open to-dos' : 'Re-scan'}
        </button>
      </div>
      {status && (
        <p className={`td-status-${status.type}`} role="status">
          {status.message}
        </p>
      )}
      {list.length > 0 && (
        <>
          <div className="td-maint-filters">
            <label className="td-field">
              <span>Type</span>
              <select className="form-input" value={type} onChange={(e) => setType(e.target.value as TypeFilter)}>
                <option value="all">TODOs &amp; referrals</option>
                <option value="todo">TODOs only</option>
                <option value="referral">Referrals only</option>
              </select>
            </label>
            <label className="td-field">
              <span>Person</span>
              <select className="form-input" value={person} onChange={(e) => setPerson(e.target.value)}>
                <option value="">All people</option>
                {people.map((p) => (
                  <option key={p} value={p}>
                    {p}
                  </option>
                ))}
              </select>
            </label>
            <label className="td-field">
              <span>Older than (days, 0 = any age)</span>
              <input className="form-input" type="number" min={0} value={minAge} onChange={(e) => setMinAge(e.target.value)} />
            </label>
            <label className="td-field">
              <span>Text contains</span>
              <input className="form-input" placeholder="e.g. lab, follow up" value={text} onChange={(e) => setText(e.target.value)} />
            </label>
          </div>
          {minAgeDays > 0 && (
            <p className="td-hint">
              Note: items with no date (pinned referrals, quick notes) are excluded by an age filter, since their age can't be determined.
            </p>
          )}
          <div className="td-maint-bar">
            <span>
              {chosen.length} of {visible.length} selected
            </span>
            <button type="button" className="btn btn-plain btn-small" onClick={() => setVisible(true)}>
              Select all
            </button>
            <button type="button" className="btn btn-plain btn-small" onClick={() => setVisible(false)}>
              Select none
            </button>
            <button
              type="button"
              className="btn btn-secondary btn-small"
              title="Ask the active LLM to flag items that look unresolved (advisory only)"
              disabled={busy !== null}
              onClick={() => void review()}
            >
              {spin('review')} AI review (optional)
            </button>
          </div>
          {visible.length === 0 ? (
            <p className="td-hint">No items match the current filters.</p>
          ) : (
            <ul className="td-maint-list" aria-label="Open to-dos">
              {visible.map((i) => {
                const item = list[i];
                const age = itemAgeDays(item.date, today);
                return (
                  <li key={i} className="td-maint-item">
                    <input type="checkbox" aria-label={item.text} checked={selected.has(i)} onChange={() => toggle(i)} />
                    <div>
                      <div>{item.text}</div>
                      <div className="td-maint-meta">
                        {item.patientName}
                        {item.isReferral && ' · referral'}
                        {item.date && ` · ${item.date}`}
                        {age !== null && age > 0 && ` · ${age}d old`}
                      </div>
                      {notes.has(i) && <div className="td-maint-note">AI: {notes.get(i)}</div>}
                    </div>
                  </li>
                );
              })}
            </ul>
          )}
          <div className="settings-actions">
            <button type="button" className="btn btn-primary" disabled={chosen.length === 0 || busy !== null} onClick={() => void complete()}>
              {spin('complete')} Mark {chosen.length} selected done
            </button>
          </div>
        </>
      )}
    </section>
  );
}
