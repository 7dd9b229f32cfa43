// Test support: a PNG of a few lines of text drawn with a small built-in bitmap font and softened
// like a screenshot, made in memory so that OCR tests need no font, canvas or file of their own.
import { deflateSync } from 'node:zlib';

const GLIFOS: Readonly<Record<string, readonly string[]>> = {
  '0': ['01110', '10001', '10001', '10001', '10001', '10001', '01110'],
  '1': ['00100', '01100', '00100', '00100', '00100', '00100', '01110'],
  '2': ['01110', '10001', '00001', '00010', '00100', '01000', '11111'],
  '3': ['11111', '00010', '00100', '00010', '00001', '10001', '01110'],
  '4': ['00010', '00110', '01010', '10010', '11111', '00010', '00010'],
  '5': ['11111', '10000', '11110', '00001', '00001', '10001', '01110'],
  '6': ['00110', '01000', '10000', '11110', '10001', '10001', '01110'],
  '7': ['11111', '00001', '00010', '00100', '01000', '01000', '01000'],
  '8': ['01110', '10001', '10001', '01110', '10001', '10001', '01110'],
  '9': ['01110', '10001', '10001', '01111', '00001', '00010', '01100'],
  $: ['00100', '01111', '10100', '01110', '00101', '11110', '00100'],
  '.': ['00000', '00000', '00000', '00000', '00000', '01100', '01100'],
  ' ': ['00000', '00000', '00000', '00000', '00000', '00000', '00000'],
  A: ['01110', '10001', '10001', '11111', '10001', '10001', '10001'],
  B: ['11110', '10001', '10001', '11110', '10001', '10001', '11110'],
  C: ['01110', '10001', '10000', '10000', '10000', '10001', '01110'],
  D: ['11110', '10001', '10001', '10001', '10001', '10001', '11110'],
  E: ['11111', '10000', '10000', '11110', '10000', '10000', '11111'],
  I: ['01110', '00100', '00100', '00100', '00100', '00100', '01110'],
  N: ['10001', '11001', '10101', '10011', '10001', '10001', '10001'],
  O: ['01110', '10001', '10001', '10001', '10001', '10001', '01110'],
  Q: ['01110', '10001', '10001', '10001', '10101', '10010', '01101'],
  R: ['11110', '10001', '10001', '11110', '10100', '10010', '10001'],
  S: ['01111', '10000', '10000', '01110', '00001', '00001', '11110'],
  T: ['11111', '00100', '00100', '00100', '00100', '00100', '00100'],
  U: ['10001', '10001', '10001', '10001', '10001', '10001', '01110'],
};

const TABLA_CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (const b of bytes) c = TABLA_CRC[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function bloque(tipo: string, datos: Uint8Array): Buffer {
  const largo = Buffer.alloc(4);
  largo.writeUInt32BE(datos.length);
  const cuerpo = Buffer.concat([Buffer.from(tipo, 'ascii'), datos]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(cuerpo));
  return Buffer.concat([largo, cuerpo, crc]);
}

/** A grey-scale PNG with `lineas` (upper case, digits, "$", "." and blanks) in black on white. */
export function pngDeTexto(lineas: readonly string[], escala = 4, suavizado = 2): Buffer {
  const ancho = Math.max(...lineas.map((l) => l.length)) * 6 * escala + 40;
  const alto = lineas.length * 10 * escala + 40;
  const px = new Uint8Array(ancho * alto).fill(255);
  lineas.forEach((linea, li) =>
    [...linea].forEach((ch, ci) => {
      const glifo = GLIFOS[ch];
      if (!glifo) throw new Error(`Sin glifo para ${JSON.stringify(ch)}`);
      glifo.forEach((fila, y) =>
        [...fila].forEach((b, x) => {
          if (b !== '1') return;
          for (let dy = 0; dy < escala; dy++)
            for (let dx = 0; dx < escala; dx++) px[(20 + li * 10 * escala + y * escala + dy) * ancho + 20 + ci * 6 * escala + x * escala + dx] = 0;
        }),
      );
    }),
  );
  // A box blur gives the strokes the soft edges of rendered text.
  const fuente = Float32Array.from(px);
  for (let y = 0; y < alto; y++)
    for (let x = 0; x < ancho; x++) {
      let suma = 0;
      let n = 0;
      for (let dy = -suavizado; dy <= suavizado; dy++)
        for (let dx = -suavizado; dx <= suavizado; dx++) {
          const yy = y + dy;
          const xx = x + dx;
          if (yy >= 0 && yy < alto && xx >= 0 && xx < ancho) {
            suma += fuente[yy * ancho + xx];
            n += 1;
          }
        }
      px[y * ancho + x] = Math.round(suma / n);
    }
  const crudo = Buffer.alloc((ancho + 1) * alto);
  for (let y = 0; y < alto; y++) crudo.set(px.subarray(y * ancho, (y + 1) * ancho), y * (ancho + 1) + 1);
  const cabecera = Buffer.alloc(13);
  cabecera.writeUInt32BE(ancho, 0);
  cabecera.writeUInt32BE(alto, 4);
  cabecera[8] = 8;
  cabecera[9] = 0;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    bloque('IHDR', cabecera),
    bloque('IDAT', deflateSync(crudo)),
    bloque('IEND', new Uint8Array(0)),
  ]);
}
