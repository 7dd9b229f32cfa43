import { describe, expect, it } from 'vitest';
import { PERMISOS_DEFAULT, type Permiso, type Rol } from '../../state/permisos';
import { modulosActivos, type Subtipo } from '../../components/verticales';
import { NAV_ALL, filtrarNavItems } from './nav';
import { PALETTE_KEYWORDS, buildPaletteItems, matchPaletteItems } from './palette';

function itemsDe(rol: Rol, subtipo: Subtipo = 'general') {
  const visibles = filtrarNavItems(NAV_ALL, {
    modulos: modulosActivos(subtipo, null),
    subtipo,
    empresas: 2,
    esSuperadmin: false,
    can: (p: Permiso) => PERMISOS_DEFAULT[rol].includes(p),
  });
  return buildPaletteItems(visibles);
}

const ids = (items: { id: string }[]) => items.map((i) => i.id);

describe('buildPaletteItems', () => {
  it('lists the visible pages, then the create actions whose page is visible, then the help centre', () => {
    const items = itemsDe('admin');
    const sections = items.map((i) => i.section);
    expect(sections.indexOf('crear')).toBeGreaterThan(sections.lastIndexOf('ir'));
    expect(items.at(-1)).toMatchObject({ id: 'ayuda', label: 'Centro de ayuda', to: '/ayuda', section: 'ayuda' });
    expect(ids(items.filter((i) => i.section === 'crear'))).toEqual([
      'nueva-venta',
      'nuevo-gasto',
      'nuevo-producto',
      'nuevo-cliente',
      'nuevo-empleado',
      'nueva-cotizacion',
    ]);
    expect(items.find((i) => i.id === 'ir:/pos')).toMatchObject({ hint: 'F1 F9', keywords: PALETTE_KEYWORDS['/pos'] });
    expect(items.find((i) => i.id === 'ir:/facturas')?.hint).toBe('');
  });

  it('drops what the user may not open and keeps the help centre always', () => {
    const lectura = itemsDe('solo_lectura');
    expect(ids(lectura)).not.toContain('ir:/pos');
    expect(ids(lectura)).not.toContain('nueva-venta');
    expect(ids(lectura.filter((i) => i.section === 'crear'))).toEqual([]);
    expect(ids(lectura)).toContain('ayuda');

    const restaurante = itemsDe('admin', 'restaurante');
    expect(ids(restaurante)).not.toContain('ir:/productos');
    expect(ids(restaurante)).not.toContain('nuevo-producto');
    expect(restaurante.find((i) => i.to === '/pos')?.label).toBe('Vender / Domicilios');
  });

  it('searches a page missing from the keyword table by its own label', () => {
    const [item] = buildPaletteItems([{ ...NAV_ALL[0], to: '/otra', label: 'Otra Cosa' }]);
    expect(item.keywords).toEqual(['otra cosa']);
  });
});

describe('matchPaletteItems', () => {
  const items = itemsDe('admin');
  const labels = (query: string, section?: string) =>
    matchPaletteItems(items, query)
      .filter((i) => section === undefined || i.section === section)
      .map((i) => i.label);

  it.each([
    ['iva', ['Reportes']],
    ['nómina', ['Nómina']],
    ['nomina', ['Nómina']],
    ['IVA', ['Reportes']],
    ['caja ', []],
    ['xyz', []],
  ])('%j finds the pages %j', (query, pages) => {
    expect(labels(query, 'ir')).toEqual(pages);
  });

  it('matches everything on an empty or blank query, in list order', () => {
    expect(matchPaletteItems(items, '')).toEqual(items);
    expect(matchPaletteItems(items, '   ')).toEqual(items);
  });

  it('finds by keyword across sections, keeping the list order', () => {
    expect(labels('caja')).toEqual(['Vender', 'Caja']);
    expect(labels('cotiz')).toEqual(['Cotizaciones', 'Nueva cotización']);
    expect(labels('duda')).toEqual(['Ayuda', 'Centro de ayuda']);
  });
});
