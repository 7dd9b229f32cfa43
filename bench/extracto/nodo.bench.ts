// Reading a bank statement as the bank page does (its records, then each line into a movement or a
// reason) in Node, for two files of the same length: plain lines, and lines that each open a
// quote that never closes. Each round reads both, in turn first; the times (ms) go to
// $QELO_BENCH_OUT for informe.mjs to print.
import { writeFileSync } from 'node:fs';
import { it } from 'vitest';
import { detectarColumnas, importarExtracto, leerFilasExtracto } from '../../web/domain/banco/extracto';

const LINEAS = Number(process.env.QELO_BENCH_LINEAS ?? 10_000);
const RONDAS = Number(process.env.QELO_BENCH_RONDAS ?? 7);

const sinPausa = { pausa: async () => undefined };

const archivo = (linea: (i: number) => string) =>
  ['Fecha,Descripcion,Monto', ...Array.from({ length: LINEAS }, (_, i) => linea(i))].join('\n');

const ARCHIVOS = {
  plano: archivo((i) => `2026-01-15,Pago ${i},${1000 + i}`),
  comillas: archivo((i) => `2026-01-15,Pago "${i},"${1000 + i}`),
};

/** One read of the file: its time, and how many of its lines came out imported or listed. */
async function leer(texto: string): Promise<{ ms: number; contadas: number }> {
  const desde = performance.now();
  const filas = await leerFilasExtracto(texto, sinPausa);
  const { movimientos, omitidas } = await importarExtracto(filas, detectarColumnas(filas[0].campos), sinPausa);
  return { ms: performance.now() - desde, contadas: movimientos.length + omitidas.length };
}

it('reads a statement of plain lines and one whose lines open quotes that never close', { timeout: 600_000 }, async () => {
  const tiempos: Record<keyof typeof ARCHIVOS, number[]> = { plano: [], comillas: [] };
  const contadas: Record<keyof typeof ARCHIVOS, number> = { plano: 0, comillas: 0 };
  // Once each before measuring, so that neither side pays for the engine's first compilation.
  for (const texto of Object.values(ARCHIVOS)) await leer(texto);
  for (let ronda = 0; ronda < RONDAS; ronda += 1) {
    const turnos: Array<keyof typeof ARCHIVOS> = ronda % 2 === 0 ? ['plano', 'comillas'] : ['comillas', 'plano'];
    for (const nombre of turnos) {
      const r = await leer(ARCHIVOS[nombre]);
      tiempos[nombre].push(r.ms);
      contadas[nombre] = r.contadas;
    }
  }
  const salida = process.env.QELO_BENCH_OUT;
  if (salida) writeFileSync(salida, JSON.stringify({ lineas: LINEAS, rondas: RONDAS, tiempos, contadas }));
});
