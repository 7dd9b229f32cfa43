import { useQueryClient } from '@tanstack/react-query';
import { useToast } from '../../components';
import { ClayHelper } from '../../components/ClayHelper';
import { useEdicionLeida } from '../../components/formularioDialogo';
import {
  guardarInterruptorVenta,
  leerInterruptoresVenta,
  type InterruptorVenta,
} from '../../domain/ajustes/preferencias';
import { contextoActual } from '../../state/contexto';
import { Interruptor, Tarjeta, useAjustesLeidos } from './comunes';

const TEXTOS: Record<InterruptorVenta, { etiqueta: string; linea: string; si: string; no: string }> = {
  precios_incluyen_iva: {
    etiqueta: 'Los precios ya incluyen IVA',
    linea: 'El Total será igual al precio que ves en cada producto.',
    si: 'Los precios incluyen IVA',
    no: 'El IVA se suma aparte',
  },
  factus_enabled: {
    etiqueta: 'Enviar facturas a la DIAN',
    linea: 'Desactivado: las ventas se registran localmente, sin factura electrónica.',
    si: 'Se enviarán facturas a la DIAN',
    no: 'Facturación local (sin DIAN)',
  },
  restricciones_caja: {
    etiqueta: 'Restricciones de caja activas',
    linea: 'No se puede vender sin una caja (turno) abierta. Ideal para controlar el efectivo por turno.',
    si: 'Solo se vende con caja abierta',
    no: 'Se puede vender sin abrir caja',
  },
};

const AYUDAS: Record<InterruptorVenta, string> = {
  precios_incluyen_iva:
    'Activo (típico en tiendas de barrio y restaurantes): un producto de $32.000 cobra $32.000 y el IVA va desglosado adentro. Inactivo: el IVA se suma encima del precio.',
  factus_enabled:
    'El envío a la DIAN por Factus funciona solo en la app de escritorio, con las credenciales de la pestaña Integraciones. En el navegador las ventas quedan locales.',
  restricciones_caja:
    'El cajero tiene que “Abrir caja” antes de cobrar. La caja es diaria: se abre con una base y se cierra contando lo recibido.',
};

const ORDEN: readonly InterruptorVenta[] = ['precios_incluyen_iva', 'factus_enabled', 'restricciones_caja'];

/** How VAT is computed at the point of sale, whether invoices go to the DIAN, and the cash guard. */
export function VentasPosPanel() {
  const queryClient = useQueryClient();
  const toast = useToast();
  // Each switch shows, and can be moved, once its stored value is read.
  const { form: valores, cambiar: mover } = useEdicionLeida(useAjustesLeidos('interruptores-venta', leerInterruptoresVenta));

  async function cambiar(clave: InterruptorVenta, activo: boolean) {
    mover({ [clave]: activo });
    try {
      await guardarInterruptorVenta(contextoActual(), clave, activo);
      await queryClient.invalidateQueries({ predicate: (q) => q.queryKey.includes('pos-config') });
      toast.success('Guardado', activo ? TEXTOS[clave].si : TEXTOS[clave].no);
    } catch (error) {
      toast.error('No se pudo guardar', error);
    }
  }

  return (
    <Tarjeta titulo="Punto de venta (POS) e IVA" linea="Cómo se calcula el IVA en cada venta">
      {ORDEN.map((clave) => (
        <div key={clave} className="space-y-2">
          <Interruptor
            etiqueta={TEXTOS[clave].etiqueta}
            linea={TEXTOS[clave].linea}
            activo={valores?.[clave]}
            onCambiar={(activo) => void cambiar(clave, activo)}
          />
          <ClayHelper tone="tip">{AYUDAS[clave]}</ClayHelper>
        </div>
      ))}
    </Tarjeta>
  );
}
