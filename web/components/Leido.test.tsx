// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider, useQuery } from '@tanstack/react-query';
import { ClayEmptyState } from './ClayEmptyState';
import { ClayStat } from './ClayStat';
import { Leido, leidos } from './Leido';

afterEach(cleanup);

/** A read that answers only when the test says so. */
function lecturaRetenida<T>() {
  let responder!: (valor: T) => void;
  let fallar!: (error: Error) => void;
  const respuesta = new Promise<T>((si, no) => {
    responder = si;
    fallar = no;
  });
  return { leer: () => respuesta, responder, fallar };
}

/** A list screen as the pages draw one: a count, and its rows or its empty state. */
function Mesas({ leer, habilitada = true }: { leer: () => Promise<string[]>; habilitada?: boolean }) {
  const { data: mesas } = useQuery({ queryKey: ['mesas'], queryFn: leer, enabled: habilitada });
  return (
    <>
      <ClayStat label="Total mesas" value={mesas?.length} />
      <Leido de={mesas} cargando={<p>Cargando…</p>}>
        {(filas) => (filas.length === 0 ? <ClayEmptyState title="Aún no tenés mesas" /> : <ul>{filas.map((m) => <li key={m}>{m}</li>)}</ul>)}
      </Leido>
    </>
  );
}

let cliente: QueryClient;

function mostrar(leer: () => Promise<string[]>, habilitada?: boolean) {
  cliente = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={cliente}>
      <Mesas leer={leer} habilitada={habilitada} />
    </QueryClientProvider>,
  );
}

const figura = () => screen.getByText('Total mesas').nextElementSibling as HTMLElement;

describe('a figure and an empty state drawn from a read', () => {
  it('show loading while the read is on its way, never the empty state nor 0, and what it answered once it did', async () => {
    const lectura = lecturaRetenida<string[]>();
    mostrar(lectura.leer);
    expect(screen.getByText('Cargando…')).toBeTruthy();
    expect(figura().textContent).toBe('');
    expect(figura().querySelector('[role="status"]')?.getAttribute('aria-label')).toBe('Cargando datos');
    expect(screen.queryByText('Aún no tenés mesas')).toBeNull();

    lectura.responder(['Mesa 1', 'Mesa 2']);
    expect(await screen.findByText('Mesa 2')).toBeTruthy();
    expect(figura().textContent).toBe('2');
    expect(screen.queryByText('Cargando…')).toBeNull();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('show the empty state and 0 once the read answered that there is nothing', async () => {
    const lectura = lecturaRetenida<string[]>();
    mostrar(lectura.leer);
    lectura.responder([]);
    expect(await screen.findByText('Aún no tenés mesas')).toBeTruthy();
    expect(figura().textContent).toBe('0');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it.each([
    ['a read that cannot start yet (no active company)', false, null],
    ['a read that failed with nothing to draw', true, 'database is locked'],
  ])('show loading for %s', async (_caso, habilitada, fallo) => {
    const lectura = lecturaRetenida<string[]>();
    mostrar(lectura.leer, habilitada);
    if (fallo) {
      lectura.fallar(new Error(fallo));
      await waitFor(() => expect(cliente.getQueryState(['mesas'])?.status).toBe('error'));
    }
    expect(screen.getByText('Cargando…')).toBeTruthy();
    expect(screen.queryByText('Aún no tenés mesas')).toBeNull();
    expect(figura().textContent).toBe('');
  });
});

describe('leidos', () => {
  it.each<[string, unknown[], unknown]>([
    ['every read answered, 0 and empty lists included', [[], 0, null], [[], 0, null]],
    ['one still on its way', [['Mesa 1'], undefined], undefined],
    ['none answered', [undefined, undefined], undefined],
  ])('%s', (_caso, datos, esperado) => {
    expect(leidos(...datos)).toEqual(esperado);
  });
});
