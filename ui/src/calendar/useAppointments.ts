import { useCallback, useEffect, useState } from 'react';
import { invoke } from '../bridge';
import { errorText } from '../shared/errorText';
import type { AppointmentItem } from './appointments';

export const listAppointments = (vaultPath: string | null) => invoke<AppointmentItem[]>('list_appointments', { vaultPath });

export function useAppointments(vaultPath: string | null | undefined, isOpen: boolean) {
  const [appointments, setAppointments] = useState<AppointmentItem[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const path = vaultPath ? vaultPath : null;

  const reload = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      setAppointments((await listAppointments(path)) ?? []);
    } catch (e) {
      console.error('Failed to load appointments:', e);
      setError(`Failed to load appointments: ${errorText(e)}`);
    } finally {
      setLoading(false);
    }
  }, [path]);

  useEffect(() => {
    if (isOpen) void reload();
  }, [isOpen, reload]);

  return { appointments, loading, error, reload };
}
