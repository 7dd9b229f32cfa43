// SHA-256 written out, because the browser's own digest exists only on secure origins and the app
// also runs from a LAN server over plain http. Every SHA-256 of the app goes through here (the
// backup checksum, the PIN hash, the code challenge of a Google sign-in), so each gives the same
// answer on every address.

const K = new Uint32Array([
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98,
  0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
  0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8,
  0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
  0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819,
  0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
  0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
  0xc67178f2,
]);

const rotr = (x: number, n: number) => (x >>> n) | (x << (32 - n));

/**
 * A SHA-256 fed in parts: the digest of the parts one after another is the digest of their
 * concatenation, so a text too large to hold whole (a backup's data) is hashed as it is written or read.
 */
export class Sha256 {
  private readonly estado = new Uint32Array([0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]);
  private readonly w = new Uint32Array(64);
  /** The bytes of an unfinished block, waiting for the rest of it. */
  private readonly pendiente = new Uint8Array(64);
  private enPendiente = 0;
  private total = 0;
  private readonly codificador = new TextEncoder();
  private terminado = false;

  /** Adds bytes after those given so far. */
  actualizar(bytes: Uint8Array): this {
    if (this.terminado) throw new Error('El resumen SHA-256 ya se calculó: no admite más datos.');
    this.total += bytes.length;
    let desde = 0;
    if (this.enPendiente > 0) {
      const faltan = Math.min(64 - this.enPendiente, bytes.length);
      this.pendiente.set(bytes.subarray(0, faltan), this.enPendiente);
      this.enPendiente += faltan;
      desde = faltan;
      if (this.enPendiente < 64) return this;
      this.bloques(this.pendiente, 0, 64);
      this.enPendiente = 0;
    }
    const enteros = desde + Math.floor((bytes.length - desde) / 64) * 64;
    this.bloques(bytes, desde, enteros);
    this.pendiente.set(bytes.subarray(enteros), 0);
    this.enPendiente = bytes.length - enteros;
    return this;
  }

  /** Adds the UTF-8 bytes of a text (a whole text: a surrogate pair never split between two calls). */
  actualizarTexto(texto: string): this {
    return this.actualizar(this.codificador.encode(texto));
  }

  /** The digest of everything given (32 bytes); nothing can be added after it. */
  digest(): Uint8Array {
    const bits = this.total * 8;
    // The 0x80 marker, zero padding and the 64-bit length close the last block (or two).
    const relleno = new Uint8Array(this.enPendiente < 56 ? 64 - this.enPendiente : 128 - this.enPendiente);
    relleno[0] = 0x80;
    const vista = new DataView(relleno.buffer);
    vista.setUint32(relleno.length - 8, Math.floor(bits / 0x100000000));
    vista.setUint32(relleno.length - 4, bits >>> 0);
    this.actualizar(relleno);
    this.terminado = true;
    const digest = new Uint8Array(32);
    const salida = new DataView(digest.buffer);
    this.estado.forEach((x, i) => salida.setUint32(i * 4, x));
    return digest;
  }

  /** The digest as 64 lowercase hexadecimal digits. */
  hex(): string {
    return hexDe(this.digest());
  }

  /** Runs the compression over the whole blocks of `m` from `desde` to `hasta`. */
  private bloques(m: Uint8Array, desde: number, hasta: number): void {
    const { estado: h, w } = this;
    for (let bloque = desde; bloque < hasta; bloque += 64) {
      for (let i = 0; i < 16; i++) {
        const j = bloque + i * 4;
        w[i] = (m[j] << 24) | (m[j + 1] << 16) | (m[j + 2] << 8) | m[j + 3];
      }
      for (let i = 16; i < 64; i++) {
        const s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >>> 3);
        const s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >>> 10);
        w[i] = (w[i - 16] + s0 + w[i - 7] + s1) >>> 0;
      }
      let a = h[0];
      let b = h[1];
      let c = h[2];
      let d = h[3];
      let e = h[4];
      let f = h[5];
      let g = h[6];
      let hh = h[7];
      for (let i = 0; i < 64; i++) {
        const s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const ch = (e & f) ^ (~e & g);
        const t1 = (hh + s1 + ch + K[i] + w[i]) >>> 0;
        const s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const maj = (a & b) ^ (a & c) ^ (b & c);
        const t2 = (s0 + maj) >>> 0;
        hh = g;
        g = f;
        f = e;
        e = (d + t1) >>> 0;
        d = c;
        c = b;
        b = a;
        a = (t1 + t2) >>> 0;
      }
      h[0] += a;
      h[1] += b;
      h[2] += c;
      h[3] += d;
      h[4] += e;
      h[5] += f;
      h[6] += g;
      h[7] += hh;
    }
  }
}

const hexDe = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

/** The SHA-256 of some bytes, as 64 lowercase hexadecimal digits. */
export function sha256HexDeBytes(bytes: Uint8Array): string {
  return hexDe(sha256(bytes));
}

/** The SHA-256 digest of some bytes (32 bytes). */
export function sha256(bytes: Uint8Array): Uint8Array {
  return new Sha256().actualizar(bytes).digest();
}

/** Lowercase hexadecimal SHA-256 of the UTF-8 bytes of a text (64 characters). */
export function sha256Hex(texto: string): string {
  return new Sha256().actualizarTexto(texto).hex();
}
