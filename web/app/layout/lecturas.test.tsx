// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider, useQuery } from '@tanstack/react-query';
import { useEmpresaActiva } from '../../state/empresa';
import { REINTENTO_LECTURA_MS } from './lecturas';
import { LecturasDeLaPantalla } from './LecturasDeLaPantalla';

const OCUPADA = 'La base de datos está ocupada con otra operación. Esperá un momento y probá de nuevo.';

/**
 * A list screen as the pages draw one: its rows, or its empty state when the read gives none (or
 * gives nothing yet). The read answers what `respuestas` holds, in turn; a text is a refusal.
 */
function Pantalla({ leer, opciones = {} }: { leer: () => Promise<string[]>; opciones?: Record<string, unknown> }) {
  const { data: mesas = [] } = useQuery({ queryKey: ['mesas'], queryFn: leer, ...opciones });
  return mesas.length === 0 ? <p>Aún no tenés mesas</p> : <ul>{mesas.map((m) => <li key={m}>{m}</li>)}</ul>;
}

function lector(respuestas: Array<string[] | string>) {
  const leer = vi.fn(async () => {
    const r = respuestas.length > 1 ? respuestas.shift()! : respuestas[0];
    if (typeof r === 'string') throw new Error(r);
    return r;
  });
  return leer;
}

let client: QueryClient;

beforeEach(() => {
  vi.useFakeTimers();
  client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: 30_000 } } });
  useEmpresaActiva.setState({ activaId: 1, loading: false, fallo: null, intentosFallidos: 0 });
});

afterEach(() => {
  cleanup();
  client.clear();
  vi.useRealTimers();
});

function mostrar(leer: () => Promise<string[]>, opciones?: Record<string, unknown>) {
  return render(
    <QueryClientProvider client={client}>
      <LecturasDeLaPantalla>
        <Pantalla leer={leer} opciones={opciones} />
      </LecturasDeLaPantalla>
    </QueryClientProvider>,
  );
}

/** Lets `ms` pass, and then what the reads that ended meanwhile hand the screen. */
const pasar = async (ms: number) => {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  await act(() => vi.advanceTimersByTimeAsync(10));
};
const aviso = () => screen.queryByRole('alert');
const textosDelAviso = () => [...(aviso()?.querySelectorAll('p') ?? [])].map((p) => p.textContent);
/** Whether the screen's own text is drawn where the user sees it (not inside a hidden part). */
const aLaVista = (texto: string) => {
  const nodo = screen.queryByText(texto);
  return nodo !== null && nodo.closest('[hidden]') === null;
};

describe('a screen whose read failed', () => {
  it.each<[string, Record<string, unknown>]>([
    ['read once on open', {}],
    ['that polls', { refetchInterval: 8000 }],
  ])('%s says so in place of an empty list, tries again by itself and shows the rows once the database answers', async (_caso, opciones) => {
    const leer = lector(['database is locked', 'database is locked', ['Mesa 1', 'Mesa 2']]);
    mostrar(leer, opciones);
    await pasar(0);
    expect(textosDelAviso()).toEqual([
      'No se pudieron leer los datos',
      OCUPADA,
      'Se vuelve a intentar solo: la pantalla aparece apenas la base de datos responda.',
      'database is locked',
    ]);
    expect(aLaVista('Aún no tenés mesas')).toBe(false);

    // Tried again: it fails once more, and the screen still says so instead of drawing it empty.
    await pasar(REINTENTO_LECTURA_MS);
    expect(leer).toHaveBeenCalledTimes(2);
    expect(textosDelAviso()[1]).toBe(OCUPADA);
    expect(aLaVista('Aún no tenés mesas')).toBe(false);

    await pasar(REINTENTO_LECTURA_MS);
    expect(aviso()).toBeNull();
    expect(aLaVista('Mesa 2')).toBe(true);
  });

  it('keeps what it read when a refresh fails, says so above it, and stops saying it once a refresh works', async () => {
    const leer = lector([['Mesa 1'], 'database is locked', ['Mesa 1', 'Mesa 3']]);
    mostrar(leer, { refetchInterval: 8000 });
    await pasar(0);
    expect(aLaVista('Mesa 1')).toBe(true);
    await pasar(8000);
    expect(textosDelAviso().slice(0, 2)).toEqual(['No se pudieron actualizar los datos', OCUPADA]);
    expect(aLaVista('Mesa 1')).toBe(true);
    await pasar(REINTENTO_LECTURA_MS);
    expect(aviso()).toBeNull();
    expect(aLaVista('Mesa 3')).toBe(true);
  });

  it('says a failed load of the active company, which every company screen waits on, in its place', async () => {
    useEmpresaActiva.setState({ activaId: null, loading: true, fallo: new Error('database is locked'), intentosFallidos: 1 });
    mostrar(lector([['Mesa 1']]), { enabled: false });
    await pasar(0);
    expect(textosDelAviso().slice(0, 2)).toEqual(['No se pudieron leer los datos', OCUPADA]);
    expect(aLaVista('Aún no tenés mesas')).toBe(false);
    act(() => useEmpresaActiva.setState({ activaId: 1, loading: false, fallo: null, intentosFallidos: 0 }));
    expect(aviso()).toBeNull();
  });
});
