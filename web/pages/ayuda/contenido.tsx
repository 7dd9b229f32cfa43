// What the help centre says: the frequent questions with their answers and the glossary of fiscal
// terms, in the words the rest of the interface uses. Answers are rich text (emphasis and links);
// the search looks only at the question, its tags and the glossary's own texts.
import type { ReactNode } from 'react';
import { Link } from 'react-router-dom';

export interface PreguntaFrecuente {
  q: string;
  a: ReactNode;
  /** Lower-case words the search looks at besides the question. */
  tags: readonly string[];
}

export interface TerminoGlosario {
  termino: string;
  definicion: string;
}

/** The tax authority's online services, where a numbering resolution is requested. */
export const PORTAL_DIAN = 'https://muisca.dian.gov.co';

const enlace = 'font-semibold text-brand-700 underline-offset-2 hover:underline';

function A({ to, children }: { to: string; children: ReactNode }) {
  return (
    <Link to={to} className={enlace}>
      {children}
    </Link>
  );
}

export const PREGUNTAS_FRECUENTES: readonly PreguntaFrecuente[] = [
  {
    q: '¿Qué es una factura electrónica?',
    tags: ['factura', 'dian'],
    a: (
      <>
        Es una factura digital que la DIAN valida en tiempo real. Reemplaza la factura en papel. Lleva un código
        único (<strong>CUFE</strong>) y un QR que cualquiera puede escanear para verificar que existe.
      </>
    ),
  },
  {
    q: '¿Qué es CUFE?',
    tags: ['cufe', 'dian'],
    a: (
      <>
        <strong>Código Único de Factura Electrónica.</strong> Es una huella digital que la DIAN le pone a cada
        factura. Si alguien escanea el QR de tu factura, puede verificar que ese CUFE existe en la DIAN. Sin CUFE, la
        factura no es válida.
      </>
    ),
  },
  {
    q: '¿Qué es una resolución DIAN?',
    tags: ['resolución', 'dian', 'numeración'],
    a: (
      <>
        Es el permiso que te da la DIAN para facturar. Te autoriza un <strong>rango de números</strong> (ej. del 1 al
        5000) con un prefijo (ej. SETP). Se obtiene en{' '}
        <a href={PORTAL_DIAN} target="_blank" rel="noopener noreferrer" className={enlace}>
          {PORTAL_DIAN}
        </a>{' '}
        y se carga una sola vez. QELO App usa la numeración automática.
      </>
    ),
  },
  {
    q: '¿Qué es el IVA y cuánto debo pagar?',
    tags: ['iva', 'impuestos'],
    a: (
      <>
        Es el <strong>Impuesto al Valor Agregado</strong>. Cuando vendes, cobrás el IVA (19% típicamente) al cliente.
        Cuando comprás, pagás el IVA al proveedor. Cada 2 meses (bimestre) declarás la diferencia: IVA cobrado − IVA
        pagado = IVA a pagar. Si el resultado es negativo, la DIAN te queda debiendo.
      </>
    ),
  },
  {
    q: '¿Qué es el régimen simple vs común?',
    tags: ['régimen', 'impuestos'],
    a: (
      <>
        <strong>Régimen Simple (Tributario):</strong> para negocios con ventas anuales menores a 100.000 UVT (~$4.706
        M en 2026). Pagás un solo impuesto que agrupa renta, ICA e IVA. Más fácil, menos papeleo.
        <br />
        <strong>Régimen Común:</strong> para empresas más grandes. Declarás cada impuesto por separado (renta, IVA
        bimestral, retenciones, ICA municipal).
      </>
    ),
  },
  {
    q: '¿Qué es una nota crédito?',
    tags: ['nota crédito', 'anular', 'factura'],
    a: (
      <>
        Cuando ya emitiste una factura y necesitás <strong>anularla</strong> o <strong>ajustarla</strong> (ej. el
        cliente devolvió el producto), no podés borrarla. Emitís una <em>nota crédito</em> que la DIAN registra como
        anulación. En QELO App lo hacés desde el detalle de la factura con el botón “Nota crédito”.
      </>
    ),
  },
  {
    q: '¿Qué es un documento soporte (DS)?',
    tags: ['ds', 'gastos'],
    a: (
      <>
        Cuando le comprás a alguien que <strong>no está obligado a facturar</strong> (ej. un vendedor informal, un
        arrendador persona natural), tenés que generar un <em>documento soporte</em> que hace las veces de factura para
        ese gasto. Se envía a la DIAN. En QELO App marcás el gasto como “Documento soporte” al registrarlo.
      </>
    ),
  },
  {
    q: '¿Qué es Factus? ¿Por qué lo necesito?',
    tags: ['factus', 'dian'],
    a: (
      <>
        <strong>Factus</strong> es el proveedor tecnológico autorizado por la DIAN que envía tus facturas. QELO App
        genera la factura, Factus la firma y la manda a la DIAN, y vos recibís el CUFE + QR. Sin Factus (o similar),
        las facturas quedan solo en tu computadora — no son legales. Cargá tu API key en <A to="/ajustes">Ajustes</A>.
      </>
    ),
  },
  {
    q: '¿Cómo mando todo a mi contador?',
    tags: ['contador', 'export'],
    a: (
      <>
        Andá a <A to="/reportes">Reportes</A>, elegí el mes y tocá “Mandalo a tu contador”. Se descarga un ZIP con:
        facturas en CSV, gastos en CSV, notas crédito, y un resumen con el IVA a pagar. Tu contador lo importa y
        declara.
      </>
    ),
  },
  {
    q: '¿Qué pasa si se me acaba la resolución DIAN?',
    tags: ['resolución', 'dian'],
    a: (
      <>
        QELO App te avisa cuando llevás el 90% de uso. Entrá a la DIAN, solicitá una nueva resolución, cargala en{' '}
        <A to="/resoluciones">Resoluciones</A> y marcala como activa. El POS usa automáticamente la activa.
      </>
    ),
  },
  {
    q: '¿Cómo escaneo una factura de proveedor?',
    tags: ['ocr', 'gastos'],
    a: (
      <>
        En <A to="/gastos">Gastos</A> tocá “Escanear” y subí una foto o PDF. QELO App detecta automáticamente el NIT,
        fecha, total e IVA. Siempre revisalo antes de guardar, la tecnología no es perfecta con fotos borrosas.
      </>
    ),
  },
  {
    q: '¿Puedo usar QELO App sin internet?',
    tags: ['offline', 'internet'],
    a: (
      <>
        Sí. Todas tus facturas, productos y gastos quedan en tu computadora. Solo necesitás internet al momento de{' '}
        <strong>enviar a la DIAN</strong> (Factus). Si se cayó el internet, las facturas quedan en cola y se envían
        cuando vuelva.
      </>
    ),
  },
  {
    q: '¿Cómo hago copia de seguridad?',
    tags: ['backup', 'respaldo'],
    a: (
      <>
        En <A to="/ajustes">Ajustes</A> → “Copias de seguridad” → “Descargar backup”. Te da un archivo .json con
        todos los datos del negocio (las claves de las integraciones no: se escriben de nuevo en cada equipo). Guardalo
        en Drive, un USB, donde quieras. Hacelo al menos una vez al mes.
      </>
    ),
  },
];

