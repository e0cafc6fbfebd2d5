// The interface's lint: the recommended rules of ESLint, typescript-eslint,
// React's hooks and JSX accessibility, with the few changes below.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import jsxA11y from 'eslint-plugin-jsx-a11y';
import globals from 'globals';

export default tseslint.config(
  // What the build and the end-to-end runs write.
  { ignores: ['dist/', 'test-results/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat['recommended-latest'],
  jsxA11y.flatConfigs.recommended,
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      // A property named in a destructuring only to leave it out of the rest is used.
      '@typescript-eslint/no-unused-vars': ['error', { ignoreRestSiblings: true }],
      // Combobox draws the input its label names.
      'jsx-a11y/label-has-associated-control': ['error', { controlComponents: ['Combobox'], depth: 3 }],
      // A dialog, and a field that opens on the user's command, moves the focus to
      // its first field (the dialog pattern of WAI-ARIA); autoFocus names that field.
      // Nothing takes the focus by itself when the page loads.
      'jsx-a11y/no-autofocus': 'off',
      // State set in an effect is how these views work: a dialog stays mounted while
      // closed and sets its fields afresh, and starts its loads, when it opens or its
      // vault changes; a view starts loading what it shows when it appears; the row
      // window measures the page. The rule would have each remount or load elsewhere.
      'react-hooks/set-state-in-effect': 'off',
      // The interface is not compiled by the React Compiler; this rule reports only
      // where that compiler would not keep a useMemo or useCallback as written.
      'react-hooks/preserve-manual-memoization': 'off',
    },
  },
  {
    // CommonJS files load their modules with require.
    files: ['**/*.cjs'],
    languageOptions: { sourceType: 'commonjs' },
    rules: { '@typescript-eslint/no-require-imports': 'off' },
  },
);
