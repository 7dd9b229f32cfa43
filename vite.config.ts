/// <reference types="vitest/config" />
import { defineConfig, runnerImport, type Plugin } from 'vite';
import { readFileSync } from 'node:fs';
import { readdir, readFile, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { brotliCompress, constants as zlibConstants, gzip } from 'node:zlib';

import { EARLY_DATABASE_LIST } from './web/lib/db/earlyStart';
import { returningLeaseScript } from './web/lib/db/returningTab';
import { HOOK_LIMIT_MS, TEST_LIMIT_MS } from './web/test-limits';
import { buildEmptyImage } from './web/lib/db/emptyImage.build';
import { withLiveImage } from './web/lib/db/liveImage.build';
import {
  CLASE_PRIMER_PASO,
  ESTILO_PRIMER_PASO,
  PRECARGAS,
  PRIMER_PASO_ID,
  guionDeEntrada,
  guionPrimerPaso,
} from './web/app/primerPaso';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

const EMPTY_IMAGE_MODULE = 'virtual:qelo-base-vacia';

/**
 * The migrated empty database, built from migrations/ at every build and shipped as a file: a
 * first start in a browser opens it instead of running the migrations in the page. Outside a
 * build the module names no file, and the browser runs the migrations as before.
 */
function emptyDatabaseImage(): Plugin {
  let building = false;
  return {
    name: 'qelo-empty-database-image',
    configResolved(config) {
      building = config.command === 'build';
    },
    resolveId(id) {
      return id === EMPTY_IMAGE_MODULE ? `\0${EMPTY_IMAGE_MODULE}` : null;
    },
    async load(id) {
      if (id !== `\0${EMPTY_IMAGE_MODULE}`) return null;
      if (!building) return 'export const EMPTY_IMAGE_URL = null;';
      const { bytes } = await buildEmptyImage(here('./migrations'));
      const reference = this.emitFile({ type: 'asset', name: 'base-vacia.sqlite', source: bytes });
      return `export const EMPTY_IMAGE_URL = import.meta.ROLLUP_FILE_URL_${reference};`;
    },
  };
}

/**
 * The SQLite engine as the browser database uses it: its loader gains a read-only view of the
 * database file, so that the image is copied in slices between statements (liveImage.build.ts).
 */
function engineWithLiveImage(): Plugin {
  return {
    name: 'qelo-engine-live-image',
    transform(code, id) {
      if (!/[\\/]sql\.js[\\/]dist[\\/]sql-wasm(-browser)?\.js$/.test(id.split('?')[0] ?? '')) return null;
      return { code: withLiveImage(code), map: null };
    },
  };
}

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

/**
 * The shared modules the start page fetches ahead, each a chunk of its own so that a new build of
 * the app's own code leaves them (and their cached copies) untouched: the React runtime, the query
 * cache, the in-browser SQLite loader and the cloud client. The cloud client only in a build with
 * cloud features (an anonymous key): without them the app never loads it, and fetching it ahead
 * would cost every start some 200 KB for nothing.
 */
const SHARED_CHUNKS = [
  { name: 'react', test: /node_modules[\\/](react|react-dom|scheduler|react-router|react-router-dom|@remix-run[\\/]router)[\\/]/ },
  { name: 'query', test: /node_modules[\\/]@tanstack[\\/]/ },
  { name: 'sqlite', test: /node_modules[\\/]sql\.js[\\/]|web[\\/]lib[\\/]db[\\/](browserDatabase|sqlEngine|imageStore|tabLock)\.ts$/, noEnLaCarta: true },
  { name: 'cliente-nube', test: /node_modules[\\/]@supabase[\\/]/, soloConNube: true },
];

/**
 * What a start outside the public menu needs besides the entry's own imports, fetched as the start
 * page is read rather than one after the other as each file asks for the next: the database's
 * migrations, which its loader imports, and the first-run set-up's screen with its imports (some
 * 10 KB compressed; the first line of the entry decides whether it runs).
 */
const FUERA_DE_LA_CARTA = [
  { name: 'migrations', conImports: false },
  { name: 'OnboardingPage', conImports: true },
];

/**
 * Module preloads for the entry, the chunks it imports and those it does not import statically (the
 * SQLite loader is fetched on demand, only outside the desktop window, and so are the others of
 * FUERA_DE_LA_CARTA), so the start page names them all, by a line of script: it leaves those a
 * start outside the public menu needs out on the public menu's paths (a guest's phone reads the
 * menu from the shop's server and never opens a database of its own), and lets a first start's
 * set-up step show before any of them.
 */
function preloadSharedChunks(): Plugin {
  let conNube = false;
  return {
    name: 'qelo-preload-shared-chunks',
    apply: 'build',
    configResolved(config) {
      conNube = Boolean(config.env.VITE_CLOUD_ANON_KEY);
    },
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        const bundle = ctx.bundle ?? {};
        const chunks = Object.values(bundle).filter((file) => file.type === 'chunk');
        const byName = (name: string) => chunks.filter((file) => file.name === name && !file.isEntry);
        // Every module preload goes through the line of script below, the bundler's own links too
        // (taken out of the page), and the entry's first of all.
        const links = /<link rel="modulepreload" crossorigin href="([^"]+)">\s*/g;
        const entry = /<script type="module" crossorigin src="([^"]+)"><\/script>/.exec(html)?.[1];
        if (!entry) throw new Error("The start page's entry script is not where the preloads expect it");
        const siempre: string[] = [entry, ...[...html.matchAll(links)].map((link) => link[1])];
        const fueraDeLaCarta: string[] = [];
        const nombrada = (href: string) => siempre.includes(href) || fueraDeLaCarta.includes(href);
        for (const { name, soloConNube, noEnLaCarta } of SHARED_CHUNKS) {
          if (soloConNube && !conNube) continue;
          for (const file of byName(name)) {
            const href = `/${file.fileName}`;
            if (!nombrada(href)) (noEnLaCarta ? fueraDeLaCarta : siempre).push(href);
          }
        }
        for (const { name, conImports } of FUERA_DE_LA_CARTA) {
          for (const file of byName(name)) {
            for (const fileName of [file.fileName, ...(conImports ? file.imports : [])]) {
              const href = `/${fileName}`;
              if (!nombrada(href)) fueraDeLaCarta.push(href);
            }
          }
        }
        // Outside the public menu the same line, first of all, keeps the lease of a tab that loads
        // the app again until the page's code claims it (returningTab.ts); it asks for the list of
        // the origin's IndexedDB databases, which tells a first start (earlyStart.ts), so that the
        // answer is in by the time the entry runs; touches local and session storage, whose first use loads them,
        // while the scripts still arrive; and shows the set-up's first step the page carries when
        // this start is a first start. While that step shows, the preloads are left for the page's
        // last line to start with the drawing that shows it (primerPaso.ts): compiling the modules
        // as they arrived held that drawing back by as long again as the page takes to show. It
        // goes first in the page: after the style sheet's link it would wait for the sheet, and its
        // preloads and the page's thread with them.
        const children =
          "(function(){var c=location.pathname.startsWith('/carta');if(!c){" +
          returningLeaseScript() +
          `try{if(indexedDB.databases)window.${EARLY_DATABASE_LIST}=indexedDB.databases()}catch(e){}` +
          'try{localStorage.length;sessionStorage.length}catch(e){}' +
          `${guionPrimerPaso(conNube)}}` +
          `var h=${JSON.stringify(siempre)}.concat(c?[]:${JSON.stringify(fueraDeLaCarta)});` +
          "var p=function(){h.forEach(function(u){var l=document.createElement('link');l.rel='modulepreload';l.crossOrigin='';l.href=u;document.head.appendChild(l)})};" +
          `if(document.documentElement.classList.contains(${JSON.stringify(CLASE_PRIMER_PASO)}))window.${PRECARGAS}=p;else p()})()`;
        return {
          html: html.replace(links, ''),
          tags: [{ tag: 'script', children, injectTo: 'head-prepend' as const }],
        };
      },
    },
  };
}

