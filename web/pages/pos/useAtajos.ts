import { useEffect, useRef } from 'react';

/** Window-wide shortcuts: a key with no Ctrl, Shift, Meta or Alt, also while a field has the focus. */
export function useAtajos(atajos: Record<string, () => void>): void {
  const actuales = useRef(atajos);
  actuales.current = atajos;
  useEffect(() => {
    const alPulsar = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.shiftKey || e.metaKey || e.altKey) return;
      const clave = Object.keys(actuales.current).find((k) => k.toLowerCase() === e.key.toLowerCase());
      if (!clave) return;
      e.preventDefault();
      actuales.current[clave]();
    };
    window.addEventListener('keydown', alPulsar);
    return () => window.removeEventListener('keydown', alPulsar);
  }, []);
}
