// The cloud credit: its texts and thresholds, the https-only opener, and the
// credit state with its views over a scripted bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, renderHook, screen, waitFor } from '@testing-library/react';
import { script } from '../scriptedBridge';
import {
  formatCredit,
  NO_START_BALANCE,
  openHttpsUrl,
  PAYMENT_NOT_RECEIVED,
  paymentArrived,
  pillColour,
  pillLabel,
  portalFailureText,
  type MeResponse,
} from '../../src/credit/credit';
import { useCloudCredit } from '../../src/credit/useCloudCredit';
import { CloudCreditPill } from '../../src/credit/CloudCreditPill';
import { CloudCreditDialogs } from '../../src/credit/CloudCreditDialogs';
import { CloudAccountSection } from '../../src/credit/CloudAccountSection';
import { useCloudCredentialHandOver } from '../../src/credit/handOver';
import { askModel, OUT_OF_CREDIT, registerCreditController } from '../../src/privacy/guard';
import type { LlmSettings } from '../../src/defaults/productConfig';

const events = new Map<string, () => void>();
vi.mock('../../src/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/bridge')>()),
  invoke: (await import('../scriptedBridge')).script.invoke,
  listen: (event: string, handler: () => void) => {
    events.set(event, handler);
    return () => events.delete(event);
  },
}));

const me = (over: Partial<MeResponse> = {}): MeResponse => ({
  install_id: 'inst-1',
  spend_display_eur: 1,
  max_display_eur: 10,
  balance_display_eur: 9,
  currency: 'EUR',
  markup_multiplier: 1.2,
  default_model: 'm',
  low_balance: false,
  out_of_credit: false,
  ...over,
});
const opened = () => script.sent('plugin:opener|open_url').map((a) => a.url);
const notRegistered = () => {
  throw { type: 'ConfigError', message: 'not_registered' };
};

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  script.reset();
  events.clear();
  vi.restoreAllMocks();
});

describe('credit texts', () => {
  it.each([
    [12.5, 'EUR', '€\u00a012,50'],
    [0, 'EUR', '€\u00a00,00'],
    [1234.5, 'EUR', '€\u00a01.234,50'],
    // Not a currency code the formatter takes.
    [3.456, 'EURO', '€3.46'],
  ])('formatCredit(%s, %s) is %s', (amount, currency, text) => {
    expect(formatCredit(amount, currency)).toBe(text);
  });

  it.each([
    [null, false, 'pending', 'Cloud'],
    [null, true, 'pending', 'Cloud…'],
    [me(), false, 'green', '€\u00a09,00'],
    [me({ low_balance: true }), false, 'yellow', '€\u00a09,00'],
    [me({ low_balance: true, out_of_credit: true }), false, 'red', '€\u00a09,00'],
  ])('the pill of %j (loading %s) is %s "%s"', (status, loading, colour, label) => {
    expect(pillColour(status)).toBe(colour);
    expect(pillLabel(status, loading)).toBe(label);
  });

  it.each([
    [5, 5.0005, false],
    [5, 5.01, true],
    [0, 10, true],
  ])('a balance from %s to %s counts as paid: %s', (start, now, paid) => {
    expect(paymentArrived(start, now)).toBe(paid);
  });

  it.each([
    ['{"error":"no_customer_yet"}', 'Available after your first payment.'],
    ['portal: 500', 'Could not open the payment page: portal: 500'],
  ])('a portal failure "%s" reads "%s"', (error, text) => {
    expect(portalFailureText(error)).toBe(text);
  });
});

describe('openHttpsUrl', () => {
  it('opens an https address as given', async () => {
    script.answers['plugin:opener|open_url'] = () => null;
    await openHttpsUrl('https://pay.example.com/c/abc?x=1');
    expect(opened()).toEqual(['https://pay.example.com/c/abc?x=1']);
  });

  it.each(['http://pay.example.com/c', 'javascript:alert(1)', 'file:///etc/passwd', 'pay.example.com', '', null, 42])(
    'refuses %j and opens nothing',
    async (url) => {
      script.answers['plugin:opener|open_url'] = () => null;
      await expect(openHttpsUrl(url)).rejects.toThrow(/https/);
      expect(opened()).toEqual([]);
    },
  );
});

