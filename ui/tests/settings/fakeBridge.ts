// A fake back end for the stores and dialogs: answers by command name, records
// every call, and can hold an answer back until the test releases it.
import { vi } from 'vitest';

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  on(cmd: string, handler: Handler): void;
  /** The next call of cmd waits until the returned function is called with its answer. */
  hold(cmd: string): (answer: unknown, fail?: boolean) => void;
  callsOf(cmd: string): Array<Record<string, unknown>>;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  reset(): void;
}

export function fakeBridge(): FakeBridge {
  const handlers = new Map<string, Handler>();
  const held = new Map<string, Array<(v: { answer: unknown; fail: boolean }) => void>>();
  const bridge: FakeBridge = {
    calls: [],
    on: (cmd, h) => void handlers.set(cmd, h),
    hold(cmd) {
      let release!: (v: { answer: unknown; fail: boolean }) => void;
      const gate = new Promise<{ answer: unknown; fail: boolean }>((r) => (release = r));
      held.set(cmd, [...(held.get(cmd) ?? []), release]);
      pending.set(release, gate);
      return (answer, fail = false) => release({ answer, fail });
    },
    callsOf: (cmd) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    async invoke(cmd, args = {}) {
      bridge.calls.push({ cmd, args });
      const waiting = held.get(cmd)?.shift();
      if (waiting) {
        const { answer, fail } = await pending.get(waiting)!;
        if (fail) throw answer;
        return answer;
      }
      const h = handlers.get(cmd);
      if (!h) return null;
      return h(args);
    },
    reset() {
      handlers.clear();
      held.clear();
      bridge.calls.length = 0;
    },
  };
  const pending = new Map<unknown, Promise<{ answer: unknown; fail: boolean }>>();
  return bridge;
}

export const bridge = fakeBridge();

/** The keyring as the back end keeps it, for the stores' key commands. */
export function fakeKeyring(initial: Record<string, string> = {}) {
  const keys = new Map(Object.entries(initial));
  bridge.on('get_provider_key', (a) => ({ key: keys.get(a.provider as string) ?? null }));
  bridge.on('set_provider_key', (a) => {
    if (a.key === '') keys.delete(a.provider as string);
    else keys.set(a.provider as string, a.key as string);
    return null;
  });
  return keys;
}

/** Every value web storage holds, joined, to look for a key in. */
export function storageText(): string {
  return Object.keys(localStorage)
    .map((k) => `${k}=${localStorage.getItem(k)}`)
    .join('\n');
}

export const mockBridge = () => ({
  // The window's transport: files are picked in its dialogs.
  transport: () => 'window' as const,
  invoke: (cmd: string, args?: Record<string, unknown>) => bridge.invoke(cmd, args),
  listen: vi.fn(() => () => {}),
});
