import { describe, expect, it } from 'vitest';
import { tarjetasALaVista } from './primerTrazo';

describe('tarjetasALaVista', () => {
  // Each case: the grid's columns at that width (cards ≥ 152 px, 12 px apart, 4:3) times the rows
  // a window that high can show, plus one row cut by its edge.
  it.each([
    // Beside the ticket in a 1280×800 window: 3 columns of 172 px, rows of 141 px → 6 + 1 rows.
    { ancho: 540, alto: 800, rem: 16, tarjetas: 21 },
    // A 390×844 phone: 2 columns of 173 px, rows of 141.75 px → 6 + 1 rows.
    { ancho: 358, alto: 844, rem: 16, tarjetas: 14 },
    // A full-HD screen: 7 columns of 162.9 px, rows of 134.1 px → 9 + 1 rows.
    { ancho: 1212, alto: 1080, rem: 16, tarjetas: 70 },
    // Larger text makes wider cards: at 20 px a rem, 2 columns of 262.5 px, rows of 211.9 px → 4 + 1.
    { ancho: 540, alto: 800, rem: 20, tarjetas: 10 },
    // Narrower than one card: one column of 152 px cards (the grid overflows), rows of 126 px → 4 + 1.
    { ancho: 100, alto: 500, rem: 16, tarjetas: 5 },
    // Not laid out yet (no width, no height): one card.
    { ancho: 0, alto: 0, rem: 16, tarjetas: 1 },
  ])('$ancho×$alto px at $rem px a rem → $tarjetas cards', ({ ancho, alto, rem, tarjetas }) => {
    expect(tarjetasALaVista(ancho, alto, rem)).toBe(tarjetas);
  });
});
