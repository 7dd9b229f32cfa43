import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { ArrowRight, Search } from 'lucide-react';
import { ClayModal } from '../../components/ClayModal';
import { cn } from '../../components/cn';
import { BloqueEnEspera } from '../../components/Leido';
import { KeyCap } from './KeyCap';
import { NAV_ALL } from './nav';
import { PALETTE_SECTIONS, buildPaletteItems, matchPaletteItems } from './palette';
import { useNavItems } from './useNavItems';

/** Calls `onShortcut` on Ctrl+K or Cmd+K while the calling component is mounted. */
export function useCommandShortcut(onShortcut: () => void): void {
  const latest = useRef(onShortcut);
  latest.current = onShortcut;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'k') {
        event.preventDefault();
        latest.current();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}

const FOCUS_DELAY_MS = 50;

export interface CommandPaletteProps {
  open: boolean;
  onClose: () => void;
}

/** Jumps to any page the user may open; it only navigates. */
export function CommandPalette({ open, onClose }: CommandPaletteProps) {
  const navigate = useNavigate();
  const visibles = useNavItems(NAV_ALL);
  // Until the entries are known there is nothing to find, not "Sin resultados".
  const items = useMemo(() => (visibles === undefined ? undefined : buildPaletteItems(visibles)), [visibles]);
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const matching = useMemo(() => (items === undefined ? [] : matchPaletteItems(items, query)), [items, query]);

  // Every opening starts afresh; closing keeps nothing that matters.
  useEffect(() => {
    if (!open) return;
    setQuery('');
    setSelected(0);
    const timer = setTimeout(() => inputRef.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open]);

  const go = (to: string) => {
    navigate(to);
    onClose();
  };
  const goRef = useRef(go);
  goRef.current = go;

  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'ArrowDown') {
        event.preventDefault();
        setSelected((i) => Math.min(i + 1, Math.max(matching.length - 1, 0)));
      } else if (event.key === 'ArrowUp') {
        event.preventDefault();
        setSelected((i) => Math.max(i - 1, 0));
      } else if (event.key === 'Enter') {
        event.preventDefault();
        const item = matching[selected];
        if (item) goRef.current(item.to);
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [open, matching, selected]);

  return (
    <ClayModal
      open={open}
      onClose={onClose}
      variant="dialog"
      size="md"
      className="!rounded-clay-xl"
      aria-label="Búsqueda rápida"
    >
      <div className="-mx-6 -my-2">
        <div className="flex items-center gap-3 border-b border-clay-line px-5 py-3">
          <Search className="h-5 w-5 shrink-0 text-clay-muted" aria-hidden="true" />
          <input
            ref={inputRef}
            type="text"
            aria-label="Buscar páginas y acciones"
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setSelected(0);
            }}
            placeholder="¿Qué querés hacer? Buscá 'vender', 'gasto', 'IVA'…"
            className="min-w-0 flex-1 border-0 bg-transparent text-body-lg text-clay-ink focus:shadow-none focus-visible:shadow-none"
          />
          <span className="hidden sm:inline-flex">
            <KeyCap>ESC</KeyCap>
          </span>
        </div>

        <div role="listbox" aria-label="Resultados" className="max-h-96 overflow-y-auto py-2">
          {items === undefined ? (
            <BloqueEnEspera className="px-5" />
          ) : matching.length === 0 ? (
            <p className="px-5 py-8 text-center text-caption text-clay-muted">Sin resultados para “{query}”</p>
          ) : (
            PALETTE_SECTIONS.map(({ key, titulo }) => {
              const enSeccion = matching.filter((item) => item.section === key);
              if (enSeccion.length === 0) return null;
              return (
                <div key={key} role="group" aria-label={titulo}>
                  <p className="px-5 pb-1 pt-2 text-micro font-semibold uppercase tracking-wider text-clay-soft">
                    {titulo}
                  </p>
                  {enSeccion.map((item) => {
                    const index = matching.indexOf(item);
                    const activo = index === selected;
                    const Icon = item.icon;
                    return (
                      <button
                        key={item.id}
                        type="button"
                        role="option"
                        aria-selected={activo}
                        onMouseMove={() => setSelected(index)}
                        onClick={() => go(item.to)}
                        className={cn(
                          'flex w-full items-center gap-3 px-5 py-2.5 text-left transition-colors',
                          activo ? 'bg-brand-100' : 'hover:bg-clay-sunken',
                        )}
                      >
                        <span
                          className={cn(
                            'flex h-9 w-9 shrink-0 items-center justify-center rounded-clay-md',
                            activo ? 'bg-brand-500 text-white' : 'bg-clay-sunken text-clay-muted',
                          )}
                        >
                          <Icon className="h-4 w-4" aria-hidden="true" />
                        </span>
                        <span
                          className={cn(
                            'min-w-0 flex-1 truncate text-body',
                            activo ? 'font-semibold text-brand-800' : 'text-clay-ink',
                          )}
                        >
                          {item.label}
                        </span>
                        {item.hint && <span className="font-mono text-micro text-clay-soft">{item.hint}</span>}
                        {activo && <ArrowRight className="h-4 w-4 shrink-0 text-brand-600" aria-hidden="true" />}
                      </button>
                    );
                  })}
                </div>
              );
            })
          )}
        </div>

        <div className="flex items-center justify-between border-t border-clay-line px-5 py-2.5 text-micro text-clay-soft">
          <span>
            <KeyCap>↑↓</KeyCap> navegar
          </span>
          <span>
            <KeyCap>⏎</KeyCap> abrir
          </span>
        </div>
      </div>
    </ClayModal>
  );
}
