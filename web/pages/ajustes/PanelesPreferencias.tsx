// The cards of single preferences: appearance (this device only), message templates, and the print
// and OCR preferences. Their form lives in the page, so unsaved edits survive a change of tab; it
// is shown once the stored values are read, and each save writes only what was changed.
import { useState } from 'react';
import { Link } from 'react-router-dom';
import { Monitor, Moon, Sun } from 'lucide-react';
import { ClayButton, ClayInput, ClaySelect, ClayTextarea, useToast } from '../../components';
import { ClayHelper } from '../../components/ClayHelper';
import type { EdicionLeida } from '../../components/formularioDialogo';
import { BloqueEnEspera } from '../../components/Leido';
import { guardarPlantillas, guardarPreferencias, type Preferencias } from '../../domain/ajustes/preferencias';
import { VARIABLES_PLANTILLA } from '../../domain/ventas/plantillas';
import { cn } from '../../components/cn';
import { contextoActual } from '../../state/contexto';
import { setTheme, type ThemeChoice } from '../../state/theme';
import { Interruptor, Tarjeta } from './comunes';

const TEMAS: readonly { id: ThemeChoice; label: string; icono: typeof Sun; aviso: string }[] = [
  { id: 'light', label: 'Claro', icono: Sun, aviso: 'Modo claro' },
  { id: 'dark', label: 'Oscuro', icono: Moon, aviso: 'Modo oscuro' },
  { id: 'system', label: 'Sistema', icono: Monitor, aviso: 'Siguiendo tu sistema' },
];

export function AparienciaPanel({ tema, onTema }: { tema: ThemeChoice; onTema: (tema: ThemeChoice) => void }) {
  const toast = useToast();
  return (
    <Tarjeta titulo="Apariencia" linea="Elegí cómo se ve la app">
      <div className="grid grid-cols-3 gap-2">
        {TEMAS.map(({ id, label, icono: Icono, aviso }) => (
          <button
            key={id}
            type="button"
            aria-pressed={tema === id}
            onClick={() => {
              setTheme(id);
              onTema(id);
              toast.info('Tema actualizado', aviso);
            }}
            className={cn(
              'flex flex-col items-center gap-1 rounded-clay-md border p-3 text-caption font-medium tap-safe',
              tema === id ? 'border-brand-500 bg-brand-50 text-brand-700' : 'border-clay-line text-clay-muted',
            )}
          >
            <Icono className="h-5 w-5" aria-hidden="true" />
            {label}
          </button>
        ))}
      </div>
    </Tarjeta>
  );
}

interface FormProps {
  edicion: EdicionLeida<Preferencias>;
}

export function PlantillasPanel({ edicion }: FormProps) {
  const toast = useToast();
  const [guardando, setGuardando] = useState(false);
  const { form, antes, cambiar, guardado } = edicion;

  async function guardar() {
    if (!form) return;
    setGuardando(true);
    try {
      await guardarPlantillas(contextoActual(), { antes, ahora: form });
      guardado({ wa: form.wa, emailSubject: form.emailSubject, emailBody: form.emailBody });
      toast.success('Plantillas guardadas');
    } catch (error) {
      toast.error('No se pudo guardar', error);
    } finally {
      setGuardando(false);
    }
  }

  return (
    <Tarjeta titulo="Plantillas de mensajes" linea="El texto que se envía cuando compartís una factura">
      <ClayHelper tone="tip">
        Usá variables entre llaves para que se reemplacen automáticamente:{' '}
        {VARIABLES_PLANTILLA.map((v) => (
          <code key={v.key} title={v.descripcion} className="mr-1 rounded bg-white/60 px-1 font-mono">
            {`{${v.key}}`}
          </code>
        ))}
      </ClayHelper>
      {form ? (
        <>
          <ClayTextarea
            label="WhatsApp"
            rows={3}
            hint="Al compartir, WhatsApp se abre con este texto ya escrito."
            value={form.wa}
            onChange={(e) => cambiar({ wa: e.target.value })}
          />
          <ClayInput label="Asunto de email" value={form.emailSubject} onChange={(e) => cambiar({ emailSubject: e.target.value })} />
          <ClayTextarea
            label="Cuerpo del email"
            rows={6}
            value={form.emailBody}
            onChange={(e) => cambiar({ emailBody: e.target.value })}
          />
          <ClayButton onClick={() => void guardar()} loading={guardando}>
            Guardar plantillas
          </ClayButton>
        </>
      ) : (
        <BloqueEnEspera lineas={4} />
      )}
    </Tarjeta>
  );
}

