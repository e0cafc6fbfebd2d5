import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  // The components are written to React's API and run on Preact's layer of it: the
  // entry chunk is a third of React's, and the window starts and weighs less.
  resolve: {
    alias: [
      { find: /^react-dom\/client$/, replacement: 'preact/compat/client' },
      { find: /^react-dom$/, replacement: 'preact/compat' },
      { find: /^react\/jsx-runtime$/, replacement: 'preact/jsx-runtime' },
      { find: /^react\/jsx-dev-runtime$/, replacement: 'preact/jsx-dev-runtime' },
      { find: /^react$/, replacement: 'preact/compat' },
    ],
  },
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
    // The tests use React's testing library names over Preact's, and the icons' ESM
    // build, which reaches the aliases (the CommonJS one would load React itself).
    alias: [
      { find: /^@testing-library\/react$/, replacement: fileURLToPath(new URL('tests/support/testingLibrary.ts', import.meta.url)) },
      { find: /^lucide-react$/, replacement: fileURLToPath(new URL('node_modules/lucide-react/dist/esm/lucide-react.mjs', import.meta.url)) },
    ],
    server: { deps: { inline: [/lucide-react/] } },
  },
});
