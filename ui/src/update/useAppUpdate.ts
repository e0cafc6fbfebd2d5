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

/** A check that failed for want of a connection; the app is often used offline. */
export function isConnectionFailure(text: string): boolean {
  return text.startsWith('Network error: ');
}

export function useAppUpdate() {
  const [updateAvailable, setUpdateAvailable] = useState(false);
  const [updateVersion, setUpdateVersion] = useState('');
  const [updating, setUpdating] = useState(false);
  const [checkStatus, setCheckStatus] = useState<UpdateCheckStatus>('idle');
  const [checkError, setCheckError] = useState<string | null>(null);
  const [lastCheckedAt, setLastCheckedAt] = useState<string | null>(null);
  const [offline, setOffline] = useState(false);
  // Whether the user asked for the latest check, or the timer at start-up did.
  const [askedByUser, setAskedByUser] = useState(false);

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

  const runCheck = useCallback(
    async (byUser: boolean) => {
      // The last failure stays until this check ends: its banner shows "Retrying…" meanwhile.
      setCheckStatus('checking');
      setAskedByUser(byUser);
      try {
        applyAnswer(await invoke<FoundUpdate | null>('plugin:updater|check'));
        setOffline(false);
      } catch (e) {
        const text = errorText(e);
        setLastCheckedAt(new Date().toISOString());
        setCheckError(text);
        setOffline(isConnectionFailure(text));
        setCheckStatus('error');
        logger.warn('Update check failed:', e);
      }
    },
    [applyAnswer],
  );
  const checkForUpdate = useCallback(() => runCheck(true), [runCheck]);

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
    const timer = setTimeout(() => void runCheck(false), FIRST_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [runCheck]);

  return {
    updateAvailable,
    updateVersion,
    updating,
    checkStatus,
    checkError,
    lastCheckedAt,
    offline,
    askedByUser,
    checkForUpdate,
    installUpdate,
  };
}

export type AppUpdate = ReturnType<typeof useAppUpdate>;
