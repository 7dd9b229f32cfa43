import { describe, expect, it } from 'vitest';
import { escenario } from '../testing';
import {
  EXTRACTO_BINARIO,
  EXTRACTO_EXCEL,
  EXTRACTO_PDF,
  EXTRACTO_SOLO_TITULOS,
  EXTRACTO_VACIO,
  FILAS_POR_PAUSA,
  MOTIVO_SIN_CERRAR,
  conciliarMovimientos,
  decodificarExtracto,
  csvLineasOmitidas,
  fechaEstricta,
  importarExtracto,
  leerFilasExtracto,
  montoEstricto,
  detectarColumnas,
  fechaExtracto,
  montoExtracto,
  motivoSinMovimientos,
  movimientosDesdeCsv,
  parsearCsvExtracto,
  type MovimientoBanco,
} from './extracto';

describe('parsearCsvExtracto', () => {
  it.each([
    ['Fecha;Descripción;Valor\n01/02/2024;Pago, cliente;100', [['Fecha', 'Descripción', 'Valor'], ['01/02/2024', 'Pago, cliente', '100']]],
    ['a,b;c,d;e\n1,2;3', [['a', 'b;c', 'd;e'], ['1', '2;3']]],
    ['a\tb\tc\r\n1\t2\t3\r\n\r\n   \n', [['a', 'b', 'c'], ['1', '2', '3']]],
    ['solo', [['solo']]],
    ['x,"dijo ""hola"", y",z', [['x', 'dijo "hola", y', 'z']]],
    // A quoted field ends with its line: the next line is a record of its own.
    ['a,"dos\r\nlíneas",c\n1,2,3', [['a', 'dos'], ['líneas"', 'c'], ['1', '2', '3']]],
    // Lines ended by a carriage return alone, as older spreadsheet programs write them; the
    // separator is told from the first line, not from the whole file.
    [
      'Fecha;Descripción;Valor\r01/02/2024;Pago, a, b, c, d;1,5\r02/02/2024;"dos\rlíneas";2\r\r',
      [['Fecha', 'Descripción', 'Valor'], ['01/02/2024', 'Pago, a, b, c, d', '1,5'], ['02/02/2024', 'dos'], ['líneas"', '2']],
    ],
    ['a,b\r\n1,2\r3,4\n5,6', [['a', 'b'], ['1', '2'], ['3', '4'], ['5', '6']]],
    // A quote inside a field that did not begin with one is a character of it, as standard CSV
    // readers take it: it neither opens a field that swallows the lines after it nor is dropped.
    [
      'Fecha,Descripcion,Monto\n2026-01-02,TV 5" pulgadas,1000\n2026-01-03,Pago "uno",2500\n2026-01-04,Otro,3000',
      [['Fecha', 'Descripcion', 'Monto'], ['2026-01-02', 'TV 5" pulgadas', '1000'], ['2026-01-03', 'Pago "uno"', '2500'], ['2026-01-04', 'Otro', '3000']],
    ],
    // Blanks before the opening quote still open a quoted field; after its closing quote the rest of
    // the field is plain text, quotes included.
    ['a, "b,c" ,"x"y"z",w""', [['a', 'b,c', 'xy"z"', 'w""']]],
    ['a;5";"6"""\n1;2;3', [['a', '5"', '6"'], ['1', '2', '3']]],
    ['', []],
  ])('%j', (texto, filas) => expect(parsearCsvExtracto(texto)).toEqual(filas));
});

describe('motivoSinMovimientos', () => {
  const leer = (texto: string) => leerFilasExtracto(texto, { pausa: async () => undefined });
  it.each([
    ['Fecha;Descripción;Valor\r15/03/2024;Consignación;120.000\r', null],
    ['Fecha;Descripción;Valor\r\n', EXTRACTO_SOLO_TITULOS],
    ['   \r\r', EXTRACTO_VACIO],
    [
      'Fecha;"Descripción;Valor\r15/03/2024;Consignación;120.000\r16/03/2024;Otra;1.000',
      'El archivo tiene comillas sin cerrar en la fila de títulos (línea 1): no se pueden separar sus columnas. Revisá esa línea en el archivo (o exportalo de nuevo) y subilo otra vez.',
    ],
  ])('%j → %s', async (texto, motivo) => expect(motivoSinMovimientos(await leer(texto))).toBe(motivo));
});