export const GLOSARIO: readonly TerminoGlosario[] = [
  { termino: 'CUFE', definicion: 'Código Único de Factura Electrónica — la huella digital que la DIAN asigna a cada factura.' },
  { termino: 'DIAN', definicion: 'Dirección de Impuestos y Aduanas Nacionales — la entidad que cobra los impuestos en Colombia.' },
  {
    termino: 'NIT',
    definicion: 'Número de Identificación Tributaria — tu identificador fiscal como empresa o persona natural con negocio.',
  },
  { termino: 'DV', definicion: 'Dígito de Verificación — el último número del NIT después del guion. Lo calcula la DIAN.' },
  {
    termino: 'UVT',
    definicion:
      'Unidad de Valor Tributario — una medida que la DIAN actualiza cada año. En 2026 es $47.065 COP. Los umbrales fiscales se expresan en UVT.',
  },
  { termino: 'IVA', definicion: 'Impuesto al Valor Agregado — 19% típico, 5% para canasta básica, 0% exento.' },
  {
    termino: 'Retefuente',
    definicion: 'Retención en la fuente — adelanto de impuesto de renta que tu cliente te descuenta de la factura.',
  },
  { termino: 'ReteIVA', definicion: 'Retención de IVA — otra retención, pero del IVA, que algunos clientes grandes aplican.' },
  { termino: 'ICA', definicion: 'Impuesto de Industria y Comercio — un impuesto municipal que varía por ciudad.' },
  { termino: 'INC', definicion: 'Impuesto Nacional al Consumo — aplica a restaurantes y servicios específicos (8%).' },
  { termino: 'CFDI', definicion: 'Comprobante Fiscal Digital (México) — el equivalente mexicano de la factura electrónica.' },
  {
    termino: 'Resolución DIAN',
    definicion: 'El permiso que te da la DIAN para facturar electrónicamente, con un rango numérico autorizado.',
  },
  {
    termino: 'Documento soporte (DS)',
    definicion: 'Documento que reemplaza la factura cuando le comprás a alguien no obligado a facturar.',
  },
  { termino: 'Nota crédito', definicion: 'Documento para anular o ajustar una factura ya emitida.' },
  { termino: 'SMMLV', definicion: 'Salario Mínimo Mensual Legal Vigente — en 2026 es $1.423.500 COP aprox.' },
  {
    termino: 'FSP',
    definicion: 'Fondo de Solidaridad Pensional — un aporte extra del 1% para empleados con salario alto (>4 SMMLV).',
  },
  {
    termino: 'Régimen Simple',
    definicion: 'Régimen tributario simplificado para pequeñas empresas con ventas anuales menores a ~100.000 UVT.',
  },
];

/** Questions whose text or one of whose tags holds the query, lower-cased; an empty query keeps all. */
export function filtrarPreguntas(
  preguntas: readonly PreguntaFrecuente[],
  busqueda: string,
): readonly PreguntaFrecuente[] {
  const q = busqueda.toLowerCase();
  if (q === '') return preguntas;
  return preguntas.filter((p) => p.q.toLowerCase().includes(q) || p.tags.some((t) => t.toLowerCase().includes(q)));
}

/** Terms whose name or definition holds the query, lower-cased; an empty query keeps all. */
export function filtrarGlosario(glosario: readonly TerminoGlosario[], busqueda: string): readonly TerminoGlosario[] {
  const q = busqueda.toLowerCase();
  if (q === '') return glosario;
  return glosario.filter((t) => t.termino.toLowerCase().includes(q) || t.definicion.toLowerCase().includes(q));
}
