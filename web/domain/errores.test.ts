import { describe, expect, it } from 'vitest';
import { esDuplicado, mensajeDeError, mensajeDuplicado } from './errores';

describe('mensajeDeError', () => {
  it.each([
    [new Error('UNIQUE constraint failed: usuario.email'), 'Ya existe un usuario con ese correo'],
    [new Error('UNIQUE constraint failed: empresa.nit'), 'Ya existe una empresa con ese NIT'],
    // The desktop bridge rejects with the engine's text itself, not an Error.
    ['UNIQUE constraint failed: empresa.nit', 'Ya existe una empresa con ese NIT'],
    [{ message: 'SQLITE_CONSTRAINT: UNIQUE constraint failed: usuario.email (19)' }, 'Ya existe un usuario con ese correo'],
    [new Error('UNIQUE constraint failed: cliente.empresa_id, cliente.numero_documento'), 'Ya existe un registro con esos datos'],
    [new Error('NOT NULL constraint failed: empresa.razon_social'), 'NOT NULL constraint failed: empresa.razon_social'],
    [new Error('Falta el nombre'), 'Falta el nombre'],
  ])('shows %j as %j', (error, esperado) => {
    expect(mensajeDeError(error)).toBe(esperado);
  });

  it('tells a unique clash from any other failure', () => {
    expect(esDuplicado(new Error('UNIQUE constraint failed: empresa.nit'))).toBe(true);
    expect(esDuplicado(new Error('CHECK constraint failed: rol'))).toBe(false);
    expect(mensajeDuplicado(new Error('disco lleno'))).toBeNull();
  });
});
