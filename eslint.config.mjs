// Lint of the page (ui/) and of its tests. The page's modules under ui/js/
// get no browser globals: they reach the window only through the one they
// are given, which keeps every page made by createApp apart from the others.
import js from '@eslint/js';

// What plain JavaScript offers in the browser and in Node alike.
const shared = {
  console: 'readonly',
  setTimeout: 'readonly',
  clearTimeout: 'readonly',
  setInterval: 'readonly',
  clearInterval: 'readonly',
  URL: 'readonly',
  Intl: 'readonly',
  structuredClone: 'readonly',
};

const rules = {
  'no-unused-vars': ['error', { args: 'all', argsIgnorePattern: '^_', caughtErrors: 'all' }],
  'prefer-const': 'error',
  'no-var': 'error',
  eqeqeq: 'error',
};

export default [
  { ignores: ['node_modules/**', 'build/**', 'ui/vendor/**'] },
  js.configs.recommended,
  {
    files: ['ui/js/**/*.js'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: shared },
    rules,
  },
  {
    files: ['ui/main.js'],
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: 'module',
      globals: { ...shared, window: 'readonly', document: 'readonly' },
    },
    rules,
  },
  {
    files: ['tests/ui/**/*.mjs', 'eslint.config.mjs'],
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: 'module',
      globals: { ...shared, setImmediate: 'readonly', process: 'readonly' },
    },
    rules,
  },
];
