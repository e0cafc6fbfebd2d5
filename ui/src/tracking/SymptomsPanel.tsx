import { useState } from 'react';
import { LoaderCircle, Thermometer, X } from 'lucide-react';
import { DeleteEntryButton, onEnter } from './DeleteEntryButton';
import { errorText } from '../shared/errorText';
import {
  isStandardSymptom, lastCheckInText, readSymptomData, SEVERITY_LABELS, severityLabel, standardOrder, symptomKey, symptomLabel, symptomSummary,
  SYMPTOMS,
} from './readers';
import type { PanelProps } from './TimelinePanel';

const byStandardThen = (rest: (a: string, b: string) => number) => (a: string, b: string) => {
  const sa = isStandardSymptom(a), sb = isStandardSymptom(b);
  if (sa && sb) return standardOrder(a) - standardOrder(b);
  if (sa !== sb) return sa ? -1 : 1;
  return rest(a, b);
};
const byCode = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

function SeverityCell({ value, label }: { value: number | undefined; label: string }) {
  if (value === undefined)
    return (
      <td className="trk-cell trk-sev-none" title="Not reported">
        ·
      </td>
    );
  return (
    <td className={`trk-cell trk-sev-${SEVERITY_LABELS[value].colour}`} title={`${label}: ${severityLabel(value)}`}>
      {value}
    </td>
  );
}

