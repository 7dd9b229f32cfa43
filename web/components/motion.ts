import { useEffect, useRef } from 'react';

/** True when the page runs in a window whose system asks for reduced motion. */
export function prefersReducedMotion(): boolean {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return false;
  return window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/** The entries' ease-out curve (anime.js's "outQuart"), as the browser's animations take it. */
const SALIDA = 'cubic-bezier(0.25, 1, 0.5, 1)';

/**
 * Rises and fades `target` in through the browser's own animations: they need no work of the
 * page's thread on each frame (and none to read the element's style first), and leave nothing
 * behind once done: no inline style, no leftover transform (which would make the element a
 * containing block for fixed children). Where the engine has none, the target simply shows.
 */
function entrar(target: HTMLElement, { y, duration, delay }: { y: number; duration: number; delay: number }): Animation | null {
  if (typeof target.animate !== 'function') return null;
  return target.animate([{ opacity: 0, transform: `translateY(${y}px)` }, { opacity: 1, transform: 'none' }], {
    duration,
    delay,
    easing: SALIDA,
    // Hidden at its starting point while it waits for its turn.
    fill: 'backwards',
  });
}

export interface StaggerInOptions {
  /** Targets inside the element; without it, the element's children. */
  selector?: string;
  /** Starting downward offset in pixels. */
  y?: number;
  /** Seconds. */
  duration?: number;
  /** Seconds between one target and the next. */
  stagger?: number;
  /** Seconds before the first target starts. */
  delay?: number;
}

/** Rises and fades the element's children (or `selector` matches) in, one after another. */
export function useStaggerIn<T extends HTMLElement = HTMLDivElement>(options: StaggerInOptions = {}) {
  const ref = useRef<T>(null);
  const latest = useRef(options);
  latest.current = options;
  const { selector } = options;

  useEffect(() => {
    const root = ref.current;
    if (!root) return;
    const targets = Array.from(selector ? root.querySelectorAll<HTMLElement>(selector) : root.children) as HTMLElement[];
    if (targets.length === 0) return;

    if (prefersReducedMotion()) {
      // Every inline style goes, also one the page set to hide the targets before the entry.
      for (const target of targets) target.removeAttribute('style');
      return;
    }

    const { y = 14, duration = 0.5, stagger = 0.06, delay = 0 } = latest.current;
    const entradas = targets.map((target, index) =>
      entrar(target, { y, duration: duration * 1000, delay: (delay + stagger * index) * 1000 }),
    );
    return () => {
      for (const entrada of entradas) entrada?.cancel();
    };
  }, [selector]);

  return ref;
}

export interface FadeInOptions {
  /** Starting downward offset in pixels. */
  y?: number;
  /** Seconds. */
  delay?: number;
}

/** Fades the element in once, after the first render. */
export function useFadeIn<T extends HTMLElement = HTMLDivElement>(options: FadeInOptions = {}) {
  const ref = useRef<T>(null);
  const latest = useRef(options);
  latest.current = options;

  useEffect(() => {
    const element = ref.current;
    if (!element || prefersReducedMotion()) return;
    const { y = 20, delay = 0 } = latest.current;
    const entrada = entrar(element, { y, duration: 600, delay: delay * 1000 });
    return () => {
      entrada?.cancel();
    };
  }, []);

  return ref;
}
