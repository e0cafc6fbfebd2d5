import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  // The page loads one entry script, whose hash the policy names; the editor and its
  // language stack are a chunk of their own, fetched on first use ('self' admits it).
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        // ASCII-only output: the browser decodes and V8 scans a one-byte script faster.
        minify: { compress: true, mangle: true, codegen: { asciiOnly: true } },
      },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/setup.ts'],
  },
});
