import { expect, it } from 'vitest';
import { escenario } from './testing';

it('gives each scenario its own database with one company', async () => {
  const a = await escenario();
  const b = await escenario({ rol: 'cajero' });
  await a.h.execute("INSERT INTO configuracion (clave, valor) VALUES ('solo_a', '1')");
  expect(await b.h.select("SELECT * FROM configuracion WHERE clave = 'solo_a'")).toEqual([]);
  expect(b.ctx().actor?.rol).toBe('cajero');
  expect(a.ctx('contador').empresaId).toBe(a.empresaId);
});