export function SymptomsPanel({ entries, tracking, today, onNotify }: PanelProps) {
  const [formOpen, setFormOpen] = useState(false);
  const [scores, setScores] = useState<Record<string, number>>({});
  const [added, setAdded] = useState<string[]>([]);
  const [other, setOther] = useState('');
  const [note, setNote] = useState('');
  const [saving, setSaving] = useState(false);

  const checkIns = entries
    .filter((e) => e.kind === 'symptoms')
    .sort((a, b) => (a.date !== b.date ? (a.date < b.date ? -1 : 1) : a.createdAt - b.createdAt));
  const read = new Map(checkIns.map((c) => [c.id, readSymptomData(c).scores]));
  const earlierKeys = new Set<string>();
  for (const s of read.values()) for (const k of Object.keys(s)) earlierKeys.add(k);
  const listed = [...new Set([...SYMPTOMS.map((s) => s.key), ...earlierKeys, ...added])].sort(byStandardThen((a, b) => a.localeCompare(b)));
  const raisedKeys = [...new Set([...read.values()].flatMap((s) => Object.keys(s).filter((k) => s[k] > 0)))].sort(byStandardThen(byCode));
  const last = checkIns[checkIns.length - 1];
  const lastText = last ? lastCheckInText(last.date, today) : null;

  const reset = () => {
    setFormOpen(false);
    setScores({});
    setAdded([]);
    setOther('');
    setNote('');
  };
  const addOther = () => {
    const key = symptomKey(other);
    if (key === '') return;
    setAdded((a) => (a.includes(key) ? a : [...a, key]));
    setOther('');
  };
  const save = async () => {
    setSaving(true);
    try {
      const all = Object.fromEntries(listed.map((k) => [k, scores[k] ?? 0]));
      await tracking.addEntry({ date: today, kind: 'symptoms', title: 'Symptom check-in', data: { scores: all, note: note.trim() } });
      reset();
      onNotify('Check-in saved', 'success');
    } catch (e) {
      onNotify(errorText(e), 'error');
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="trk-panel">
      {lastText && <p className="trk-hint">{lastText}</p>}
      {!formOpen ? (
        <button type="button" className="btn btn-secondary trk-wide" onClick={() => setFormOpen(true)}>
          How has this week been?
        </button>
      ) : (
        <div className="trk-editor" role="group" aria-label="This week">
          <div className="trk-editor-head">
            <h3>This week</h3>
            <button type="button" className="icon-plain" title="Cancel" aria-label="Cancel" onClick={reset}>
              <X size={16} aria-hidden />
            </button>
          </div>
          <p className="trk-hint">
            Everything starts at <b>None</b> — only tap what has actually been a problem.
          </p>
          <div className="trk-symptom-rows">
            {listed.map((key) => {
              const label = symptomLabel(key);
              const chosen = scores[key] ?? 0;
              return (
                <div key={key} className="trk-symptom-row">
                  <span className="trk-symptom-label">{label}</span>
                  <div className="trk-scale" role="group" aria-label={label}>
                    {SEVERITY_LABELS.map((s) => (
                      <button
                        key={s.value}
                        type="button"
                        className={`trk-score trk-sev-${s.colour}${chosen === s.value ? ' is-active' : ''}`}
                        title={s.label}
                        aria-label={`${label}: ${s.label}`}
                        aria-pressed={chosen === s.value}
                        onClick={() => setScores((sc) => ({ ...sc, [key]: s.value }))}
                      >
                        {s.value}
                      </button>
                    ))}
                  </div>
                </div>
              );
            })}
          </div>
          <div className="trk-legend">
            {SEVERITY_LABELS.map((s) => (
              <span key={s.value}>
                <span className={`trk-dot trk-sev-${s.colour}`}>{s.value}</span> {s.label}
              </span>
            ))}
          </div>
          <div className="trk-add">
            <input
              className="form-input"
              aria-label="Another symptom"
              placeholder="Something else? e.g. night sweats"
              value={other}
              onChange={(e) => setOther(e.target.value)}
              onKeyDown={onEnter(addOther)}
            />
            <button type="button" className="btn btn-secondary" disabled={other.trim() === ''} onClick={addOther}>
              Add
            </button>
          </div>
          <label className="field">
            <span className="field-label">Anything worth explaining? (optional)</span>
            <textarea className="form-input" rows={3} placeholder="e.g. the sickness was worst on the two days after chemo" value={note} onChange={(e) => setNote(e.target.value)} />
          </label>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            {saving && <LoaderCircle size={14} className="spin" aria-hidden />} Save check-in
          </button>
        </div>
      )}
      {raisedKeys.length > 0 && (
        <section>
          <h3 className="trk-section">Over time</h3>
          <div className="trk-table-wrap">
            <table className="trk-table">
              <thead>
                <tr>
                  <th scope="col">Symptom</th>
                  {checkIns.map((c) => (
                    <th key={c.id} scope="col" className="mono">
                      {c.date.slice(8, 10)}/{c.date.slice(5, 7)}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {raisedKeys.map((k) => (
                  <tr key={k}>
                    <th scope="row">{symptomLabel(k)}</th>
                    {checkIns.map((c) => (
                      <SeverityCell key={c.id} value={read.get(c.id)![k]} label={symptomLabel(k)} />
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <p className="trk-hint">Only symptoms that have been above zero at least once are shown.</p>
        </section>
      )}
      {checkIns.length > 0 && (
        <section>
          <h3 className="trk-section">Check-ins</h3>
          <ul className="trk-cards">
            {[...checkIns].reverse().map((c) => {
              const n = readSymptomData(c).note;
              return (
                <li key={c.id} className="trk-card">
                  <div className="trk-card-body">
                    <div className="trk-card-title mono">{c.date}</div>
                    <div className="trk-summary">{symptomSummary(c)}</div>
                    {n !== '' && <div className="trk-detail">{n}</div>}
                  </div>
                  <DeleteEntryButton entryId={c.id} title="Delete this check-in" tracking={tracking} onNotify={onNotify} />
                </li>
              );
            })}
          </ul>
        </section>
      )}
      {checkIns.length === 0 && !formOpen && (
        <div className="trk-empty">
          <Thermometer size={28} aria-hidden />
          <p>No check-ins yet.</p>
          <p className="trk-hint">Once a week is plenty — it is the pattern over time that is useful.</p>
        </div>
      )}
    </div>
  );
}
