// The root's answer to "send these names anyway?": one shared confirm dialog,
// and never two at once.
import { useEffect } from 'react';
import type { ConfirmRequest } from '../shared/confirm';
import { registerCreditController, registerLeakConfirmer, type CreditController, type LeakConfirmer } from './guard';

export function leakConfirmRequest(names: readonly string[]): ConfirmRequest {
  const listed = names.map((n) => `'${n}'`).join(', ');
  const pronoun = names.length === 1 ? 'it' : 'them';
  return {
    title: 'Send text with real names?',
    message: `This text still contains ${listed} — protecting names did not replace ${pronoun}. You can send anyway (the names leave this computer) or cancel and edit the text.`,
    confirmLabel: 'Send anyway',
    variant: 'danger',
    focusCancel: true,
  };
}

/** While one confirmation is open a further request is refused at once; the open one stays. */
export function createLeakConfirmer(confirm: (request: ConfirmRequest) => Promise<boolean>): LeakConfirmer {
  let open = false;
  return async (names) => {
    if (open) return false;
    open = true;
    try {
      return await confirm(leakConfirmRequest(names));
    } finally {
      open = false;
    }
  };
}

/** Registers the root's leak confirmer and credit controller while the root is mounted. */
export function usePrivacyGuardRegistration(
  confirm: (request: ConfirmRequest) => Promise<boolean>,
  creditController?: CreditController | null,
): void {
  useEffect(() => {
    registerLeakConfirmer(createLeakConfirmer(confirm));
    return () => registerLeakConfirmer(null);
  }, [confirm]);
  useEffect(() => {
    registerCreditController(creditController ?? null);
    return () => registerCreditController(null);
  }, [creditController]);
}
