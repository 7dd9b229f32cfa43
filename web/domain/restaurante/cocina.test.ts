import { beforeEach, describe, expect, it } from 'vitest';
import { escenario, type Escenario } from '../testing';
import {
  agruparComandas,
  alternarItemListo,
  entregarComanda,
  figurasCocina,
  marcarComandaLista,
  mmss,
  nombresModificadores,
  stockBajoCocina,
  ticketsCocina,
  type FilaCocina,
} from './cocina';
import { abrirOrden, agregarItem, crearMesa, enviarACocina, itemsDeOrden } from './restaurante';
import { sembrarPlato } from './testing/semillas';

const ENVIO = Date.UTC(2024, 4, 1, 18, 0, 0);
const ENVIADO = '2024-05-01 18:00:00';

function fila(cambios: Partial<FilaCocina> = {}): FilaCocina {
  return {
    id: 1,
    orden_id: 1,
    producto_id: null,
    descripcion: 'Sopa',
    cantidad: 1,
    precio_unitario: 1000,
    iva_tarifa: 0,
    modificadores: null,
    nota_cocina: null,
    estado_cocina: 'preparando',
    curso: 1,
    estacion: null,
    split_grupo: null,
    enviado_at: ENVIADO,
    listo_at: null,
    created_at: ENVIADO,
    mesa_nombre: null,
    orden_tipo: 'llevar',
    orden_canal: 'local',
    mesero: null,
    cliente_nombre: null,
    orden_nota: null,
    ...cambios,
  };
}

describe('kitchen classification on an injected clock', () => {
  it.each([
    ['3:59', 3 * 60 + 59, 'nuevo', 27],
    ['4:00', 4 * 60, 'preparando', 27],
    ['13:30', 13 * 60 + 30, 'preparando', 90],
    ['19:59', 19 * 60 + 59, 'preparando', 90],
    ['20:00', 20 * 60, 'retrasado', 100],
    ['30:00', 30 * 60, 'retrasado', 150],
  ])('sent %s ago', (_t, segundos, bucket, progreso) => {
    const [c] = agruparComandas([fila()], ENVIO + segundos * 1000);
    expect([c.bucket, c.progreso]).toEqual([bucket, progreso]);
  });

  it('one of four lines ready gives 25 whatever the age, unless late; all ready is never late', () => {
    const filas = [1, 2, 3, 4].map((id) => fila({ id, estado_cocina: id === 1 ? 'listo' : 'preparando' }));
    expect(agruparComandas(filas, ENVIO + 10 * 60_000)[0]).toMatchObject({ bucket: 'preparando', progreso: 25, listos: 1, total: 4 });
    expect(agruparComandas(filas, ENVIO + 60_000)[0]).toMatchObject({ bucket: 'nuevo', progreso: 25 });
    expect(agruparComandas(filas, ENVIO + 25 * 60_000)[0].bucket).toBe('retrasado');
    const listas = filas.map((f) => ({ ...f, estado_cocina: 'listo' as const }));
    expect(agruparComandas(listas, ENVIO + 3600_000)[0].bucket).toBe('listo');
  });

  it('groups by account in arrival order, with names, people, oldest send and value', () => {
    const comandas = agruparComandas(
      [
        fila({ id: 1, orden_id: 7, mesa_nombre: 'Mesa 5', mesero: 'Ana', enviado_at: '2024-05-01 18:05:00', cantidad: 2, precio_unitario: 5000 }),
        fila({ id: 2, orden_id: 9, orden_tipo: 'domicilio', orden_canal: 'web', cliente_nombre: 'Luis' }),
        fila({ id: 3, orden_id: 7, mesa_nombre: 'Mesa 5', mesero: 'Ana', enviado_at: ENVIADO }),
        fila({ id: 4, orden_id: 11, enviado_at: 'roto' }),
      ],
      ENVIO + 90_000,
    );
    expect(comandas.map((c) => [c.ordenId, c.nombre, c.persona, c.canal, c.esDomicilio, c.enviadoAt, c.valor])).toEqual([
      [7, 'Mesa 5', 'Ana', 'local', false, ENVIADO, 11000],
      [9, 'Domicilio', 'Luis', 'web', true, ENVIADO, 1000],
      [11, 'Para llevar', 'Sin asignar', 'local', false, 'roto', 1000],
    ]);
    expect(comandas[2]).toMatchObject({ edadSeg: 0, bucket: 'nuevo' });
  });

  it('figures of the display', () => {
    const comandas = agruparComandas(
      [
        fila({ id: 1, orden_id: 1 }),
        fila({ id: 2, orden_id: 2, estado_cocina: 'listo', enviado_at: '2024-05-01 17:50:00' }),
      ],
      ENVIO + 10 * 60_000,
    );
    expect(figurasCocina(comandas)).toEqual({
      conteos: { nuevo: 0, preparando: 1, listo: 1, retrasado: 0 },
      total: 2,
      tiempoPreparacion: 15,
      tiempoEspera: 20,
      tiempoTotal: 35,
      valor: 2000,
    });
    expect(figurasCocina([])).toMatchObject({ total: 0, tiempoPreparacion: 0, tiempoEspera: 0, valor: 0 });
  });

  it('elapsed time and option names', () => {
    expect([mmss(75 * 60 + 3), mmss(5), mmss(-3)]).toEqual(['75:03', '00:05', '00:00']);
    expect(nombresModificadores('[{"grupo":"T","nombre":"Medio","precio":0},{"nombre":"Sin sal"}]')).toEqual(['Medio', 'Sin sal']);
    expect(nombresModificadores('{roto')).toEqual([]);
  });
});

