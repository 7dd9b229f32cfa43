import { describe, expect, it } from 'vitest';
import { bajadaDeFactura, fusionarFila, rangoDian, subidaDeFactura, type ColumnaFusion, type VersionDian } from './fusion';

const pendiente: VersionDian = { estado_dian: 'pendiente', cufe: null };
const rechazada: VersionDian = { estado_dian: 'rechazada', cufe: null };
const registroLocal: VersionDian = { estado_dian: 'aceptada', cufe: 'LOCAL-AB12CD34' };
const anuladaSinDian: VersionDian = { estado_dian: 'anulada', cufe: null };
const aceptada: VersionDian = { estado_dian: 'aceptada', cufe: 'cufe-real-1', qr_url: 'https://dian/qr/1' };
const otraAceptacion: VersionDian = { estado_dian: 'aceptada', cufe: 'cufe-real-2', qr_url: 'https://dian/qr/2' };
const anuladaConNota: VersionDian = { estado_dian: 'anulada', cufe: 'cufe-real-1', qr_url: 'https://dian/qr/1', nota_credito: { numero: 'NC1', cufe: 'cufe-nota' } };
const anuladaConCufe: VersionDian = { estado_dian: 'anulada', cufe: 'cufe-real-1', qr_url: 'https://dian/qr/1' };
const anuladaConNotaSimulada: VersionDian = { estado_dian: 'anulada', cufe: null, nota_credito: { numero: 'NC1', cufe: 'MOCK-1' } };

describe("an invoice's DIAN result, this device's copy against the cloud's", () => {
  it.each([
    // [case, local, cloud, push, pull writes the cloud's]
    ['the same result', aceptada, { ...aceptada }, 'igual', false],
    ['a DIAN acceptance over a pending copy', pendiente, aceptada, 'nube', true],
    ['a pending copy under a rejected one', pendiente, rechazada, 'enviar', false],
    ['an annulment without the DIAN over a pending copy', anuladaSinDian, pendiente, 'enviar', false],
    ['a pending copy under an annulment without the DIAN', pendiente, anuladaSinDian, 'nube', false],
    ['an annulment without the DIAN over a local record', anuladaSinDian, registroLocal, 'enviar', false],
    ['an annulment without a note against a DIAN acceptance', anuladaSinDian, aceptada, 'apartar', true],
    ['a DIAN acceptance against an annulment without a note', aceptada, anuladaSinDian, 'enviar', false],
    ['an annulment by its accepted note over the acceptance', anuladaConNota, aceptada, 'enviar', false],
    ['an acceptance under the annulment by its note', aceptada, anuladaConNota, 'nube', true],
    ['an annulment that carries the CUFE it annulled', anuladaConCufe, aceptada, 'enviar', false],
    ['a note the DIAN never gave against an acceptance', anuladaConNotaSimulada, aceptada, 'apartar', true],
    ['an annulment without a note under the annulment by a note', anuladaSinDian, anuladaConNota, 'nube', true],
    ['two DIAN acceptances', otraAceptacion, aceptada, 'nube', false],
  ] as const)('%s: the push does "%s"', (_caso, local, nube, subida, bajada) => {
    expect(subidaDeFactura(local, nube)).toBe(subida);
    expect(bajadaDeFactura(local, nube)).toBe(bajada);
  });

  it('orders the results by what the DIAN made of them', () => {
    const orden = [{ estado_dian: 'borrador', cufe: null }, pendiente, registroLocal, anuladaSinDian, aceptada, anuladaConNota].map(rangoDian);
    expect(orden).toEqual([...orden].sort((a, b) => a - b));
    expect(new Set(orden).size).toBe(orden.length);
    expect(rangoDian(rechazada)).toBe(rangoDian(pendiente));
  });
});

describe('a row changed on two devices', () => {
  const columnas: ColumnaFusion[] = [
    { nombre: 'nombre', tipo: 'texto' },
    { nombre: 'precio_venta', tipo: 'numero' },
    { nombre: 'activo', tipo: 'si_no' },
  ];
  const base = { nombre: 'Café', precio_venta: 1000, activo: 1 };

  it.each([
    ['nothing changed', base, { nombre: 'Café', precio_venta: 1000.0, activo: true }, [], [], []],
    ['a column changed here only', { ...base, precio_venta: 3000 }, { ...base, activo: true }, ['precio_venta'], [], []],
    ['a column changed there only', base, { ...base, nombre: 'Café B', activo: true }, [], ['nombre'], []],
    ['one column each side', { ...base, precio_venta: 3000 }, { ...base, nombre: 'Café B', activo: true }, ['precio_venta'], ['nombre'], []],
    ['both to the same value', { ...base, precio_venta: 3000 }, { ...base, precio_venta: 3000, activo: true }, [], [], []],
    ['both to different values, this side later', { ...base, precio_venta: 3000 }, { ...base, precio_venta: 2000, activo: true }, ['precio_venta'], [], ['precio_venta']],
  ])('%s', (_caso, local, nube, paraNube, paraLocal, choques) => {
    const r = fusionarFila(columnas, base, local, nube, '2026-12-31T15:00:00.000Z', '2026-12-31T14:00:00.000Z');
    expect(r.paraNube).toEqual(paraNube);
    expect(r.paraLocal).toEqual(paraLocal);
    expect(r.choques.map((c) => c.columna)).toEqual(choques);
  });

  it('keeps the later change of a column changed on both sides, and names the value it replaced', () => {
    const local = { ...base, precio_venta: 3000 };
    const nube = { ...base, precio_venta: 2000, activo: true };
    const antes = fusionarFila(columnas, base, local, nube, '2026-12-31 14:00:00', '2026-12-31T15:00:00.000Z');
    expect(antes.fila.precio_venta).toBe(2000);
    expect(antes.choques).toEqual([{ columna: 'precio_venta', gana: 'nube', local: 3000, nube: 2000 }]);
    const despues = fusionarFila(columnas, base, local, nube, '2026-12-31 16:00:00', '2026-12-31T15:00:00.000Z');
    expect(despues.fila.precio_venta).toBe(3000);
    expect(despues.choques).toEqual([{ columna: 'precio_venta', gana: 'local', local: 3000, nube: 2000 }]);
    // A cloud row whose change time nobody recorded counts as the earlier one; on equal times the cloud's stays.
    expect(fusionarFila(columnas, base, local, nube, '2026-12-31 16:00:00', null).fila.precio_venta).toBe(3000);
    expect(fusionarFila(columnas, base, local, nube, '2026-12-31T15:00:00.000Z', '2026-12-31T15:00:00.000Z').fila.precio_venta).toBe(2000);
  });

  it('without a shared copy takes every difference as a change on both sides', () => {
    const r = fusionarFila(columnas, null, { nombre: 'Uno', precio_venta: 1, activo: 1 }, { nombre: 'Dos', precio_venta: 1, activo: false }, null, '2026-01-01T00:00:00Z');
    expect(r.choques.map((c) => [c.columna, c.gana])).toEqual([
      ['nombre', 'nube'],
      ['activo', 'nube'],
    ]);
  });
});