// Short waits: the watch's rules, not its clock, are under test.
const fast = { refreshMs: 60_000, pollMs: 5, waitMs: 200 };
const mountCredit = () => renderHook(() => useCloudCredit(fast));

describe('the credit state', () => {
  it('before registration shows "Cloud", "—" and "Not registered yet", and logs nothing', async () => {
    script.answers = { cloud_install_id: () => null, cloud_status: notRegistered, cloud_get_credential: () => null };
    function View() {
      const cloud = useCloudCredit(fast);
      return (
        <>
          <CloudCreditPill me={cloud.me} loading={cloud.loading} onClick={cloud.openTopUp} />
          <CloudAccountSection cloud={cloud} />
        </>
      );
    }
    render(<View />);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Cloud credit: Cloud' })).toBeTruthy());
    expect(screen.getByTestId('cloud-credit-balance').textContent).toBe('—');
    expect(screen.getByText('Not registered yet')).toBeTruthy();
    expect((screen.getByRole('button', { name: /Copy support ID/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(warn).not.toHaveBeenCalled();
  });

  it('warns of any other refresh failure and keeps the last status', async () => {
    let fail = false;
    script.answers = {
      cloud_install_id: () => 'inst-1',
      cloud_status: () => {
        if (fail) throw { type: 'NetworkError', message: 'timed out' };
        return me();
      },
      cloud_get_credential: () => ({ apiKey: 'k', endpoint: 'https://p/v1' }),
    };
    const { result } = mountCredit();
    await waitFor(() => expect(result.current.me?.balance_display_eur).toBe(9));
    fail = true;
    await act(() => result.current.refresh());
    expect(warn).toHaveBeenCalledWith('[cloud] refresh failed:', 'timed out');
    expect(result.current.me?.balance_display_eur).toBe(9);
    expect(result.current.credential).toEqual({ apiKey: 'k', endpoint: 'https://p/v1' });
  });

  it('shows the low-balance notice until dismissed, and again after the balance was fine once', async () => {
    let status = me({ low_balance: true });
    script.answers = { cloud_install_id: () => null, cloud_status: () => status, cloud_get_credential: () => null };
    const { result } = mountCredit();
    await waitFor(() => expect(result.current.lowBalanceVisible).toBe(true));
    act(() => result.current.dismissLowBalance());
    await act(() => result.current.refresh());
    expect(result.current.lowBalanceVisible).toBe(false);
    status = me();
    await act(() => result.current.refresh());
    status = me({ low_balance: true });
    await act(() => result.current.refresh());
    expect(result.current.lowBalanceVisible).toBe(true);
    status = me({ low_balance: true, out_of_credit: true });
    await act(() => result.current.refresh());
    expect(result.current.lowBalanceVisible).toBe(false);
  });

  it('lets calls through while no status is known and stops them once out of credit', async () => {
    let status: MeResponse | null = null;
    script.answers = {
      cloud_install_id: () => null,
      cloud_status: () => status ?? notRegistered(),
      cloud_get_credential: () => null,
    };
    const { result } = mountCredit();
    await waitFor(() => expect(result.current.loading).toBe(false));
    let allowed: boolean | Promise<boolean> = false;
    act(() => {
      allowed = result.current.controller.ensureCredit();
    });
    expect(allowed).toBe(true);
    expect(result.current.outOfCreditOpen).toBe(false);
    status = me({ out_of_credit: true, balance_display_eur: 0 });
    await act(() => result.current.refresh());
    act(() => {
      allowed = result.current.controller.ensureCredit();
    });
    expect(allowed).toBe(false);
    expect(result.current.outOfCreditOpen).toBe(true);
  });

  it('never asks for a checkout when the starting balance cannot be read', async () => {
    script.answers = { cloud_install_id: () => null, cloud_status: notRegistered, cloud_get_credential: () => null };
    const { result } = mountCredit();
    await waitFor(() => expect(result.current.loading).toBe(false));
    await act(() => result.current.startTopUp(25));
    expect(result.current.topUpStatus).toBe('error');
    expect(result.current.topUpError).toBe(NO_START_BALANCE);
    expect(script.sent('cloud_create_topup')).toEqual([]);
  });

  it('refuses a checkout address that is not https', async () => {
    script.answers = {
      cloud_install_id: () => null,
      cloud_status: () => me(),
      cloud_get_credential: () => null,
      cloud_create_topup: () => ({ checkout_url: 'http://pay.example.com/c', session_id: 's' }),
      'plugin:opener|open_url': () => null,
    };
    const { result } = mountCredit();
    await waitFor(() => expect(result.current.me).not.toBeNull());
    await act(() => result.current.startTopUp(10));
    expect(result.current.topUpStatus).toBe('error');
    expect(result.current.topUpError).toMatch(/https/);
    expect(opened()).toEqual([]);
  });

  describe('a payment watch', () => {
    function paying(balances: number[]) {
      const left = [...balances];
      script.answers = {
        cloud_install_id: () => null,
        cloud_status: () => me({ balance_display_eur: left.length > 1 ? left.shift()! : left[0] }),
        cloud_get_credential: () => null,
        cloud_create_topup: (a) => ({ checkout_url: `https://pay.example.com/${a.pack}`, session_id: 's' }),
        'plugin:opener|open_url': () => null,
      };
    }

    it('ends in "success" only when the balance rises by more than the threshold, and closes the out-of-credit dialog', async () => {
      paying([9, 9.0005, 9.0005, 9.01]);
      const { result } = mountCredit();
      await waitFor(() => expect(result.current.me?.balance_display_eur).toBe(9));
      act(() => result.current.openOutOfCredit());
      await act(() => result.current.startTopUp(50));
      expect(result.current.topUpStatus).toBe('success');
      expect(result.current.me?.balance_display_eur).toBe(9.01);
      expect(result.current.outOfCreditOpen).toBe(false);
      expect(script.sent('cloud_create_topup')).toEqual([{ pack: 50 }]);
      expect(opened()).toEqual(['https://pay.example.com/50']);
    });

    it('gives up when the wait is over with "Payment not received yet…"', async () => {
      paying([9]);
      const { result } = mountCredit();
      await waitFor(() => expect(result.current.me).not.toBeNull());
      await act(() => result.current.startTopUp(10));
      expect(result.current.topUpStatus).toBe('error');
      expect(result.current.topUpError).toBe(PAYMENT_NOT_RECEIVED);
    });

    it('stops without a word when the dialog is closed', async () => {
      paying([9]);
      const { result } = mountCredit();
      await waitFor(() => expect(result.current.me).not.toBeNull());
      let watch: Promise<void> = Promise.resolve();
      act(() => {
        watch = result.current.startTopUp(10);
      });
      await waitFor(() => expect(script.sent('cloud_status').length).toBeGreaterThan(2));
      act(() => result.current.closeTopUp());
      await act(() => watch);
      const polls = script.sent('cloud_status').length;
      await new Promise((r) => setTimeout(r, 50));
      expect(script.sent('cloud_status').length).toBe(polls);
      expect(result.current.topUpStatus).toBe('idle');
      expect(result.current.topUpError).toBeNull();
    });
  });
});

describe('the credit views', () => {
  function Dialogs() {
    const cloud = useCloudCredit(fast);
    return (
      <>
        <CloudCreditDialogs cloud={cloud} />
        <CloudAccountSection cloud={cloud} />
        <button type="button" onClick={cloud.openOutOfCredit}>
          out
        </button>
      </>
    );
  }

  it('offers the seven packs and cannot be closed while waiting for the payment', async () => {
    let done: (v: unknown) => void = () => {};
    script.answers = {
      cloud_install_id: () => 'inst-1',
      cloud_status: () => me(),
      cloud_get_credential: () => null,
      cloud_create_topup: () => new Promise((r) => (done = r)),
      'plugin:opener|open_url': () => null,
    };
    render(<Dialogs />);
    await screen.findByText('inst-1');
    act(() => screen.getByRole('button', { name: 'Buy credit' }).click());
    const dialog = screen.getByRole('dialog', { name: 'Buy credit' });
    const packs = [...dialog.querySelectorAll('.cc-pack-amount')].map((e) => e.textContent);
    expect(packs).toEqual(['€\u00a010,00', '€\u00a025,00', '€\u00a050,00', '€\u00a075,00', '€\u00a0100,00', '€\u00a0150,00', '€\u00a0200,00']);
    act(() => (dialog.querySelector('.cc-pack') as HTMLButtonElement).click());
    await screen.findByText('Waiting for payment…');
    expect(screen.queryAllByRole('button', { name: 'Close' })).toEqual([]);
    act(() => (document.querySelector('.cc-layer-topup .backdrop') as HTMLElement).click());
    expect(screen.getByRole('dialog', { name: 'Buy credit' })).toBeTruthy();
    done({ checkout_url: 'http://x', session_id: 's' });
    await screen.findByText(/not a secure/);
  });

  it('tells "Available after your first payment." for a portal without a customer', async () => {
    script.answers = {
      cloud_install_id: () => 'inst-1',
      cloud_status: () => me(),
      cloud_get_credential: () => null,
      cloud_open_portal: () => {
        throw { type: 'ApiError', message: { provider: 'OrvaneCloud', status: 400, message: 'portal: {"detail":"no_customer_yet"}' } };
      },
    };
    render(<Dialogs />);
    await screen.findByText('inst-1');
    act(() => screen.getByRole('button', { name: 'Manage payments' }).click());
    await screen.findByText('Available after your first payment.');
    expect(opened()).toEqual([]);
  });

  it('opens the portal only at an https address', async () => {
    script.answers = {
      cloud_install_id: () => 'inst-1',
      cloud_status: () => me(),
      cloud_get_credential: () => null,
      cloud_open_portal: () => ({ portal_url: 'javascript:alert(1)' }),
      'plugin:opener|open_url': () => null,
    };
    render(<Dialogs />);
    await screen.findByText('inst-1');
    act(() => screen.getByRole('button', { name: 'Manage payments' }).click());
    await screen.findByText(/^Could not open the payment page: .*https/);
    expect(opened()).toEqual([]);
  });
});

describe('the credit around model calls', () => {
  it('refuses a cloud call while out of credit, lets other providers through, and refreshes after a cloud call', async () => {
    let status = me({ out_of_credit: true, balance_display_eur: 0 });
    script.answers = {
      cloud_install_id: () => null,
      cloud_status: () => status,
      cloud_get_credential: () => null,
      generate_report: () => 'answer',
    };
    const { result } = mountCredit();
    await waitFor(() => expect(result.current.me).not.toBeNull());
    registerCreditController(result.current.controller);
    try {
      await act(async () => {
        await expect(askModel({ publicText: 'test' }, { provider: 'Orvane-Cloud' })).rejects.toThrow(OUT_OF_CREDIT);
      });
      expect(result.current.outOfCreditOpen).toBe(true);
      expect(script.sent('generate_report')).toEqual([]);
      await act(async () => {
        await expect(askModel({ publicText: 'test' }, { provider: 'ollama' })).resolves.toBe('answer');
      });
      status = me({ balance_display_eur: 20 });
      const before = script.sent('cloud_status').length;
      act(() => result.current.closeOutOfCredit());
      await act(() => result.current.refresh());
      await act(async () => {
        await expect(askModel({ publicText: 'test' }, { provider: 'orvane-cloud' })).resolves.toBe('answer');
      });
      await waitFor(() => expect(script.sent('cloud_status').length).toBe(before + 2));
    } finally {
      registerCreditController(null);
    }
  });
});

describe('the credential hand-over', () => {
  const llm = (apiKey: string, endpoint: string): LlmSettings => ({
    activeProfileId: 'p',
    credentials: { anthropic: { apiKey: 'a-key' }, 'orvane-cloud': { apiKey, endpoint } },
    profiles: [],
  });

  it.each([
    ['an equal credential changes nothing', llm('k1', 'https://p/v1'), { apiKey: 'k1', endpoint: 'https://p/v1' }, null],
    ['a new key replaces the cloud entry only', llm('k1', 'https://p/v1'), { apiKey: 'k2', endpoint: 'https://p/v1' }, llm('k2', 'https://p/v1')],
    ['a new endpoint replaces the cloud entry only', llm('k1', 'https://p/v1'), { apiKey: 'k1', endpoint: 'https://q/v1' }, llm('k1', 'https://q/v1')],
  ])('%s', (_, settings, credential, written) => {
    const setLlmSettings = vi.fn();
    renderHook(() => useCloudCredentialHandOver(credential, { settings: { llm: settings }, setLlmSettings }));
    if (written) expect(setLlmSettings).toHaveBeenCalledWith(written);
    else expect(setLlmSettings).not.toHaveBeenCalled();
  });
});