/**
 * The set-up's first step drawn into the start page, from the app's own component, hidden until
 * the page's first line of script finds this start a first start (web/app/primerPaso.ts): then it
 * shows with the page's first drawing, long before the app's code has arrived and run. The app's
 * first drawing replaces it, as it replaces anything the container holds. The entry module is
 * preloaded with the others (preloadSharedChunks), and started by the page's last line of script,
 * which lets that first drawing come before it while the copy shows.
 */
function firstStepInThePage(): Plugin {
  let step = '';
  return {
    name: 'qelo-first-step-in-the-page',
    apply: 'build',
    async buildStart() {
      const { module } = await runnerImport<typeof import('./web/pages/onboarding/primerPasoEstatico')>(
        here('./web/pages/onboarding/primerPasoEstatico.tsx'),
        { configFile: false, root: here('./web'), logLevel: 'error' },
      );
      // An element of an SVG drawing inside HTML is in the SVG namespace without saying so: the
      // page names no outside address, not even as a namespace.
      step = module.primerPasoEstatico().replaceAll(' xmlns="http://www.w3.org/2000/svg"', '');
    },
    transformIndexHtml: {
      order: 'post',
      handler(html, { filename }) {
        // Only the app's own start page: test and benchmark pages built with this configuration
        // have no set-up to show.
        if (filename !== here('./web/index.html')) return html;
        const root = '<div id="root"></div>';
        if (!html.includes(root)) throw new Error('The start page has no empty #root for the first step');
        const entry = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
        const src = entry.exec(html)?.[1];
        if (!src) throw new Error("The start page's entry script is not where the first step expects it");
        return {
          html: html
            .replace(entry, '')
            .replace(root, `<div id="root"><div id="${PRIMER_PASO_ID}">${step}</div></div>`),
          tags: [
            { tag: 'style', children: ESTILO_PRIMER_PASO, injectTo: 'head-prepend' },
            { tag: 'script', children: guionDeEntrada(src), injectTo: 'body' },
          ],
        };
      },
    },
  };
}

