import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

export default tseslint.config(
  { ignores: ['dist', 'node_modules', 'build*', 'web/public/sw.js'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    // Type-aware checks on the web application: a promise nobody awaits hides its failure, and a
    // promise handed where a plain callback is expected runs unobserved.
    files: ['web/**/*.{ts,tsx}'],
    languageOptions: { parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname } },
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': ['error', { checksVoidReturn: { attributes: false } }],
    },
  },
  {
    // Pages and components reach the database only through the domain's commands and queries.
    files: ['web/pages/**/*.{ts,tsx}', 'web/components/**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}', '**/test-support/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              regex: '(^|/)lib/db(/(?!types$).*)?$',
              message: 'Pages and components call domain commands and queries, never the database module.',
            },
          ],
        },
      ],
    },
  },
  {
    // The domain is plain TypeScript: no React, no stores, no app code; only the database types.
    files: ['web/domain/**/*.ts'],
    ignores: ['**/*.test.ts', 'web/domain/testing.ts', 'web/domain/**/testing/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          paths: [
            { name: 'react', message: 'The domain imports no React.' },
            { name: 'zustand', message: 'The domain reads no store; it gets a context.' },
            { name: '@tanstack/react-query', message: 'Queries are wired to React in pages, not in the domain.' },
          ],
          patterns: [
            { regex: '(^|/)(app|pages|components|state)/', message: 'The domain imports no app code.' },
            { regex: '(^|/)lib/(?!db/types$)', message: 'The domain imports only the database types from lib.' },
          ],
        },
      ],
    },
  },
  {
    // App state (stores, the command context, the cloud session) stands above the domain and below
    // everything that draws: it imports no screen code.
    files: ['web/state/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [{ regex: '(^|/)(app|pages|components)/', message: 'App state imports no app, page or component code.' }] },
      ],
    },
  },
  {
    // The data layer is what the domain stands on: nothing in it reaches up.
    files: ['web/lib/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            { regex: '(^|/)(domain|state|app|pages|components)/', message: 'The data layer imports nothing above it.' },
          ],
        },
      ],
    },
  },
  {
    files: ['**/*.{js,mjs}'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
);