describe('fechaExtracto', () => {
  it.each([
    ['15/03/2024', '2024-03-15'],
    ['2024-3-15 10:22', '2024-03-15'],
    ['2024/03-5', '2024-03-05'],
    ['  5-3-2024 cargo', '2024-03-05'],
    ['15 de marzo de 2024', null],
    ['', null],
  ])('%j → %s', (texto, fecha) => expect(fechaExtracto(texto)).toBe(fecha));
});

describe('montoExtracto', () => {
  it.each([
    ['1.234.567,89', 1234567.89],
    ['1,234,567.89', 1234567.89],
    ['1.500', 1500],
    ['1.50', 1.5],
    ['(20.000)', -20000],
    ['-1.200,50', -1200.5],
    ['$ 45 000', 45000],
    ['1.234.56', 0],
    ['abc', 0],
    ['', 0],
  ])('%j → %d', (texto, monto) => expect(montoExtracto(texto)).toBe(monto));
});

describe('movimientos', () => {
  it('detects the columns by keyword and keeps defaults', () => {
    expect(detectarColumnas(['FECHA', 'Concepto', 'Valor', 'Débito', 'Abono'])).toEqual({
      fecha: 0,
      descripcion: 1,
      monto: 2,
      debito: 3,
      credito: 4,
    });
    expect(detectarColumnas(['x', 'y', 'z'])).toEqual({ fecha: 0, descripcion: 1, monto: 2, debito: null, credito: null });
  });

  it('with debit and credit columns, a debit written "-50.000" is 50 000 out; empty rows are skipped', () => {
    const filas = parsearCsvExtracto(
      'Fecha;Detalle;Débito;Crédito\n01/03/2024;Arriendo;-50.000;0\n02/03/2024;Venta;;120.000\n03/03/2024;Nada;;\nsin fecha;X;1;2',
    );
    expect(movimientosDesdeCsv(filas, detectarColumnas(filas[0]))).toEqual([
      { fecha: '2024-03-01', descripcion: 'Arriendo', monto: 50000, tipo: 'debito' },
      { fecha: '2024-03-02', descripcion: 'Venta', monto: 120000, tipo: 'credito' },
    ]);
  });

  it('with one amount column the sign decides', () => {
    const filas = [['Fecha', 'Descripción', 'Monto'], ['2024-03-01', 'Comisión', '-1.200,50'], ['2024-03-02', 'Abono', '300']];
    expect(movimientosDesdeCsv(filas, detectarColumnas(filas[0])).map((m) => [m.tipo, m.monto])).toEqual([
      ['debito', 1200.5],
      ['credito', 300],
    ]);
  });
});

describe('strict reading', () => {
  it.each([
    ['2024-02-29', '2024-02-29'],
    ['2023-02-29', null],
    ['2024-13-45', null],
    ['31/02/2024', null],
    ['31/04/2024', null],
    ['15/03/2024 08:00', '2024-03-15'],
    ['00/01/2024', null],
    // Digits that go on past the date make no date, rather than the date without them.
    ['2024-03-155', null],
    ['15/03/20245', null],
    ['2024-03-15T10:22:00', '2024-03-15'],
    // A year no statement is dated in.
    ['0000-01-01', null],
    ['01/01/1899', null],
    ['2100-01-01', null],
    ['1900-01-01', '1900-01-01'],
  ])('date %j → %s', (texto, fecha) => expect(fechaEstricta(texto)).toBe(fecha));

  it.each([
    ['50.000-', -50000],
    ['-50.000', -50000],
    ['(1.200,50)', -1200.5],
    ['+300', 300],
    ['$ 1.234.567,89', 1234567.89],
    ['1,234,567.89', 1234567.89],
    ['1500', 1500],
    ['12,5', 12.5],
    ['1e5', null],
    ['abc', null],
    ['1.234.56', null],
    ['1.23.456', null],
    ['5-5', null],
    ['--5', null],
    ['', null],
    // A zero group before a mark is neither 500 nor surely 0,5.
    ['0,500', null],
    ['0.500', null],
    ['-0.500,00', null],
    ['0,50', 0.5],
    ['0,5000', 0.5],
    // Beyond ten trillion pesos, or 23 digits: no bank line carries that.
    ['12345678901234567890123', null],
    ['10.000.000.000.000', null],
    ['9.999.999.999.999', 9999999999999],
  ])('amount %j → %s', (texto, monto) => expect(montoEstricto(texto)).toBe(monto));
});

