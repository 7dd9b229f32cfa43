import { useEffect, useRef } from 'react';
import { animate } from 'animejs';
import { prefersReducedMotion } from './motion';

// Apart from the entries (motion.ts), which the browser animates by itself: only a screen that
// counts a figure up loads the animation engine.

/** Counts the element's text up from 0 to `value` over 0.9 s, written through `format`. */
export function useCountUp<T extends HTMLElement = HTMLSpanElement>(value: number, format: (n: number) => string) {
  const ref = useRef<T>(null);

  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    if (prefersReducedMotion() || value === 0) {
      element.textContent = format(value);
      return;
    }
    const counter = { n: 0 };
    const animation = animate(counter, {
      n: value,
      duration: 900,
      ease: 'outCubic',
      onUpdate: () => {
        element.textContent = format(counter.n);
      },
    });
    return () => {
      animation.cancel();
    };
  }, [value, format]);

  return ref;
}
