// Every temporary folder of one end-to-end run (vaults, profiles, homes, sound
// servers) is made inside one folder of the run's own, removed when the run
// ends, so that no test leaves its vault behind in the machine's /tmp.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export default function setup(): () => void {
  const root = mkdtempSync(join(tmpdir(), 'orvane-e2e-run-'));
  // Read by os.tmpdir() in the test workers, which start after this.
  process.env.TMPDIR = root;
  return () => rmSync(root, { recursive: true, force: true });
}
