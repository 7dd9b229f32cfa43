// Page tests of a screen whose read failed and is tried again, under a clock whose intervals the
// test moves by hand.
import { act } from '@testing-library/react';
import { expect, vi } from 'vitest';
import { REINTENTO_LECTURA_MS } from '../../app/layout/lecturas';

/**
 * Moves the clock by one retry of the screen's failed reads once that retry is armed. The failure
 * notice is drawn a moment before: the retry is armed by an effect of the same drawing, which runs
 * a task later, and on a busy machine the clock moved in between found nothing to fire.
 */
export async function pasarUnReintento() {
  // The retry is the one interval these screens arm.
  await vi.waitFor(() => expect(vi.getTimerCount()).toBeGreaterThan(0));
  await act(async () => {
    vi.advanceTimersByTime(REINTENTO_LECTURA_MS);
  });
}
