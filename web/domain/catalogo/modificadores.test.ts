import { beforeEach, describe, expect, it } from 'vitest';
import { SIN_PERMISO } from '../contexto';
import { escenario, type Escenario } from '../testing';
import {
  agregarOpcionModificador,
  alternarOpcion,
  asignarGrupoAProducto,
  crearGrupoModificador,
  eliminarGrupoModificador,
  eliminarOpcionModificador,
  gruposAsignados,
  gruposDeProducto,
  leerModificadores,
  listarGruposModificadores,
  modificadoresElegidos,
  precioConModificadores,
  seleccionCompleta,
  type GrupoConOpciones,
  type SeleccionModificadores,
} from './modificadores';

const termino: GrupoConOpciones = {
  id: 1,
  nombre: 'Término',
  min_seleccion: 1,
  max_seleccion: 1,
  opciones: [
    { id: 10, nombre: 'Medio', precio_extra: 0 },
    { id: 11, nombre: 'Bien asado', precio_extra: 0 },
  ],
};
const extras: GrupoConOpciones = {
  id: 2,
  nombre: 'Extras',
  min_seleccion: 0,
  max_seleccion: 2,
  opciones: [
    { id: 20, nombre: 'Queso', precio_extra: 2000 },
    { id: 21, nombre: 'Tocineta', precio_extra: 1500 },
    { id: 22, nombre: 'Huevo', precio_extra: 1000 },
  ],
};

const tocar = (sel: SeleccionModificadores, grupo: GrupoConOpciones, ...ids: number[]) =>
  ids.reduce((s, id) => alternarOpcion(s, grupo, id), sel);

describe('choosing options', () => {
  it('a single-choice group keeps the last tap; a second tap unchooses', () => {
    expect(tocar({}, termino, 10, 11)).toEqual({ 1: [11] });
    expect(tocar({}, termino, 10, 10)).toEqual({ 1: [] });
  });

  it('a group of maximum 2 ignores the third tap until one is unchosen; maximum 0 takes nothing', () => {
    expect(tocar({}, extras, 21, 20, 22)).toEqual({ 2: [21, 20] });
    expect(tocar({}, extras, 21, 20, 22, 21, 22)).toEqual({ 2: [20, 22] });
    expect(tocar({}, { ...extras, max_seleccion: 0 }, 20)).toEqual({});
  });

  it('is complete once every minimum is met, and lists the choice group by group in tap order', () => {
    const grupos = [termino, extras];
    const sel = tocar(tocar({}, extras, 21, 20), termino, 10);
    expect(seleccionCompleta(grupos, tocar({}, extras, 20))).toBe(false);
    expect(seleccionCompleta(grupos, sel)).toBe(true);
    const elegidos = modificadoresElegidos(grupos, sel);
    expect(elegidos).toEqual([
      { grupo: 'Término', nombre: 'Medio', precio: 0 },
      { grupo: 'Extras', nombre: 'Tocineta', precio: 1500 },
      { grupo: 'Extras', nombre: 'Queso', precio: 2000 },
    ]);
    expect(precioConModificadores(18000, elegidos)).toBe(21500);
    expect(precioConModificadores(18000)).toBe(18000);
    expect(precioConModificadores(10.005, [{ grupo: 'x', nombre: 'y' }])).toBe(10.01);
  });

  it.each([
    [null, []],
    ['no es json', []],
    ['{"grupo":"x"}', []],
    ['[{"grupo":"Término","nombre":"Medio","precio":0}]', [{ grupo: 'Término', nombre: 'Medio', precio: 0 }]],
  ])('reads stored options %j', (texto, esperado) => {
    expect(leerModificadores(texto)).toEqual(esperado);
  });
});

describe('modifier operations', () => {
  let e: Escenario;
  let producto: number;
  beforeEach(async () => {
    e = await escenario();
    const { lastInsertId } = await e.h.execute(
      "INSERT INTO producto (nombre, tipo, empresa_id) VALUES ('Hamburguesa', 'producto', $1)",
      [e.empresaId],
    );
    producto = Number(lastInsertId);
  });

  it('creates, links, lists and switches off groups and options', async () => {
    const t = await crearGrupoModificador(e.ctx(), { nombre: 'Término', min_seleccion: 1 });
    const x = await crearGrupoModificador(e.ctx(), { nombre: 'Extras', max_seleccion: 3 });
    const medio = await agregarOpcionModificador(e.ctx(), t, 'Medio', 0);
    await agregarOpcionModificador(e.ctx(), t, 'Bien asado', 0);
    const queso = await agregarOpcionModificador(e.ctx(), x, 'Queso', 2000);
    await asignarGrupoAProducto(e.ctx(), producto, x, true);
    await asignarGrupoAProducto(e.ctx(), producto, t, true);
    await asignarGrupoAProducto(e.ctx(), producto, t, true);

    expect((await listarGruposModificadores(e.h, e.empresaId)).map((g) => g.nombre)).toEqual(['Extras', 'Término']);
    const grupos = await gruposDeProducto(e.h, producto);
    expect(grupos).toEqual([
      {
        id: t,
        nombre: 'Término',
        min_seleccion: 1,
        max_seleccion: 1,
        opciones: [{ id: medio, nombre: 'Medio', precio_extra: 0 }, expect.objectContaining({ nombre: 'Bien asado' })],
      },
      {
        id: x,
        nombre: 'Extras',
        min_seleccion: 0,
        max_seleccion: 3,
        opciones: [{ id: queso, nombre: 'Queso', precio_extra: 2000 }],
      },
    ]);

    await eliminarOpcionModificador(e.ctx(), medio);
    await eliminarGrupoModificador(e.ctx(), x);
    expect((await gruposDeProducto(e.h, producto)).map((g) => [g.nombre, g.opciones.length])).toEqual([['Término', 1]]);
    expect(await gruposAsignados(e.h, producto)).toEqual([t, x]);
    await asignarGrupoAProducto(e.ctx(), producto, t, false);
    expect(await gruposAsignados(e.h, producto)).toEqual([x]);
    expect(await gruposDeProducto(e.h, 9999)).toEqual([]);
    await expect(crearGrupoModificador(e.ctx('solo_lectura'), { nombre: 'No' })).rejects.toThrow(SIN_PERMISO);
  });
});