describe('kitchen operations', () => {
  let e: Escenario;
  beforeEach(async () => {
    e = await escenario({ tipoNegocio: 'restaurante' });
  });

  it('shows sent lines of open accounts, ticks them, marks the account ready and hands it over', async () => {
    const mesa = await crearMesa(e.ctx(), { nombre: 'Mesa 5' });
    const cuenta = await abrirOrden(e.ctx(), { mesa_id: mesa });
    const linea = { producto_id: null, cantidad: 1, precio_unitario: 1000, iva_tarifa: 0 };
    await agregarItem(e.ctx(), cuenta, { ...linea, descripcion: 'Sopa' });
    await agregarItem(e.ctx(), cuenta, { ...linea, descripcion: 'Arroz' });
    expect(await ticketsCocina(e.h, e.empresaId)).toEqual([]);
    await enviarACocina(e.ctx(), cuenta);
    await agregarItem(e.ctx(), cuenta, { ...linea, descripcion: 'Sin enviar' });
    const filas = await ticketsCocina(e.h, e.empresaId);
    expect(filas.map((f) => [f.descripcion, f.mesa_nombre, f.orden_tipo, f.orden_canal])).toEqual([
      ['Sopa', 'Mesa 5', 'mesa', 'local'],
      ['Arroz', 'Mesa 5', 'mesa', 'local'],
    ]);

    // A line ticked and unticked keeps the time it was ready.
    await alternarItemListo(e.ctx(), filas[0]);
    const [lista] = await itemsDeOrden(e.h, cuenta);
    expect(lista.estado_cocina).toBe('listo');
    await e.h.execute("UPDATE orden_item SET listo_at = '2024-01-01 00:00:00' WHERE id = $1", [lista.id]);
    await alternarItemListo(e.ctx(), lista);
    expect((await itemsDeOrden(e.h, cuenta))[0]).toMatchObject({ estado_cocina: 'preparando', listo_at: '2024-01-01 00:00:00' });

    await marcarComandaLista(e.ctx(), cuenta);
    expect((await itemsDeOrden(e.h, cuenta)).map((i) => i.estado_cocina)).toEqual(['listo', 'listo', 'pendiente']);
    await entregarComanda(e.ctx(), cuenta);
    expect(await ticketsCocina(e.h, e.empresaId)).toEqual([]);
    expect((await itemsDeOrden(e.h, cuenta)).map((i) => i.estado_cocina)).toEqual(['entregado', 'entregado', 'pendiente']);

    // Closed accounts leave the display too.
    await enviarACocina(e.ctx(), cuenta);
    await e.h.execute("UPDATE orden SET estado = 'cerrada' WHERE id = $1", [cuenta]);
    expect(await ticketsCocina(e.h, e.empresaId)).toEqual([]);
  });

  it('lists at most the asked number of low-stock inventoried products, lowest first', async () => {
    await sembrarPlato(e.h, e.empresaId, 'Queso', 0, { inventariable: 1, stock: 3 });
    await sembrarPlato(e.h, e.empresaId, 'Pan', 0, { inventariable: 1, stock: 0 });
    await sembrarPlato(e.h, e.empresaId, 'Tomate', 0, { inventariable: 1, stock: 5 });
    await sembrarPlato(e.h, e.empresaId, 'Carne', 0, { inventariable: 1, stock: 6 });
    await sembrarPlato(e.h, e.empresaId, 'Servicio', 0, { inventariable: 0, stock: -1 });
    await sembrarPlato(e.h, e.empresaId, 'Lechuga', 0, { inventariable: 1, stock: 1 });
    expect(await stockBajoCocina(e.h, e.empresaId, 5, 3)).toEqual([
      { nombre: 'Pan', stock: 0 },
      { nombre: 'Lechuga', stock: 1 },
      { nombre: 'Queso', stock: 3 },
    ]);
  });
});
