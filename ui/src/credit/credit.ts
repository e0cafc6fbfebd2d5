// The cloud account's records, texts and rules that the credit views share.
import { invoke } from '../bridge';
import { openUrl } from '../companies/api';
import type { CloudCredential } from '../settings/settingsState';

export interface MeResponse {
  install_id: string;
  spend_display_eur: number;
  max_display_eur: number;
  balance_display_eur: number;
  currency: string;
  markup_multiplier: number;
  default_model: string;
  low_balance: boolean;
  out_of_credit: boolean;
}

export type { CloudCredential };
export type TopUpStatus = 'idle' | 'waiting' | 'success' | 'error';
export type PillColour = 'pending' | 'green' | 'yellow' | 'red';

export const REFRESH_INTERVAL_MS = 300_000;
export const PAYMENT_POLL_MS = 3_000;
export const PAYMENT_WAIT_MS = 300_000;
export const PAYMENT_THRESHOLD = 0.001;
export const PACKS: readonly number[] = [10, 25, 50, 75, 100, 150, 200];
export const COPIED_MS = 2_000;

export const NO_START_BALANCE = 'Cannot reach the credit server to read your current balance. Try again in a moment.';
export const PAYMENT_NOT_RECEIVED = 'Payment not received yet. The credit appears as soon as it clears.';
export const NOT_REGISTERED = 'not_registered';
export const NO_CUSTOMER_YET = 'no_customer_yet';

export const cloudInstallId = () => invoke<string | null>('cloud_install_id');
export const cloudStatus = () => invoke<MeResponse>('cloud_status');
export const cloudGetCredential = () => invoke<CloudCredential | null>('cloud_get_credential');
export const cloudCreateTopup = (pack: number) => invoke<{ checkout_url: string; session_id: string }>('cloud_create_topup', { pack });
export const cloudOpenPortal = () => invoke<{ portal_url: string }>('cloud_open_portal');

/** An amount as the service reports it, in the Dutch form of its currency. */
export function formatCredit(amount: number, currency = 'EUR'): string {
  try {
    return new Intl.NumberFormat('nl-NL', { style: 'currency', currency }).format(amount);
  } catch {
    return `€${amount.toFixed(2)}`;
  }
}

export function pillColour(me: MeResponse | null): PillColour {
  if (!me) return 'pending';
  if (me.out_of_credit) return 'red';
  return me.low_balance ? 'yellow' : 'green';
}

export function pillLabel(me: MeResponse | null, loading: boolean): string {
  if (me) return formatCredit(me.balance_display_eur, me.currency);
  return loading ? 'Cloud…' : 'Cloud';
}

/** Whether a balance counts as paid: it rose by more than the threshold. */
export const paymentArrived = (start: number, now: number) => now - start > PAYMENT_THRESHOLD;

export function portalFailureText(error: string): string {
  return error.includes(NO_CUSTOMER_YET) ? 'Available after your first payment.' : `Could not open the payment page: ${error}`;
}

/**
 * Opens a checkout or portal address in the browser. The address comes from
 * the network, so only https ones reach the opener.
 */
export async function openHttpsUrl(url: unknown): Promise<void> {
  let parsed: URL | null = null;
  try {
    parsed = typeof url === 'string' ? new URL(url) : null;
  } catch {
    parsed = null;
  }
  if (!parsed || parsed.protocol !== 'https:') throw new Error('The payment page address is not a secure (https) address.');
  await openUrl(url as string);
}
