// sql.js keeps the database file in its in-memory file system and gives it to JavaScript only whole
// (`export`, one synchronous copy of every page: hundreds of milliseconds for a 100 MB database,
// during which no statement runs). The engine's loader is given, at build time (vite.config.ts) and
// in the tests, one more member: `qeloArchivoVivo(name)`, a read-only view of that file's bytes and
// size, so that the database can copy its image in slices between statements (engineCore.ts).
//
// The same view can also give the file room to grow (`reserve`): the file system keeps a file's bytes
// in one array sized to the file, and the first write past its end copies the whole array into one
// an eighth larger. On a database of years that copy (hundreds of milliseconds, most of it the
// memory's first touch) fell on the first sale of the day; reserved at opening, it is made while
// the app opens instead.
//
// The member is written with the engine's own names, read from its `export`, which reaches the
// same file the same way; a build whose engine no longer matches fails here, loudly.

/** Name of the member added to the loaded engine. */
export const LIVE_IMAGE_MEMBER = 'qeloArchivoVivo';

const IDENTIFIER = '[\\w$]+';

/** The engine's source with the live-image member added; throws when the source is not the expected one. */
export function withLiveImage(source: string): string {
  // In `export`: the file is looked up by name, and its writes land in `<node>.<contents>` up to
  // `<node>.<size>`.
  const exportBody = new RegExp(
    `var (${IDENTIFIER})=(${IDENTIFIER})\\((${IDENTIFIER})\\)\\.node[^]*?` +
      `\\1\\.(${IDENTIFIER})\\.set\\(${IDENTIFIER}\\.subarray\\(${IDENTIFIER},${IDENTIFIER}\\+${IDENTIFIER}\\),${IDENTIFIER}\\);` +
      `\\1\\.(${IDENTIFIER})=Math\\.max\\(\\1\\.\\5,`,
  ).exec(source);
  const module = new RegExp(`(${IDENTIFIER})\\.Database=(${IDENTIFIER});\\1\\.constants=`).exec(source);
  if (!exportBody || !module || source.split(module[0]).length !== 2) {
    throw new Error('sql.js no tiene la forma esperada: no se puede leer la imagen de la base de datos por partes.');
  }
  const [, , lookup, , contents, size] = exportBody;
  const [found, engine] = module;
  const member =
    `${engine}.${LIVE_IMAGE_MEMBER}=function(n){var o=${lookup}(n).node;` +
    `return{bytes:function(){return o.${contents}},size:function(){return o.${size}},` +
    `reserve:function(c){if(o.${contents}.length<c){var b=new Uint8Array(c);b.set(o.${contents}.subarray(0,o.${size}));o.${contents}=b}}}};`;
  return source.replace(found, `${member}${found}`);
}
