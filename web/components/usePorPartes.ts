import { useEffect, useState } from 'react';

/**
 * How many of `total` items a list draws now: `porParte` at first, and `porParte` more at each
 * moment the page is idle (at the latest `esperaMaxMs` later), until all are drawn. Drawn at once,
 * a page of rows with their icons and badges kept a slow computer busy for a quarter second in one
 * task, and the browser then styled and laid out every row in one frame; in parts, each task and
 * each frame holds a few rows, and the rows a screen shows first come in the first part. A new
 * `clave` (another page, another filter) starts again from the first part.
 */
export function usePorPartes(total: number, porParte: number, clave: string, esperaMaxMs = 250): number {
  const [dibujadas, setDibujadas] = useState({ clave, n: porParte });
  const actual = dibujadas.clave === clave ? dibujadas.n : porParte;
  useEffect(() => {
    if (actual >= total) return;
    const siguiente = () => setDibujadas({ clave, n: actual + porParte });
    if (typeof window.requestIdleCallback === 'function') {
      const id = window.requestIdleCallback(siguiente, { timeout: esperaMaxMs });
      return () => window.cancelIdleCallback(id);
    }
    const id = window.setTimeout(siguiente, 0);
    return () => window.clearTimeout(id);
  }, [actual, total, porParte, clave, esperaMaxMs]);
  return Math.min(actual, total);
}