/** The print and OCR cards save the same preferences: those of the two cards that were changed. */
function useGuardarPreferencias({ form, antes, guardado }: EdicionLeida<Preferencias>) {
  const toast = useToast();
  const [guardando, setGuardando] = useState(false);
  async function guardar() {
    if (!form) return;
    setGuardando(true);
    try {
      await guardarPreferencias(contextoActual(), { antes, ahora: form });
      guardado({ printLogo: form.printLogo, printQR: form.printQR, printFooter: form.printFooter, ocrIdioma: form.ocrIdioma });
      toast.success('Preferencias guardadas');
    } catch (error) {
      toast.error('No se pudo guardar', error);
    } finally {
      setGuardando(false);
    }
  }
  return { guardando, guardar };
}

export function ImpresionPanel({ edicion }: FormProps) {
  const { guardando, guardar } = useGuardarPreferencias(edicion);
  const { form, cambiar } = edicion;
  return (
    <Tarjeta titulo="Impresión de factura" linea="Qué aparece cuando imprimís o guardás PDF">
      {form ? (
        <>
          <Interruptor
            etiqueta="Incluir logo"
            linea="Aparece arriba a la izquierda"
            activo={form.printLogo}
            onCambiar={(printLogo) => cambiar({ printLogo })}
          />
          <Interruptor
            etiqueta="Incluir código QR"
            linea="Para que el cliente verifique la factura en la DIAN"
            activo={form.printQR}
            onCambiar={(printQR) => cambiar({ printQR })}
          />
          <ClayTextarea
            label="Pie de página personalizado"
            rows={2}
            placeholder="Ej: Gracias por tu compra · Garantía 30 días"
            value={form.printFooter}
            onChange={(e) => cambiar({ printFooter: e.target.value })}
          />
          <ClayButton onClick={() => void guardar()} loading={guardando}>
            Guardar preferencias
          </ClayButton>
        </>
      ) : (
        <BloqueEnEspera />
      )}
    </Tarjeta>
  );
}

export function OcrPanel({ edicion }: FormProps) {
  const { guardando, guardar } = useGuardarPreferencias(edicion);
  const { form, cambiar } = edicion;
  return (
    <Tarjeta titulo="Escáner de facturas (OCR)" linea="Cómo leemos las fotos de facturas de proveedor">
      <ClayHelper tone="info">
        El OCR funciona solo: no hay nada que configurar. Usalo en{' '}
        <Link to="/gastos" className="font-semibold underline">
          Gastos → Escanear
        </Link>
        . El idioma por defecto detecta español e inglés.
      </ClayHelper>
      {form ? (
        <>
          <ClaySelect label="Idioma del OCR" value={form.ocrIdioma} onChange={(e) => cambiar({ ocrIdioma: e.target.value })}>
            <option value="spa+eng">Español + Inglés (recomendado)</option>
            <option value="spa">Solo Español</option>
            <option value="eng">Solo Inglés</option>
            <option value="por+spa">Portugués + Español</option>
          </ClaySelect>
          <ClayButton onClick={() => void guardar()} loading={guardando}>
            Aplicar
          </ClayButton>
        </>
      ) : (
        <BloqueEnEspera lineas={2} />
      )}
    </Tarjeta>
  );
}
