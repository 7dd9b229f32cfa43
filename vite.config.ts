/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

export default defineConfig({
  root: here('./web'),
  publicDir: here('./web/public'),
  base: '/',
  build: {
    outDir: here('./dist'),
    emptyOutDir: true,
    assetsDir: 'assets',
    // Everything the app needs ships as files in dist/.
    assetsInlineLimit: 0,
    rollupOptions: {
      // Libraries written for server components mark their modules "use client"; a browser-only
      // bundle has nothing to keep of it.
      onwarn(warning, warn) {
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
    },
  },
  server: { fs: { allow: [here('.')] } },
  test: {
    root: here('.'),
    include: ['web/**/*.test.{ts,tsx}'],
    environment: 'node',
    // Page tests render on a real database; on a busy two-core machine they need more than the
    // default five seconds. This is a ceiling against hangs, not a measure of speed.
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // In the browser the engine fetches its WebAssembly file by URL; under Node it reads it from disk.
    env: { QELO_SQL_WASM: here('./node_modules/sql.js/dist/sql-wasm.wasm') },
    alias: [
      {
        find: /^sql\.js\/dist\/sql-wasm\.wasm\?url$/,
        replacement: here('./web/lib/db/testing/wasmPath.ts'),
      },
    ],
  },
});
