import { useState } from 'react';
import { Trash2, TriangleAlert, X } from 'lucide-react';
import { DeleteEntryButton } from './DeleteEntryButton';
import { errorText } from '../shared/errorText';
import {
  capitalised, medicationChanges, medicationChangeText, medicationDisagreements, medicationListStatus, type MedicationAction,
} from './readers';
import type { PanelProps } from './TimelinePanel';
import type { Medication } from './types';

const ACTIONS: MedicationAction[] = ['started', 'stopped', 'changed'];
const emptyRow = (): Medication => ({ id: '', name: '', dose: '', purpose: '', note: '' });

export function MedicationsPanel({ entries, tracking, today, onNotify }: PanelProps) {
  const [working, setWorking] = useState<Medication[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [formOpen, setFormOpen] = useState(false);
  const [action, setAction] = useState<MedicationAction>('started');
  const [drug, setDrug] = useState('');
  const [dose, setDose] = useState('');
  const [date, setDate] = useState(today);

  const list = tracking.medications;
  const changes = medicationChanges(entries);
  const disagreements = medicationDisagreements(list, entries);
  const status = medicationListStatus(tracking.medicationsConfirmedAt, today);

  const run = async (call: () => Promise<unknown>, success: string) => {
    setBusy(true);
    try {
      await call();
      onNotify(success, 'success');
      return true;
    } catch (e) {
      onNotify(errorText(e), 'error');
      return false;
    } finally {
      setBusy(false);
    }
  };
  const resetForm = () => {
    setAction('started');
    setDrug('');
    setDose('');
    setDate(today);
  };
  const saveList = async () => {
    if (await run(() => tracking.setMedications(working ?? [], today), 'Medication list confirmed')) setWorking(null);
  };
  const record = async () => {
    const name = drug.trim();
    const ok = await run(
      () => tracking.addEntry({ date, kind: 'medication', title: `${capitalised(action)} ${name}`, data: { action, drug: name, dose: dose.trim() } }),
      'Change recorded',
    );
    if (ok) {
      resetForm();
      setFormOpen(false);
    }
  };
  const editRow = (i: number, field: keyof Medication, value: string) =>
    setWorking((rows) => rows && rows.map((r, j) => (j === i ? { ...r, [field]: value } : r)));

  return (
    <div className="trk-panel">
      {disagreements.length > 0 && (
        <div className="trk-warning" role="alert">
          <div className="trk-warning-head">
            <TriangleAlert size={15} aria-hidden /> The list and the recorded changes do not agree
          </div>
          {disagreements.map((d, i) => (
            <div key={i}>
              <b>{d.drug}</b> — {d.message}
            </div>
          ))}
        </div>
      )}
      <div className="trk-section-row">
        <h3 className="trk-section">Taking now</h3>
        <span className={status.stale ? 'trk-stale' : 'trk-hint'}>{status.text}</span>
      </div>
      {working ? (
        <div className="trk-editor" role="group" aria-label="Edit the list">
          {working.map((row, i) => (
            <div key={i} className="trk-med-row">
              <div className="trk-row">
                <label className="field">
                  <span className="field-label">Medicine</span>
                  <input className="form-input" value={row.name} onChange={(e) => editRow(i, 'name', e.target.value)} />
                </label>
                <label className="field">
                  <span className="field-label">Dose</span>
                  <input className="form-input" value={row.dose} onChange={(e) => editRow(i, 'dose', e.target.value)} />
                </label>
                <button
                  type="button"
                  className="icon-plain trk-remove-row"
                  title="Remove this row"
                  aria-label="Remove this row"
                  onClick={() => setWorking((rows) => rows && rows.filter((_, j) => j !== i))}
                >
                  <Trash2 size={15} aria-hidden />
                </button>
              </div>
              <div className="trk-row">
                <label className="field">
                  <span className="field-label">What it is for</span>
                  <input className="form-input" value={row.purpose} onChange={(e) => editRow(i, 'purpose', e.target.value)} />
                </label>
                <label className="field">
                  <span className="field-label">Note (e.g. with food)</span>
                  <input className="form-input" value={row.note} onChange={(e) => editRow(i, 'note', e.target.value)} />
                </label>
              </div>
            </div>
          ))}
          <button type="button" className="btn btn-secondary btn-small" onClick={() => setWorking((rows) => [...(rows ?? []), emptyRow()])}>
            Add a medicine
          </button>
          <div className="dialog-actions">
            <button type="button" className="btn btn-secondary" onClick={() => setWorking(null)}>
              Cancel
            </button>
            <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void saveList()}>
              Save as today's list
            </button>
          </div>
        </div>
      ) : (
        <>
          {list.length === 0 ? (
            <p className="trk-hint">Nothing on the list yet.</p>
          ) : (
            <ul className="trk-cards">
              {list.map((m) => (
                <li key={m.id} className="trk-card">
                  <div className="trk-card-body">
                    <div>
                      <b>{m.name}</b>
                      {m.dose && ` — ${m.dose}`}
                    </div>
                    {(m.purpose || m.note) && <div className="trk-hint">{[m.purpose, m.note].filter((t) => t !== '').join(' · ')}</div>}
                  </div>
                </li>
              ))}
            </ul>
          )}
          <div className="trk-buttons">
            <button type="button" className="btn btn-secondary btn-small" onClick={() => setWorking(list.map((m) => ({ ...m })))}>
              Edit the list
            </button>
            {list.length > 0 && (
              <button
                type="button"
                className="btn btn-secondary btn-small"
                disabled={busy}
                onClick={() => void run(() => tracking.setMedications(list, today), 'Confirmed as still correct')}
              >
                Still correct
              </button>
            )}
          </div>
        </>
      )}
      <section>
        <h3 className="trk-section">Changes</h3>
        {!formOpen ? (
          <button
            type="button"
            className="btn btn-secondary trk-wide"
            onClick={() => {
              setDate(today);
              setFormOpen(true);
            }}
          >
            Started, stopped or changed something
          </button>
        ) : (
          <div className="trk-editor" role="group" aria-label="Record a change">
            <div className="trk-editor-head">
              <h3>Record a change</h3>
              <button type="button" className="icon-plain" title="Cancel" aria-label="Cancel" onClick={() => setFormOpen(false)}>
                <X size={16} aria-hidden />
              </button>
            </div>
            <div className="trk-kinds" role="group" aria-label="What happened">
              {ACTIONS.map((a) => (
                <button key={a} type="button" className={`trk-kind${action === a ? ' is-active' : ''}`} aria-pressed={action === a} onClick={() => setAction(a)}>
                  {capitalised(a)}
                </button>
              ))}
            </div>
            <div className="trk-row">
              <label className="field">
                <span className="field-label">Medicine</span>
                <input className="form-input" value={drug} onChange={(e) => setDrug(e.target.value)} />
              </label>
              <label className="field">
                <span className="field-label">Dose (optional)</span>
                <input className="form-input" value={dose} onChange={(e) => setDose(e.target.value)} />
              </label>
              <label className="field">
                <span className="field-label">Date</span>
                <input className="form-input" type="date" value={date} onChange={(e) => setDate(e.target.value)} />
              </label>
            </div>
            <button type="button" className="btn btn-primary" disabled={drug.trim() === '' || busy} onClick={() => void record()}>
              Record it
            </button>
          </div>
        )}
        {changes.length === 0 ? (
          <p className="trk-hint">No changes recorded yet.</p>
        ) : (
          <ul className="trk-cards">
            {changes.map((c) => (
              <li key={c.id} className="trk-card">
                <div className="trk-card-body">
                  <div>{medicationChangeText(c)}</div>
                  <div className="trk-hint mono">{c.date}</div>
                </div>
                <DeleteEntryButton entryId={c.id} title="Delete this change" tracking={tracking} onNotify={onNotify} />
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
