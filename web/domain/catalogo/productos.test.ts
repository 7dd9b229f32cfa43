import { describe, expect, it } from 'vitest';
import type { ProductoMenu } from './menu-admin';
import {
  FILTRO_PRODUCTOS_INICIAL,
  categoriasProductos,
  contadoresProductos,
  costoEfectivo,
  estadoProducto,
  filtrarProductos,
  margenPct,
  tipoProducto,
  type FiltroProductos,
} from './productos';

const base: ProductoMenu = {
  id: 0,
  codigo: null,
  nombre: '',
  descripcion: null,
  precio_venta: 0,
  costo: 0,
  categoria_menu: null,
  iva_id: null,
  iva_tarifa: 0,
  iva_nombre: null,
  inventariable: 1,
  stock: 0,
  stock_minimo: 0,
  activo: 1,
  tipo: 'producto',
  es_insumo: 0,
  unidad_medida: 'UND',
  vendidos30: 0,
  ingresos30: 0,
};

describe('estadoProducto', () => {
  it.each([
    [{ inventariable: 1, stock_minimo: 0, stock: 3 }, 'en_venta'],
    [{ inventariable: 1, stock_minimo: 5, stock: 5 }, 'stock_bajo'],
    [{ inventariable: 1, stock_minimo: 5, stock: -2 }, 'sin_stock'],
    [{ inventariable: 1, stock_minimo: 0, stock: 0 }, 'sin_stock'],
    [{ inventariable: 0, stock_minimo: 5, stock: -2 }, 'en_venta'],
    [{ inventariable: 1, stock_minimo: 5, stock: -2, activo: 0 }, 'inactivo'],
  ] as const)('%j is %s', (valores, estado) => {
    expect(estadoProducto({ ...base, ...valores })).toBe(estado);
  });
});

describe('the products list', () => {
  const filas: ProductoMenu[] = [
    { ...base, id: 1, nombre: 'Café', codigo: 'CAF-1', categoria_menu: 'Bebidas', stock: 10 },
    { ...base, id: 2, nombre: 'Harina', es_insumo: 1, stock: 2, stock_minimo: 5 },
    { ...base, id: 3, nombre: 'Domicilio', tipo: 'servicio', inventariable: 0, categoria_menu: 'Bebidas' },
    { ...base, id: 4, nombre: 'Viejo', activo: 0 },
    { ...base, id: 5, nombre: 'Agotado', stock: 0 },
  ];
  const ids = (f: Partial<FiltroProductos>) => filtrarProductos(filas, { ...FILTRO_PRODUCTOS_INICIAL, ...f }).map((p) => p.id);

  it('labels kinds, lists categories and counts', () => {
    expect(filas.map(tipoProducto)).toEqual(['Producto', 'Insumo', 'Servicio', 'Producto', 'Producto']);
    expect(categoriasProductos(filas)).toEqual(['Bebidas', 'Sin categoría']);
    expect(contadoresProductos(filas)).toEqual({ total: 5, enVenta: 4, stockBajo: 1, sinStock: 1 });
  });

  it.each<[Partial<FiltroProductos>, number[]]>([
    [{}, [1, 2, 3, 4, 5]],
    [{ pestana: 'en_venta' }, [1, 2, 3, 5]],
    [{ pestana: 'insumos' }, [2]],
    [{ pestana: 'no_venta' }, [4]],
    [{ pestana: 'servicios' }, [3]],
    [{ categoria: 'Sin categoría' }, [2, 4, 5]],
    [{ tipo: 'producto' }, [1, 2, 4, 5]],
    [{ tipo: 'insumo' }, [2]],
    [{ estado: 'sin_stock' }, [5]],
    [{ estado: 'inactivo' }, [4]],
    [{ busqueda: '  caf-' }, [1]],
    [{ busqueda: 'HAR', pestana: 'servicios' }, []],
  ])('%j keeps %j', (f, esperados) => {
    expect(ids(f)).toEqual(esperados);
  });

  it('takes the recipe cost when above 0 and rounds the margin', () => {
    expect(costoEfectivo(3000, 0)).toBe(3000);
    expect(costoEfectivo(3000, 2500)).toBe(2500);
    expect(margenPct(0, 100)).toBe(0);
    expect(margenPct(10000, 8050)).toBe(20);
    expect(margenPct(10000, 12000)).toBe(-20);
  });
});
