import { defineConfig } from 'vitest/config';

// End-to-end: Debian's Chromium against the real back end.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/**/*.e2e.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // A loaded machine answers slower than the one-second default of expect.poll.
    expect: { poll: { timeout: 10_000 } },
  },
});
