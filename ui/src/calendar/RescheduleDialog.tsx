import { useEffect, useRef, useState } from 'react';
import { Loader2 } from 'lucide-react';
import { invoke } from '../bridge';
import { Dialog } from '../shared/Dialog';
import { errorText } from '../shared/errorText';
import { rescheduleValue, type Appointment } from './appointments';

export interface RescheduleDialogProps {
  appt: Appointment | null;
  vaultPath: string | null | undefined;
  onClose: () => void;
  onSaved: () => void;
}

export function RescheduleDialog({ appt, vaultPath, onClose, onSaved }: RescheduleDialogProps) {
  const [value, setValue] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!appt) return;
    setValue(rescheduleValue(appt));
    setError('');
  }, [appt]);
  useEffect(() => {
    if (appt) input.current?.focus();
  }, [appt]);
  if (!appt) return null;

  const save = async () => {
    if (value === '') return setError('Please pick a date and time.');
    setSaving(true);
    setError('');
    try {
      await invoke<null>('update_appointment_datetime', {
        patient: appt.patient,
        episode: appt.episode,
        specialty: appt.specialty,
        filename: appt.filename,
        appointmentDatetime: value,
        vaultPath: vaultPath ? vaultPath : null,
      });
      onSaved();
      onClose();
    } catch (e) {
      console.error('Failed to reschedule appointment:', e);
      setError(`Failed to reschedule: ${errorText(e)}`);
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog title="Reschedule" label="Reschedule" onClose={onClose}>
        <p className="cal-who">{appt.patientLabel}</p>
        <p className="dialog-description">
          {appt.specialty}
          {appt.title ? ` · ${appt.title}` : ''}
        </p>
        <label className="field">
          <span className="field-label">New date &amp; time</span>
          <input
            ref={input}
            className="form-input"
            type="datetime-local"
            value={value}
            onChange={(e) => setValue(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void save();
            }}
          />
        </label>
        {error && (
          <p className="pd-error" role="alert">
            {error}
          </p>
        )}
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary" disabled={saving} onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            {saving && <Loader2 size={14} className="spin" aria-hidden />} Save
          </button>
        </div>
    </Dialog>
  );
}
