import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// Each file runs a back end and a Chromium of its own (own port, profile, home
// and temporary folder: e2e/harness.ts), so files run side by side. A file
// keeps a few processes busy: half the cores, at least two.
// ORVANE_E2E_WORKERS sets the number.
const workers = Number(process.env.ORVANE_E2E_WORKERS) || Math.max(2, Math.floor(availableParallelism() / 2));

// End-to-end: Debian's Chromium against the real back end.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/**/*.e2e.ts'],
    // Every temporary folder of the run lives in one, removed at the end.
    globalSetup: ['e2e/runFolder.ts'],
    // Stall bounds, not measures: a loaded machine starts a browser and draws a view many times slower.
    testTimeout: 180_000,
    hookTimeout: 120_000,
    maxWorkers: workers,
    // A loaded machine answers slower than the one-second default of expect.poll.
    expect: { poll: { timeout: 10_000 } },
  },
});