describe('importarExtracto', () => {
  const leer = async (texto: string) => {
    const filas = await leerFilasExtracto(texto, { pausa: async () => undefined });
    return importarExtracto(filas, detectarColumnas(filas[0].campos), { pausa: async () => undefined });
  };

  // The same statement with its lines ended as each kind of program ends them: CRLF, a line feed,
  // or a carriage return alone (older spreadsheet exports).
  it.each([['CRLF', '\r\n'], ['LF', '\n'], ['CR', '\r']])('accounts for every line of a statement with one amount column (%s): imported or left out with its line and reason', async (_, fin) => {
    const texto = [
      'Fecha;Descripción;Valor',
      '01/03/2024;Consignación;100.000',
      '02/03/2024;Comisión;50.000-',
      '03/03/2024;Científica;1e5',
      '04/03/2024;Raro;abc',
      ';Sin fecha;1.000',
      '2024-13-45;Mes 13;1.000',
      '31/02/2024;Febrero 31;1.000',
      '05/03/2024;"Pago ""A"",',
      'segunda línea";2.500',
      '',
      '06/03/2024;Cero;0',
      '07/03/2024;Vacío;',
    ].join(fin);
    expect(await leer(texto)).toEqual({
      movimientos: [
        { linea: 2, fecha: '2024-03-01', descripcion: 'Consignación', monto: 100000, tipo: 'credito' },
        { linea: 3, fecha: '2024-03-02', descripcion: 'Comisión', monto: 50000, tipo: 'debito' },
      ],
      omitidas: [
        { linea: 4, motivo: 'el monto «1e5» no es un monto válido' },
        { linea: 5, motivo: 'el monto «abc» no es un monto válido' },
        { linea: 6, motivo: 'no tiene fecha' },
        { linea: 7, motivo: 'la fecha «2024-13-45» no es una fecha válida' },
        { linea: 8, motivo: 'la fecha «31/02/2024» no es una fecha válida' },
        { linea: 9, motivo: MOTIVO_SIN_CERRAR },
        { linea: 10, motivo: 'la fecha «segunda línea"» no es una fecha válida' },
        { linea: 12, motivo: 'el monto es cero' },
        { linea: 13, motivo: 'no tiene monto' },
      ],
    });
  });

  it('with debit and credit columns takes the column, refuses a line with both, and says so of an unclosed quote, reading on after it', async () => {
    const texto = [
      'Fecha,Detalle,Débito,Crédito',
      '01/03/2024,Arriendo,-50.000,',
      '02/03/2024,Venta,0,120.000',
      '03/03/2024,Ambos,10.000,20.000',
      '04/03/2024,Nada,,',
      '05/03/2024,Mal,x1,',
      '06/03/2024,"sin cerrar,1,',
      '07/03/2024,se la traga,1,',
    ].join('\n');
    expect(await leer(texto)).toEqual({
      movimientos: [
        { linea: 2, fecha: '2024-03-01', descripcion: 'Arriendo', monto: 50000, tipo: 'debito' },
        { linea: 3, fecha: '2024-03-02', descripcion: 'Venta', monto: 120000, tipo: 'credito' },
        { linea: 8, fecha: '2024-03-07', descripcion: 'se la traga', monto: 1, tipo: 'debito' },
      ],
      omitidas: [
        { linea: 4, motivo: 'trae débito y crédito a la vez' },
        { linea: 5, motivo: 'no tiene monto: débito y crédito vacíos o en cero' },
        { linea: 6, motivo: 'el débito «x1» no es un monto válido' },
        { linea: 7, motivo: MOTIVO_SIN_CERRAR },
      ],
    });
  });

  it('imports every line of a statement whose descriptions carry quotes, keeping them', async () => {
    const texto = ['Fecha,Descripcion,Monto', '2026-01-02,TV 5" pulgadas,1000', '2026-01-03,Pago "uno",2500', '2026-01-04,Consignación,3000'].join('\n');
    expect(await leer(texto)).toEqual({
      movimientos: [
        { linea: 2, fecha: '2026-01-02', descripcion: 'TV 5" pulgadas', monto: 1000, tipo: 'credito' },
        { linea: 3, fecha: '2026-01-03', descripcion: 'Pago "uno"', monto: 2500, tipo: 'credito' },
        { linea: 4, fecha: '2026-01-04', descripcion: 'Consignación', monto: 3000, tipo: 'credito' },
      ],
      omitidas: [],
    });
  });

  it('lists a line whose quoted field never closes and reads every line after it', async () => {
    const texto = [
      'Fecha;Descripción;Valor',
      '01/03/2024;"dos',
      'líneas";2.500',
      '02/03/2024;"Pago, ""A"";1.000',
      '03/03/2024;Sin comillas;1.000',
      '',
      '04/03/2024;Otra;300',
    ].join('\n');
    expect(await leer(texto)).toEqual({
      movimientos: [
        { linea: 5, fecha: '2024-03-03', descripcion: 'Sin comillas', monto: 1000, tipo: 'credito' },
        { linea: 7, fecha: '2024-03-04', descripcion: 'Otra', monto: 300, tipo: 'credito' },
      ],
      omitidas: [
        { linea: 2, motivo: MOTIVO_SIN_CERRAR },
        { linea: 3, motivo: 'la fecha «líneas"» no es una fecha válida' },
        { linea: 4, motivo: MOTIVO_SIN_CERRAR },
      ],
    });
  });

  // Each shape of quote a description may carry, as whole statements: which lines are imported
  // and which are listed as unclosed. No line is left out of both.
  const PAGO = (n: number) => `2026-01-0${n},Pago "${n},"100${n}`;
  it.each<[string, string[], number[], number[]]>([
    ['a quote in the middle of a field is a character of it', ['2026-01-01,TV 5" pulgadas,1000', '2026-01-02,Pago "dos,2000', '2026-01-03,Otro,3000'], [2, 3, 4], []],
    ['a quote opened at a field start that never closes', ['2026-01-01,Uno,1000', '2026-01-02,"Pago dos,2000', '2026-01-03,Tres,3000', '2026-01-04,Cuatro,4000'], [2, 4, 5], [3]],
    ['a quote opened at a field start of the last line', ['2026-01-01,Uno,1000', '2026-01-02,Dos,2000', '2026-01-03,"Pago,3000'], [2, 3], [4]],
    ['a quote in the middle of a field, then one at a field start, on every line', [1, 2, 3, 4, 5].map(PAGO), [], [2, 3, 4, 5, 6]],
    ['the same lines among plain ones', [PAGO(1), '2026-01-02,Dos,2000', PAGO(3), '2026-01-04,Cuatro,4000', PAGO(5)], [3, 5], [2, 4, 6]],
    ['a quoted field whose closing quote is on the next line', ['2026-01-01,"Pago', '2026-01-02,en dos líneas",1000', '2026-01-03,Dos,2000', '2026-01-04,"Pago,3000'], [3, 4], [2, 5]],
  ])('%s', async (_, lineas, importadas, sinCerrar) => {
    const { movimientos, omitidas } = await leer(['Fecha,Descripcion,Monto', ...lineas].join('\n'));
    expect(movimientos.map((m) => m.linea)).toEqual(importadas);
    expect(omitidas).toEqual(sinCerrar.map((linea) => ({ linea, motivo: MOTIVO_SIN_CERRAR })));
  });

  it('accounts for every line of a long statement whose lines open quotes that never close', async () => {
    const total = 3000;
    const lineas = Array.from({ length: total }, (_, i) =>
      i % 3 === 0 ? `2026-01-15,Pago "${i},"${1000 + i}` : `2026-01-15,Consignación ${i},${1000 + i}`,
    );
    const { movimientos, omitidas } = await leer(['Fecha,Descripcion,Monto', ...lineas].join('\r\n'));
    const contadas = [...movimientos.map((m) => m.linea), ...omitidas.map((o) => o.linea)].sort((a, b) => a - b);
    expect(contadas).toEqual(Array.from({ length: total }, (_, i) => i + 2));
    expect(omitidas.every((o) => o.motivo === MOTIVO_SIN_CERRAR && (o.linea - 2) % 3 === 0)).toBe(true);
    expect(movimientos).toHaveLength(total - Math.ceil(total / 3));
    expect(movimientos[0]).toEqual({ linea: 3, fecha: '2026-01-15', descripcion: 'Consignación 1', monto: 1001, tipo: 'credito' });
  });

  // A line is a record of its own: a quote that opens a field and does not close on its line ends
  // with the line, and the lines after it are read as they stand. Each file opens a quote that the
  // quotes of later lines could be taken to close.
  const ABRE = '2024-03-01,"Pago abierto,1000';
  const PAGOS = [ABRE, '2024-03-02,Pago 1,1001', '2024-03-03,Pago 2,1002', '2024-03-04,Pago 3,1003', '2024-03-05,Pago 4,1004', '2024-03-06,cierra" aqui,77777', '2024-03-07,Pago 6,1006'];
  const credito = (linea: number, fecha: string, descripcion: string, monto: number) => ({ linea, fecha, descripcion, monto, tipo: 'credito' });
  it.each<[string, string[], string, ReturnType<typeof credito>[], Array<{ linea: number; motivo: string }>]>([
    [
      'a quote that closes five lines later',
      PAGOS,
      '\n',
      [
        credito(3, '2024-03-02', 'Pago 1', 1001),
        credito(4, '2024-03-03', 'Pago 2', 1002),
        credito(5, '2024-03-04', 'Pago 3', 1003),
        credito(6, '2024-03-05', 'Pago 4', 1004),
        credito(7, '2024-03-06', 'cierra" aqui', 77777),
        credito(8, '2024-03-07', 'Pago 6', 1006),
      ],
      [{ linea: 2, motivo: MOTIVO_SIN_CERRAR }],
    ],
    ['the same file with CRLF line ends', PAGOS, '\r\n', [3, 4, 5, 6, 7, 8].map((l, i) => expect.objectContaining({ linea: l, monto: [1001, 1002, 1003, 1004, 77777, 1006][i] })), [{ linea: 2, motivo: MOTIVO_SIN_CERRAR }]],
    [
      'a quoted field opened and closed on its line',
      [ABRE, '2024-03-02,"Pago, dos",2000', '2024-03-03,Tres,3000'],
      '\n',
      [credito(3, '2024-03-02', 'Pago, dos', 2000), credito(4, '2024-03-03', 'Tres', 3000)],
      [{ linea: 2, motivo: MOTIVO_SIN_CERRAR }],
    ],
    [
      'doubled quotes in a quoted field',
      [ABRE, '2024-03-02,"Dijo ""sí"", claro",2000', '2024-03-03,"Tres",3000'],
      '\n',
      [credito(3, '2024-03-02', 'Dijo "sí", claro', 2000), credito(4, '2024-03-03', 'Tres', 3000)],
      [{ linea: 2, motivo: MOTIVO_SIN_CERRAR }],
    ],
    [
      'a quote in the middle of a field',
      [ABRE, '2024-03-02,TV 5" pulgadas,2000', '2024-03-03,Tres,3000'],
      '\n',
      [credito(3, '2024-03-02', 'TV 5" pulgadas', 2000), credito(4, '2024-03-03', 'Tres', 3000)],
      [{ linea: 2, motivo: MOTIVO_SIN_CERRAR }],
    ],
    [
      'a quote opened on the last line too',
      [ABRE, '2024-03-02,Dos,2000', '2024-03-03,"Tres,3000'],
      '\r',
      [credito(3, '2024-03-02', 'Dos', 2000)],
      [{ linea: 2, motivo: MOTIVO_SIN_CERRAR }, { linea: 4, motivo: MOTIVO_SIN_CERRAR }],
    ],
    [
      'a quoted field that would close on the next line',
      ['2024-03-01,"Pago', 'en dos líneas",1000', '2024-03-02,Dos,2000'],
      '\n',
      [credito(4, '2024-03-02', 'Dos', 2000)],
      [{ linea: 2, motivo: MOTIVO_SIN_CERRAR }, { linea: 3, motivo: 'la fecha «en dos líneas"» no es una fecha válida' }],
    ],
  ])('reads each line as its own record: %s', async (_, lineas, fin, movimientos, omitidas) => {
    expect(await leer(['Fecha,Descripcion,Valor', ...lineas].join(fin))).toEqual({ movimientos, omitidas });
  });

  it('accounts for every line of a long statement where every second line opens a quote', async () => {
    const total = 10_000;
    const lineas = Array.from({ length: total }, (_, i) => (i % 2 === 0 ? `2024-03-01,"Pago ${i},${1000 + i}` : `2024-03-01,Pago ${i},${1000 + i}`));
    const { movimientos, omitidas } = await leer(['Fecha,Descripcion,Valor', ...lineas].join('\n'));
    expect(omitidas).toEqual(Array.from({ length: total / 2 }, (_, i) => ({ linea: 2 * i + 2, motivo: MOTIVO_SIN_CERRAR })));
    expect(movimientos).toEqual(Array.from({ length: total / 2 }, (_, i) => credito(2 * i + 3, '2024-03-01', `Pago ${2 * i + 1}`, 1001 + 2 * i)));
  });

  it('gives each bad date and amount its own reason, and the whole list as CSV', async () => {
    const texto = [
      'Fecha;Descripción;Valor',
      '2024-03-155;Día de más;1.000',
      '15/03/20245;Año de más;1.000',
      '0000-01-01;Año cero;1.000',
      '15/03/2024;Ambiguo;0,500',
      '15/03/2024;Enorme;12345678901234567890123',
      '15/03/2024;Raro;x,1',
    ].join('\n');
    const { movimientos, omitidas } = await leer(texto);
    expect(movimientos).toEqual([]);
    expect(omitidas).toEqual([
      { linea: 2, motivo: 'la fecha «2024-03-155» no es una fecha válida' },
      { linea: 3, motivo: 'la fecha «15/03/20245» no es una fecha válida' },
      { linea: 4, motivo: 'la fecha «0000-01-01» tiene un año fuera de rango (de 1900 a 2099)' },
      { linea: 5, motivo: 'el monto «0,500» es ambiguo: puede ser 0,5 o 500' },
      { linea: 6, motivo: 'el monto «12345678901234567890123» es demasiado grande' },
      { linea: 7, motivo: 'el monto «x,1» no es un monto válido' },
    ]);
    const csv = csvLineasOmitidas(omitidas).split('\n');
    expect(csv).toHaveLength(7);
    expect(csv.slice(0, 2)).toEqual(['Línea,Motivo', '2,la fecha «2024-03-155» no es una fecha válida']);
    // A reason holding a comma is quoted, so it stays one cell.
    expect(csv[6]).toBe('7,"el monto «x,1» no es un monto válido"');

    // Five thousand bad lines: every one is in the file, none cut.
    const malas = ['Fecha;Descripción;Valor', ...Array.from({ length: 5000 }, (_, i) => `2024-03-${100 + i};Mala ${i};1`)].join('\n');
    const todas = (await leer(malas)).omitidas;
    expect(todas).toHaveLength(5000);
    expect(csvLineasOmitidas(todas).split('\n')).toHaveLength(5001);
  });

  it('reads a long statement in parts, giving the thread back between them, with progress', async () => {
    const lineas = ['Fecha;Descripción;Valor', ...Array.from({ length: FILAS_POR_PAUSA * 2 + 10 }, (_, i) => `01/03/2024;Mov ${i};${i + 1}`)];
    const avisos: number[] = [];
    let pausas = 0;
    const filas = await leerFilasExtracto(lineas.join('\n'), { alAvanzar: (n) => avisos.push(n), pausa: async () => void (pausas += 1) });
    expect(filas).toHaveLength(lineas.length);
    expect(pausas).toBe(2);
    expect(avisos).toEqual([FILAS_POR_PAUSA, FILAS_POR_PAUSA * 2, lineas.length]);
    expect(filas.at(-1)).toEqual({ linea: lineas.length, campos: ['01/03/2024', `Mov ${FILAS_POR_PAUSA * 2 + 9}`, String(FILAS_POR_PAUSA * 2 + 10)] });
  });
});

