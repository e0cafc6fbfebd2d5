// The health record of one episode: loaded when the dialog opens, changed only
// through the back end's answers.
import { useCallback, useEffect, useInsertionEffect, useMemo, useRef, useState } from 'react';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import * as api from './api';
import type { Medication, TrackingEntry, TrackingTarget } from './types';

export interface TrackingData {
  entries: TrackingEntry[];
  medications: Medication[];
  medicationsConfirmedAt: string | null;
  loading: boolean;
  error: string | null;
  reload: () => Promise<void>;
  addEntry: (fields: api.NewEntryFields) => Promise<TrackingEntry>;
  updateEntry: (id: string, changes: api.EntryChanges) => Promise<TrackingEntry>;
  deleteEntry: (id: string) => Promise<void>;
  setMedications: (list: Medication[], confirmedAt: string) => Promise<void>;
}

export function useTrackingData(vaultPath: string | null | undefined, target: TrackingTarget | null, isOpen: boolean): TrackingData {
  const [entries, setEntries] = useState<TrackingEntry[]>([]);
  const [medications, setMedicationsState] = useState<Medication[]>([]);
  const [medicationsConfirmedAt, setConfirmedAt] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const loads = useRef(0);

  const patient = target?.patient ?? '';
  const specialty = target?.specialty ?? '';
  const episode = target?.episode ?? '';
  const hasTarget = target !== null;
  const base = useMemo<api.BaseArgs>(
    () => ({ patient, specialty, episode, vaultPath: vaultPath ? vaultPath : null }),
    [patient, specialty, episode, vaultPath],
  );

  // The episode the lists show now: an answer about another one is dropped.
  const shown = useRef(base);
  useInsertionEffect(() => {
    shown.current = base;
  });

  /** `fresh` empties the lists first; a read after a failed change keeps them until the answer. */
  const load = useCallback(async (fresh: boolean) => {
    const mine = ++loads.current;
    if (fresh) {
      setEntries([]);
      setMedicationsState([]);
      setConfirmedAt(null);
    }
    if (!hasTarget) return;
    if (fresh) setLoading(true);
    setError(null);
    try {
      const file = await api.getTrackingData(base);
      if (mine !== loads.current) return;
      setEntries(file.entries);
      setMedicationsState(file.medications);
      setConfirmedAt(file.medicationsConfirmedAt);
    } catch (e) {
      logger.error('Failed to load tracking data:', e);
      if (mine === loads.current) setError(`Failed to load tracking data: ${errorText(e)}`);
    } finally {
      if (mine === loads.current) setLoading(false);
    }
  }, [base, hasTarget]);
  const reload = useCallback(() => load(true), [load]);

  useEffect(() => {
    if (isOpen) void reload();
  }, [isOpen, reload]);

  // A change that fails may have reached the file or not: the file is read
  // again, so the screen shows what it holds, and the caller reports the error.
  const changing = useCallback(
    async <T,>(call: () => Promise<T>): Promise<T> => {
      try {
        return await call();
      } catch (e) {
        void load(false);
        throw e;
      }
    },
    [load],
  );
  const current = (asked: api.BaseArgs) => asked === shown.current;

  const addEntry = useCallback(
    (fields: api.NewEntryFields) =>
      changing(async () => {
        const added = await api.addTrackingEntry(base, fields);
        if (current(base)) setEntries((list) => [...list, added]);
        return added;
      }),
    [base, changing],
  );

  const updateEntry = useCallback(
    (id: string, changes: api.EntryChanges) =>
      changing(async () => {
        const updated = await api.updateTrackingEntry(base, id, changes);
        if (current(base)) setEntries((list) => list.map((e) => (e.id === id ? updated : e)));
        return updated;
      }),
    [base, changing],
  );

  const deleteEntry = useCallback(
    (id: string) =>
      changing(async () => {
        await api.deleteTrackingEntry(base, id);
        if (current(base)) setEntries((list) => list.filter((e) => e.id !== id));
      }),
    [base, changing],
  );

  const setMedications = useCallback(
    (list: Medication[], confirmedAt: string) =>
      changing(async () => {
        const file = await api.setMedicationList(base, list, confirmedAt);
        if (!current(base)) return;
        setEntries(file.entries);
        setMedicationsState(file.medications);
        setConfirmedAt(file.medicationsConfirmedAt);
      }),
    [base, changing],
  );

  return { entries, medications, medicationsConfirmedAt, loading, error, reload, addEntry, updateEntry, deleteEntry, setMedications };
}
