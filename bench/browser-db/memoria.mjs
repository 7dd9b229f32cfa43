// The memory of a headless Chromium's processes, as the browser benchmarks measure it: the
// processes of one type the browser reports, and each one's resident memory and peak from /proc.
import { readFileSync, writeFileSync } from 'node:fs';

/** The browser's processes of one type ('renderer', 'browser'), by id. */
export async function procesos(browser, tipo) {
  const cdp = await browser.newBrowserCDPSession();
  try {
    const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
    return processInfo.filter((p) => p.type === tipo).map((p) => p.id);
  } finally {
    await cdp.detach();
  }
}

/** A process's resident memory now and its peak since the last reset, in bytes (0 when it is gone). */
export function memoriaDe(pid) {
  try {
    const estado = readFileSync(`/proc/${pid}/status`, 'utf8');
    const kb = (campo) => Number(new RegExp(`${campo}:\\s+(\\d+)`).exec(estado)?.[1] ?? 0) * 1024;
    return { ahora: kb('VmRSS'), pico: kb('VmHWM') };
  } catch {
    return { ahora: 0, pico: 0 };
  }
}

/** Clears the peak of each process ("5" to clear_refs: the peak becomes the resident memory now). */
export function reiniciarPicos(pids) {
  for (const pid of pids) {
    try {
      writeFileSync(`/proc/${pid}/clear_refs`, '5');
    } catch {
      // Gone, or not ours.
    }
  }
}