describe('decodificarExtracto', () => {
  const bytes = (...b: number[]) => new Uint8Array(b);
  const utf8 = (t: string) => new TextEncoder().encode(t);

  it('tells UTF-8 from Windows-1252 and drops a byte-order mark', () => {
    // "Consignación" as Windows-1252 / Latin-1 writes the ó as one byte, 0xF3.
    const latin = bytes(...Array.from('Consignaci', (c) => c.charCodeAt(0)), 0xf3, 0x6e);
    expect(decodificarExtracto(latin)).toEqual({ texto: 'Consignación', codificacion: 'Windows-1252' });
    expect(decodificarExtracto(utf8('\uFEFFConsignación'))).toEqual({ texto: 'Consignación', codificacion: 'UTF-8' });
    expect(decodificarExtracto(bytes(0xff, 0xfe, 0x41, 0, 0xf3, 0))).toEqual({ texto: 'Aó', codificacion: 'UTF-16' });
  });

  it.each([
    ['an empty file', bytes(), EXTRACTO_VACIO],
    ['blank lines only', utf8(' \r\n\n'), EXTRACTO_VACIO],
    ['an Excel workbook', bytes(0x50, 0x4b, 0x03, 0x04, 0x14, 0), EXTRACTO_EXCEL],
    ['an old Excel file', bytes(0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0), EXTRACTO_EXCEL],
    ['a PDF', utf8('%PDF-1.7\n'), EXTRACTO_PDF],
    ['other binary content', bytes(0x41, 0, 0x42), EXTRACTO_BINARIO],
  ])('refuses %s, saying so', (_, contenido, mensaje) => {
    expect(() => decodificarExtracto(contenido)).toThrow(mensaje);
  });
});