/** Files the LAN server sends compressed: text and WebAssembly, from 1 KiB up. */
const COMPRESSIBLE = /\.(js|mjs|css|html|svg|json|webmanifest|wasm|sqlite|txt|xml)$/;

/**
 * Brotli's highest level costs about sixteen times its level 9 on a file of megabytes (the OCR
 * engine's 3.9 MB took over a minute of a build on a busy machine) for a copy about a tenth smaller:
 * files above this size take level 9.
 */
const BROTLI_MAX_QUALITY_UP_TO = 256 * 1024;

/**
 * Brotli and gzip copies of the built files beside them (`x.js.br`, `x.js.gz`), for the LAN server
 * to send to browsers that accept them; a copy that saves less than a tenth is not written. Built
 * once here at high levels, so that no request pays for compressing.
 */
function precompressedCopies(): Plugin {
  const brotli = promisify(brotliCompress);
  const gz = promisify(gzip);
  let outDir = '';
  return {
    name: 'qelo-precompressed-copies',
    apply: 'build',
    configResolved(config) {
      outDir = config.build.outDir;
    },
    async closeBundle() {
      const files = (await readdir(outDir, { recursive: true })).map((f) => join(outDir, f.toString()));
      await Promise.all(
        files
          .filter((f) => COMPRESSIBLE.test(f))
          .map(async (file) => {
            const info = await stat(file);
            if (!info.isFile() || info.size < 1024) return;
            const plain = await readFile(file);
            const [br, gzipped] = await Promise.all([
              brotli(plain, {
                params: {
                  [zlibConstants.BROTLI_PARAM_QUALITY]:
                    plain.length <= BROTLI_MAX_QUALITY_UP_TO ? zlibConstants.BROTLI_MAX_QUALITY : 9,
                  [zlibConstants.BROTLI_PARAM_SIZE_HINT]: plain.length,
                },
              }),
              gz(plain, { level: 9 }),
            ]);
            if (br.length < plain.length * 0.9) await writeFile(`${file}.br`, br);
            if (gzipped.length < plain.length * 0.9) await writeFile(`${file}.gz`, gzipped);
          }),
      );
    },
  };
}

export default defineConfig({
  root: here('./web'),
  publicDir: here('./web/public'),
  base: '/',
  plugins: [
    ocrFiles(),
    preloadSharedChunks(),
    firstStepInThePage(),
    precompressedCopies(),
    emptyDatabaseImage(),
    engineWithLiveImage(),
  ],
  // The database worker bundles the engine itself.
  worker: { plugins: () => [engineWithLiveImage()] },
  build: {
    outDir: here('./dist'),
    emptyOutDir: true,
    assetsDir: 'assets',
    // Everything the app needs ships as files in dist/.
    assetsInlineLimit: 0,
    // A screen's code is fetched with its imports by the browser itself, which asks for the
    // imports of each file as it reads it. The bundler's own preloading would add a
    // <link rel="modulepreload"> to the page for each of them (thirty and more for a screen) at
    // the moment the screen is opened, and each insertion costs the page's thread some
    // milliseconds: on a slow computer that alone was a long task on every screen's first opening.
    // Style sheets a screen needs are still linked ahead, or the screen would show unstyled.
    modulePreload: {
      resolveDependencies: (_file, deps, { hostType }) =>
        hostType === 'html' ? deps : deps.filter((dep) => dep.endsWith('.css')),
    },
    rollupOptions: {
      // Libraries written for server components mark their modules "use client"; a browser-only
      // bundle has nothing to keep of it.
      onwarn(warning, warn) {
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
      output: {
        codeSplitting: {
          groups: [
            // The modules the SQLite loader shares with every page (the data layer's notices and
            // statement rules, the workers and storage names the page's first line uses, the
            // bundler's import helper) go apart: inside the loader's chunk they would make it a
            // static import of every page, the public menu's too.
            {
              name: 'compartido',
              test: /web[\\/]lib[\\/]db[\\/](notices|engineCore|earlyStart|storageKeys)\.ts$|preload-helper/,
              priority: 20,
            },
            ...SHARED_CHUNKS.map(({ name, test }) => ({ name, test, priority: 10 })),
          ],
        },
      },
    },
  },
  server: { fs: { allow: [here('.')] } },
  test: {
    root: here('.'),
    include: ['web/**/*.test.{ts,tsx}'],
    environment: 'node',
    testTimeout: TEST_LIMIT_MS,
    hookTimeout: HOOK_LIMIT_MS,
    setupFiles: [here('./web/test-setup.ts')],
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
