// A desktop Secret Service of the test's own: a private D-Bus session with a
// gnome-keyring unlocked by a throw-away password, as the back-end keyring
// tests run against.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface Keyring {
  /** The environment a process needs to reach this keyring. */
  env: Record<string, string>;
  stop(): void;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export async function startKeyring(): Promise<Keyring> {
  const home = mkdtempSync(join(tmpdir(), 'orvane-e2e-keyring-'));
  const dirs = { HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache') };
  const out = execFileSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], { encoding: 'utf8' }).trim().split('\n');
  const [address, pid] = [out[0].trim(), Number(out[1])];
  const env = { ...dirs, DBUS_SESSION_BUS_ADDRESS: address };
  const daemon: ChildProcess = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: { ...process.env, ...env, DISPLAY: '' },
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  daemon.stdin!.end('throwaway');
  for (let i = 0; i < 200; i++) {
    try {
      const reply = execFileSync(
        'dbus-send',
        ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'],
        { env: { ...process.env, ...env }, encoding: 'utf8' },
      );
      if (reply.includes('boolean true')) break;
    } catch {
      /* the bus is still starting */
    }
    await sleep(50);
  }
  return {
    env,
    stop() {
      daemon.kill();
      try {
        process.kill(pid);
      } catch {
        /* already gone */
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/** Stores a secret as the back end's keychain items are stored: by service and account. */
export function storeSecret(keyring: Keyring, service: string, account: string, secret: string): void {
  execFileSync('secret-tool', ['store', `--label=${service} ${account}`, 'service', service, 'account', account], {
    env: { ...process.env, ...keyring.env },
    input: secret,
  });
}