describe('conciliarMovimientos', () => {
  it('takes the nearest invoice of the same total, grades it by days, and never an annulled one', async () => {
    const { h, empresaId } = await escenario();
    const factura = (numero: string, fecha: string, total: number, estado = 'aceptada') =>
      h.execute(
        `INSERT INTO factura (numero, prefijo, consecutivo, fecha, total, estado_dian, empresa_id) VALUES ($1, 'F', 1, $2, $3, $4, $5)`,
        [numero, fecha, total, estado, empresaId],
      );
    await factura('LEJOS', '2024-03-15 10:00:00', 100000.4);
    await factura('CERCA', '2024-03-12 10:00:00', 100000.4);
    await factura('ANULADA', '2024-03-10 12:00:00', 100000, 'anulada');
    await factura('SOLA', '2024-04-13 00:00:00', 70000);
    await factura('MEDIA', '2024-05-08 00:00:00', 5000);
    await h.execute("INSERT INTO gasto (fecha, total, descripcion, empresa_id) VALUES ('2024-03-10', 100000, 'Arriendo', $1)", [empresaId]);
    const m = (fecha: string, monto: number, tipo: MovimientoBanco['tipo']): MovimientoBanco => ({ fecha, descripcion: '', monto, tipo });
    const r = await conciliarMovimientos(
      h,
      [m('2024-03-10', 100000, 'credito'), m('2024-04-01', 70000, 'credito'), m('2024-05-01', 5000, 'credito'), m('2024-03-10', 100000, 'debito'), m('2024-03-10', 1, 'credito')],
      empresaId,
    );
    expect(r.map((c) => [c.tipo_match, c.candidato && ('numero' in c.candidato ? c.candidato.numero : c.candidato.id), c.confianza])).toEqual([
      ['factura', 'CERCA', 0.95],
      ['factura', 'SOLA', 0.4],
      ['factura', 'MEDIA', 0.7],
      ['gasto', 1, 0.95],
      ['sin_match', undefined, 0],
    ]);
  });
});
