/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// The OCR engine's worker, its WebAssembly cores and the Spanish and English models, copied from
// their packages into ocr/ under fixed names (the engine asks for the models by name in one folder).
const OCR_FILES: Record<string, string> = {
  'worker.min.js': 'node_modules/tesseract.js/dist/worker.min.js',
  'tesseract-core-simd-lstm.wasm.js': 'node_modules/tesseract.js-core/tesseract-core-simd-lstm.wasm.js',
  'tesseract-core-lstm.wasm.js': 'node_modules/tesseract.js-core/tesseract-core-lstm.wasm.js',
  'spa.traineddata.gz': 'node_modules/@tesseract.js-data/spa/4.0.0_best_int/spa.traineddata.gz',
  'eng.traineddata.gz': 'node_modules/@tesseract.js-data/eng/4.0.0_best_int/eng.traineddata.gz',
};

function ocrFiles(): Plugin {
  return {
    name: 'qelo-ocr-files',
    configureServer(server) {
      server.middlewares.use('/ocr/', (req, res, next) => {
        const source = OCR_FILES[(req.url ?? '').replace(/^\//, '').split('?')[0]];
        if (!source) return next();
        res.setHeader('content-type', source.endsWith('.js') ? 'text/javascript' : 'application/octet-stream');
        res.end(readFileSync(here(`./${source}`)));
      });
    },
    generateBundle() {
      for (const [name, source] of Object.entries(OCR_FILES)) {
        this.emitFile({ type: 'asset', fileName: `ocr/${name}`, source: readFileSync(here(`./${source}`)) });
      }
    },
  };
}

export default defineConfig({
  root: here('./web'),
  publicDir: here('./web/public'),
  base: '/',
  plugins: [ocrFiles()],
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
