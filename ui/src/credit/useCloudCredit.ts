// The one credit state of the page: status, credential and the top-up flow.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { listen } from '../bridge';
import type { CreditController } from '../privacy/guard';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import {
  cloudCreateTopup,
  cloudGetCredential,
  cloudInstallId,
  cloudOpenPortal,
  cloudStatus,
  NO_START_BALANCE,
  NOT_REGISTERED,
  openHttpsUrl,
  PAYMENT_NOT_RECEIVED,
  PAYMENT_POLL_MS,
  PAYMENT_WAIT_MS,
  paymentArrived,
  REFRESH_INTERVAL_MS,
  type CloudCredential,
  type MeResponse,
  type TopUpStatus,
} from './credit';

export interface CloudCredit {
  me: MeResponse | null;
  loading: boolean;
  installId: string | null;
  credential: CloudCredential | null;
  topUpOpen: boolean;
  topUpStatus: TopUpStatus;
  topUpError: string | null;
  outOfCreditOpen: boolean;
  lowBalanceVisible: boolean;
  refresh: () => Promise<void>;
  openTopUp: () => void;
  closeTopUp: () => void;
  startTopUp: (pack: number) => Promise<void>;
  closeOutOfCredit: () => void;
  openOutOfCredit: () => void;
  ensureCredit: () => boolean;
  dismissLowBalance: () => void;
  openPortal: () => Promise<void>;
  /** What the privacy guard is given: the credit check around every cloud call. */
  controller: CreditController;
}

const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

export interface CreditTiming {
  refreshMs: number;
  pollMs: number;
  waitMs: number;
}
const TIMING: CreditTiming = { refreshMs: REFRESH_INTERVAL_MS, pollMs: PAYMENT_POLL_MS, waitMs: PAYMENT_WAIT_MS };

export function useCloudCredit(timing: CreditTiming = TIMING): CloudCredit {
  const { refreshMs, pollMs, waitMs } = timing;
  const [me, setMeState] = useState<MeResponse | null>(null);
  const [loading, setLoading] = useState(false);
  const [installId, setInstallId] = useState<string | null>(null);
  const [credential, setCredential] = useState<CloudCredential | null>(null);
  const [topUpOpen, setTopUpOpen] = useState(false);
  const [topUpStatus, setTopUpStatus] = useState<TopUpStatus>('idle');
  const [topUpError, setTopUpError] = useState<string | null>(null);
  const [outOfCreditOpen, setOutOfCreditOpen] = useState(false);
  const [lowBalanceVisible, setLowBalanceVisible] = useState(false);
  const dismissed = useRef(false);
  const attempt = useRef(0);
  const meRef = useRef<MeResponse | null>(null);
  const installIdSet = useRef(false);
  const mounted = useRef(true);

  const setMe = useCallback((next: MeResponse) => {
    meRef.current = next;
    setMeState(next);
    if (next.low_balance && !next.out_of_credit) {
      setLowBalanceVisible(!dismissed.current);
    } else {
      // The next low balance shows the notice again.
      dismissed.current = false;
      setLowBalanceVisible(false);
    }
  }, []);

  const refresh = useCallback(async () => {
    setLoading(true);
    try {
      const [status, cred] = await Promise.all([cloudStatus(), cloudGetCredential()]);
      if (!mounted.current) return;
      setMe(status);
      installIdSet.current = true;
      setInstallId(status.install_id);
      if (cred) setCredential(cred);
    } catch (e) {
      const text = errorText(e);
      if (!text.includes(NOT_REGISTERED)) logger.warn('[cloud] refresh failed:', text);
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, [setMe]);

  useEffect(() => {
    mounted.current = true;
    cloudInstallId().then(
      (id) => {
        if (mounted.current && id && !installIdSet.current) setInstallId(id);
      },
      () => {},
    );
    const stop = listen('cloud-ready', () => {
      if (mounted.current) void refresh();
    });
    void refresh();
    const timer = setInterval(() => void refresh(), refreshMs);
    return () => {
      mounted.current = false;
      attempt.current += 1;
      clearInterval(timer);
      stop();
    };
  }, [refresh, refreshMs]);

  const openTopUp = useCallback(() => {
    setTopUpError(null);
    setTopUpStatus('idle');
    setTopUpOpen(true);
  }, []);
  const closeTopUp = useCallback(() => {
    setTopUpOpen(false);
    setTopUpStatus('idle');
    setTopUpError(null);
    attempt.current += 1;
  }, []);
  const openOutOfCredit = useCallback(() => setOutOfCreditOpen(true), []);
  const closeOutOfCredit = useCallback(() => setOutOfCreditOpen(false), []);
  const dismissLowBalance = useCallback(() => {
    dismissed.current = true;
    setLowBalanceVisible(false);
  }, []);

  const ensureCredit = useCallback(() => {
    if (meRef.current?.out_of_credit) {
      setOutOfCreditOpen(true);
      return false;
    }
    return true;
  }, []);

  const startTopUp = useCallback(
    async (pack: number) => {
      setTopUpError(null);
      setTopUpStatus('waiting');
      const mine = ++attempt.current;
      const fail = (message: string) => {
        if (attempt.current !== mine) return;
        setTopUpStatus('error');
        setTopUpError(message);
      };
      let start: number;
      if (meRef.current) {
        start = meRef.current.balance_display_eur;
      } else {
        try {
          const status = await cloudStatus();
          if (attempt.current !== mine) return;
          setMe(status);
          start = status.balance_display_eur;
        } catch {
          fail(NO_START_BALANCE);
          return;
        }
      }
      try {
        const checkout = await cloudCreateTopup(pack);
        if (attempt.current !== mine) return;
        await openHttpsUrl(checkout.checkout_url);
      } catch (e) {
        fail(errorText(e));
        return;
      }
      const until = Date.now() + waitMs;
      while (Date.now() < until) {
        await sleep(pollMs);
        if (attempt.current !== mine) return;
        let status: MeResponse;
        try {
          status = await cloudStatus();
        } catch {
          continue;
        }
        if (attempt.current !== mine) return;
        setMe(status);
        if (paymentArrived(start, status.balance_display_eur)) {
          setTopUpStatus('success');
          setOutOfCreditOpen(false);
          return;
        }
      }
      fail(PAYMENT_NOT_RECEIVED);
    },
    [setMe, pollMs, waitMs],
  );

  const openPortal = useCallback(async () => {
    const portal = await cloudOpenPortal();
    await openHttpsUrl(portal.portal_url);
  }, []);

  const controller = useMemo<CreditController>(
    () => ({
      ensureCredit,
      afterCall: () => {
        refresh().catch(() => {});
      },
      onOutOfCredit: openOutOfCredit,
    }),
    [ensureCredit, refresh, openOutOfCredit],
  );

  return {
    me,
    loading,
    installId,
    credential,
    topUpOpen,
    topUpStatus,
    topUpError,
    outOfCreditOpen,
    lowBalanceVisible,
    refresh,
    openTopUp,
    closeTopUp,
    startTopUp,
    closeOutOfCredit,
    openOutOfCredit,
    ensureCredit,
    dismissLowBalance,
    openPortal,
    controller,
  };
}
