import { useCallback, useEffect, useState } from 'react';
import { invoke } from '../bridge';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';

export type UpdateCheckStatus = 'idle' | 'checking' | 'available' | 'up-to-date' | 'error';

/** What the shell's updater answers when a newer version is published. */
export interface FoundUpdate {
  rid: number;
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

export const FIRST_CHECK_DELAY_MS = 3000;

export function useAppUpdate() {
  const [updateAvailable, setUpdateAvailable] = useState(false);
  const [updateVersion, setUpdateVersion] = useState('');
  const [updating, setUpdating] = useState(false);
  const [checkStatus, setCheckStatus] = useState<UpdateCheckStatus>('idle');
  const [checkError, setCheckError] = useState<string | null>(null);
  const [lastCheckedAt, setLastCheckedAt] = useState<string | null>(null);

  const applyAnswer = useCallback((update: FoundUpdate | null) => {
    setLastCheckedAt(new Date().toISOString());
    setCheckError(null);
    if (update) {
      setUpdateAvailable(true);
      setUpdateVersion(update.version);
      setCheckStatus('available');
    } else {
      setUpdateAvailable(false);
      setUpdateVersion('');
      setCheckStatus('up-to-date');
    }
  }, []);

  const checkForUpdate = useCallback(async () => {
    setCheckStatus('checking');
    setCheckError(null);
    try {
      applyAnswer(await invoke<FoundUpdate | null>('plugin:updater|check'));
    } catch (e) {
      setLastCheckedAt(new Date().toISOString());
      setCheckError(errorText(e));
      setCheckStatus('error');
      logger.warn('Update check failed:', e);
    }
  }, [applyAnswer]);

  const installUpdate = useCallback(async () => {
    setUpdating(true);
    try {
      const update = await invoke<FoundUpdate | null>('plugin:updater|check');
      if (!update) {
        // Nothing newer any more: leave "Updating..." and say so.
        applyAnswer(null);
        setUpdating(false);
        return;
      }
      await invoke('plugin:updater|download_and_install', { rid: update.rid });
      await invoke('plugin:process|restart');
    } catch (e) {
      logger.error('Update failed:', e);
      setUpdating(false);
    }
  }, [applyAnswer]);

  useEffect(() => {
    const timer = setTimeout(() => void checkForUpdate(), FIRST_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [checkForUpdate]);

  return {
    updateAvailable,
    updateVersion,
    updating,
    checkStatus,
    checkError,
    lastCheckedAt,
    checkForUpdate,
    installUpdate,
  };
}

export type AppUpdate = ReturnType<typeof useAppUpdate>;
