import { defineConfig, mergeConfig } from 'vitest/config';
import vite from './vite.config';

// The interface's unit tests, with vite.config.ts's test settings. Waits are
// stall bounds, not measures: a loaded machine renders a dialog with its
// editor in jsdom many times slower than an idle one.
export default mergeConfig(
  vite,
  defineConfig({
    test: {
      testTimeout: 60_000,
      hookTimeout: 60_000,
    },
  }),
);
