// Prints what nodo.bench.ts measured: each file's median time (slowest), the time of the file whose
// lines open quotes that never close as a ratio to the plain one, pair by pair, and the goal's verdict.
//
//   node bench/extracto/informe.mjs <figures.json>
import { readFileSync } from 'node:fs';
import { horquilla, mediana, VEREDICTO } from '../cifras.mjs';

/** The file with unclosed quotes reads in about the time of the plain one. */
const META = 1.5;

const { lineas, rondas, tiempos, contadas } = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const ms = (n) => `${n.toFixed(1)} ms`;
const razones = tiempos.comillas.map((t, i) => t / tiempos.plano[i]);
console.log(
  `bank statement read and imported in Node, ${lineas} lines: plain lines (baseline) against lines that each open a quote ` +
    `that never closes (${rondas} pair(s) in alternating order), median (slowest)`,
);
console.log(`  plain lines                ${ms(mediana(tiempos.plano)).padStart(10)} (${ms(Math.max(...tiempos.plano))})   ${contadas.plano} of ${lineas} lines accounted for`);
console.log(
  `  lines with unclosed quotes ${ms(mediana(tiempos.comillas)).padStart(10)} (${ms(Math.max(...tiempos.comillas))})   ` +
    `${contadas.comillas} of ${lineas} lines accounted for   ${horquilla(razones)} pair by pair`,
);
console.log(
  `  goal: every line accounted for, in at most ${META}x the time of the plain file: ` +
    `${mediana(razones).toFixed(2)}x   ${VEREDICTO(mediana(razones) <= META && contadas.comillas === lineas && contadas.plano === lineas)}`,
);
