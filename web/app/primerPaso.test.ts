// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { CLASE_PRIMER_PASO, configPrimerPaso, guionPrimerPaso, primerInicioPosible, type EntornoDeInicio } from './primerPaso';

const NADA: EntornoDeInicio = {
  ruta: '/',
  escritorio: false,
  guardado: () => null,
  nube: false,
  direccionConDatos: false,
};

const con = (claves: Record<string, string>): EntornoDeInicio['guardado'] => (clave) => claves[clave] ?? null;

describe('primerInicioPosible', () => {
  const casos: [string, Partial<EntornoDeInicio>, boolean, boolean][] = [
    ['a browser with nothing stored, anywhere in the app', { ruta: '/pos' }, false, true],
    ['the public menu', { ruta: '/carta/5' }, false, false],
    ['inside the desktop window', { escritorio: true }, false, false],
    ['a database opened here before', { guardado: con({ 'qelo:db:abierta': '1' }) }, false, false],
    ['an image an earlier version kept in local storage', { guardado: con({ 'qelo:db:v1': 'x' }) }, false, false],
    ['statements waiting for the next save', { guardado: con({ 'qelo:db:v1:pendiente': '[]' }) }, false, false],
    ['a user remembered signed in', { guardado: con({ qelo_sesion_usuario: 't' }) }, false, false],
    ['storage the browser refuses', { guardado: () => { throw new Error('SecurityError'); } }, false, false],
    ['a cloud session in a build without cloud accounts', { guardado: con({ qelo_supabase_auth: '{}' }) }, false, true],
    ['a cloud session with cloud accounts', { guardado: con({ qelo_supabase_auth: '{}' }) }, true, false],
    ["a cloud sign-in's answer in the address", { direccionConDatos: true }, true, false],
    ['an address with a query, without cloud accounts', { direccionConDatos: true }, false, true],
  ];
  it.each(casos)('%s', (_nombre, entorno, nube, esperado) => {
    expect(primerInicioPosible({ ...NADA, ...entorno }, configPrimerPaso(nube))).toBe(esperado);
  });
});

// The start page's own line, run from its text as the page runs it, over a copy of the step.
describe("the start page's copy of the first step", () => {
  const LIBRE = 'border-clay-line hover:bg-clay-sunken';
  const ELEGIDA = 'border-brand-500 bg-brand-50';

  const mostrada = () => document.documentElement.classList.contains(CLASE_PRIMER_PASO);

  /** Runs the line over the copy; says whether the copy showed before the list of databases came. */
  async function pagina(bases: IDBDatabaseInfo[], ruta = '/', servidoSinRed = false) {
    window.history.replaceState(null, '', ruta);
    document.body.innerHTML = `<div id="root"><div id="qelo-primer-paso"><main>
      <button type="button" data-vertical="restaurante" aria-pressed="false" class="p-4 ${LIBRE}"><span class="h-11 bg-clay-sunken text-clay-muted"><svg></svg></span><span>Restaurante</span></button>
      <button type="button" data-vertical="servicios" aria-pressed="false" class="p-4 ${LIBRE}"><span class="h-11 bg-clay-sunken text-clay-muted"><svg></svg></span><span>Servicios</span></button>
      <button type="button" id="siguiente" disabled="">Siguiente</button></main></div></div>`;
    const w = window as unknown as Record<string, unknown>;
    Object.defineProperty(navigator, 'serviceWorker', {
      configurable: true,
      value: servidoSinRed ? { controller: {} } : undefined,
    });
    let responder: (lista: IDBDatabaseInfo[]) => void = () => undefined;
    const lista = new Promise<IDBDatabaseInfo[]>((resolve) => {
      responder = resolve;
    });
    w.__qeloBasesIndexadas = lista;
    new Function(guionPrimerPaso(false))();
    const antes = mostrada();
    responder(bases);
    await lista;
    return antes;
  }
  const boton = (selector: string) => document.querySelector(selector) as HTMLButtonElement;
  const hecho = () => (window as unknown as Record<string, unknown>).__qeloEleccionPrevia;

  afterEach(() => {
    document.documentElement.className = '';
    localStorage.clear();
    delete (window as unknown as Record<string, unknown>).__qeloEleccionPrevia;
  });

  it('shows on a first start, at once, and keeps the business type chosen on it', async () => {
    expect(await pagina([{ name: 'qelo:diario', version: 1 }])).toBe(true);
    expect(mostrada()).toBe(true);
    expect(hecho()).toEqual({ vertical: null });

    boton('[data-vertical="restaurante"]').click();
    boton('[data-vertical="servicios"] span').click();
    const servicios = boton('[data-vertical="servicios"]');
    const restaurante = boton('[data-vertical="restaurante"]');
    expect(servicios.getAttribute('aria-pressed')).toBe('true');
    expect(restaurante.getAttribute('aria-pressed')).toBe('false');
    expect(servicios.className).toBe(`p-4 ${ELEGIDA}`);
    expect(restaurante.className).toBe(`p-4 ${LIBRE}`);
    expect(servicios.firstElementChild?.className).toBe('h-11 bg-brand-500 text-white');
    expect(restaurante.firstElementChild?.className).toBe('h-11 bg-clay-sunken text-clay-muted');
    expect(hecho()).toEqual({ vertical: 'servicios' });
    // The copy has no second step to go to.
    boton('#siguiente').click();
    expect(boton('#siguiente').disabled).toBe(true);
    expect(hecho()).toEqual({ vertical: 'servicios' });
  });

  it('takes the appearance this device will have, the browser bar included', async () => {
    const barra = () => document.head.querySelector('meta[name="theme-color"]')?.getAttribute('content');
    document.head.innerHTML = '<meta name="theme-color" content="#3a9942" />';
    localStorage.setItem('qelo:theme:v1', 'dark');
    await pagina([]);
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(barra()).toBe('#1a1816');
    document.documentElement.className = '';
    localStorage.setItem('qelo:theme:v1', 'light');
    await pagina([]);
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect(barra()).toBe('#efebe5');
  });

  it('where the app ran before, waits for the list of databases: shown only when none is stored', async () => {
    expect(await pagina([], '/', true)).toBe(false);
    expect(mostrada()).toBe(true);
    document.documentElement.className = '';
    expect(await pagina([{ name: 'qelo', version: 1 }], '/', true)).toBe(false);
    expect(mostrada()).toBe(false);
    expect(hecho()).toBeUndefined();
  });

  it('goes away when the list finds a database stored before any mark of one', async () => {
    await pagina([{ name: 'qelo', version: 1 }]);
    expect(mostrada()).toBe(false);
    expect(hecho()).toBeUndefined();
  });

  it.each([
    ['the public menu', {}, '/carta/3'],
    ['a database opened here before', { 'qelo:db:abierta': '1' }, '/'],
    ['a user remembered signed in', { qelo_sesion_usuario: 'token' }, '/'],
  ])('never shows with %s', async (_nombre, guardado: Record<string, string>, ruta) => {
    for (const [clave, valor] of Object.entries(guardado)) localStorage.setItem(clave, valor);
    expect(await pagina([], ruta)).toBe(false);
    expect(mostrada()).toBe(false);
    expect(hecho()).toBeUndefined();
  });
});
