import { useEffect, useState } from 'react';
import { QRCodeSVG } from 'qrcode.react';
import { useQueryClient } from '@tanstack/react-query';
import { Link } from 'react-router-dom';
import { Bike, Check, ExternalLink, Store } from 'lucide-react';
import { ClayButton, ClayInput, useToast } from '../../components';
import { ClayHelper } from '../../components/ClayHelper';
import { useEdicionLeida } from '../../components/formularioDialogo';
import { BloqueEnEspera, Leido } from '../../components/Leido';
import type { Edicion } from '../../domain/edicion';
import type { DbHandle } from '../../lib/db/types';
import type { CartaConfig } from '../../domain/restaurante/carta-config';
import { direccionCartaDeMesa, direccionCartaParaCelulares, type CartaEnLaRed } from '../../state/carta-lan';
import { useEmpresa, useNombreNegocio } from '../../state/empresa';
import { formatCOP } from '../../components/format';
import { CartaEnVentana, useVerCarta } from '../carta/CartaEnVentana';
import { Tarjeta, useAjustesLeidos } from './comunes';

/** Where the public menu's settings are read and written. */
export interface OperacionesCarta {
  /** Reads them on the handle the card's read runs on. */
  cargar: (h: DbHandle) => Promise<CartaConfig>;
  /** Writes what the edit changed: the settings as the card read them, and as it saves them. */
  guardar: (edicion: Edicion<CartaConfig>) => Promise<void>;
}

export const COLORES_CARTA = ['#f97316', '#ef4444', '#10b981', '#0ea5e9', '#8b5cf6', '#ec4899', '#f59e0b', '#111827'];

/** Whole pesos from what was typed: every non-digit goes; nothing left is 0. */
export function pesosDeTexto(texto: string): number {
  const digitos = texto.replace(/\D/g, '');
  return digitos === '' ? 0 : Number(digitos);
}

function CampoPesos({ label, placeholder, valor, onCambiar }: { label: string; placeholder: string; valor: number; onCambiar: (n: number) => void }) {
  return (
    <ClayInput
      label={label}
      placeholder={placeholder}
      inputMode="numeric"
      value={valor > 0 ? formatCOP(valor) : ''}
      onChange={(e) => onCambiar(pesosDeTexto(e.target.value))}
    />
  );
}

/** The public menu's colour, texts and delivery fees, with a live preview. */
export function CartaPanel({ operaciones }: { operaciones: OperacionesCarta }) {
  const queryClient = useQueryClient();
  const toast = useToast();
  const cartaEnVentana = useVerCarta();
  const { empresa } = useEmpresa();
  const nombre = useNombreNegocio();
  const { form: carta, antes, cambiar, guardado } = useEdicionLeida(useAjustesLeidos('carta', operaciones.cargar));
  const [guardando, setGuardando] = useState(false);
  // Undefined until the address is known; null when this computer is on no network.
  const [enLaRed, setEnLaRed] = useState<CartaEnLaRed | null | undefined>(undefined);

  useEffect(() => {
    let vigente = true;
    void direccionCartaParaCelulares().then((d) => vigente && setEnLaRed(d));
    return () => {
      vigente = false;
    };
  }, []);

  const colorActual = carta?.color.toLowerCase() ?? '';

  async function guardar(ahora: CartaConfig, desde: CartaConfig) {
    setGuardando(true);
    try {
      await operaciones.guardar({ antes: desde, ahora });
      guardado(ahora);
      await queryClient.invalidateQueries({ predicate: (q) => q.queryKey.includes('carta-config') });
      toast.success('Carta actualizada', 'Los cambios ya se ven en tu carta pública');
    } catch (error) {
      toast.error('No se pudo guardar', error);
    } finally {
      setGuardando(false);
    }
  }

  return (
    <Tarjeta
      titulo="Carta digital"
      linea="Personalizá el color, el logo y los textos de tu carta pública"
      extra={
        <ClayButton variant="soft" size="sm" onClick={cartaEnVentana.ver}>
          <ExternalLink className="h-4 w-4" aria-hidden="true" /> Ver carta
        </ClayButton>
      }
    >
      {/* The fields show the stored settings once read: nothing is typed over a stand-in. */}
      {carta ? (
        <>
          <div>
            <p className="mb-2 text-caption font-medium text-clay-muted">Color principal</p>
            <div className="flex flex-wrap items-center gap-2">
              {COLORES_CARTA.map((color) => (
                <button
                  key={color}
                  type="button"
                  aria-label={`Color ${color}`}
                  aria-pressed={colorActual === color}
                  onClick={() => cambiar({ color })}
                  className="flex h-8 w-8 items-center justify-center rounded-full text-white shadow tap-safe"
                  style={{ backgroundColor: color }}
                >
                  {colorActual === color && <Check className="h-4 w-4" aria-hidden="true" />}
                </button>
              ))}
              <input
                type="color"
                aria-label="Elegir otro color"
                value={/^#[0-9a-f]{6}$/.test(colorActual) ? colorActual : '#000000'}
                onChange={(e) => cambiar({ color: e.target.value })}
                className="h-8 w-10 cursor-pointer rounded border-0 bg-transparent"
              />
              <div className="w-32">
                <ClayInput aria-label="Código del color" value={carta.color} onChange={(e) => cambiar({ color: e.target.value })} />
              </div>
            </div>
          </div>

          <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
            <ClayInput
              label="Título (parte 1)"
              placeholder="El sabor que"
              value={carta.sloganPre}
              onChange={(e) => cambiar({ sloganPre: e.target.value })}
            />
            <ClayInput
              label="Título (parte 2, en color)"
              placeholder="te encanta"
              value={carta.slogan}
              onChange={(e) => cambiar({ slogan: e.target.value })}
            />
          </div>
          <ClayInput
            label="Subtítulo"
            placeholder="Pedí a domicilio o recogé en el restaurante…"
            value={carta.subtitulo}
            onChange={(e) => cambiar({ subtitulo: e.target.value })}
          />
          <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
            <CampoPesos label="Costo de envío" placeholder="$ 0" valor={carta.envio} onCambiar={(envio) => cambiar({ envio })} />
            <CampoPesos
              label="Envío gratis desde"
              placeholder="$ 30.000"
              valor={carta.envioGratis}
              onCambiar={(envioGratis) => cambiar({ envioGratis })}
            />
          </div>

          <div aria-label="Vista previa de la carta" className="rounded-clay-md bg-neutral-900 p-4 text-white">
            <div className="flex items-center gap-3">
              {empresa?.logo_base64 ? (
                <img src={empresa.logo_base64} alt="" className="h-10 w-10 rounded-clay-md object-cover" />
              ) : (
                <div className="flex h-10 w-10 items-center justify-center rounded-clay-md" style={{ backgroundColor: carta.color }}>
                  <Store className="h-5 w-5" aria-hidden="true" />
                </div>
              )}
              <p className="font-semibold">
                <Leido de={nombre}>{(n) => n}</Leido>
              </p>
            </div>
            <p className="mt-3 text-h2 font-bold">
              {carta.sloganPre}{' '}
              <span className="underline" style={{ color: carta.color }}>
                {carta.slogan}
              </span>
            </p>
            <div className="mt-3 flex flex-wrap gap-2 text-caption">
              <span className="flex items-center gap-1 rounded-full px-3 py-1 text-white" style={{ backgroundColor: carta.color }}>
                <Bike className="h-3.5 w-3.5" aria-hidden="true" /> Pedir domicilio
              </span>
              <span className="rounded-full bg-white/15 px-3 py-1">Para la mesa</span>
            </div>
          </div>
        </>
      ) : (
        <BloqueEnEspera lineas={6} />
      )}

      <ClayHelper tone="info">
        El logo y el nombre se editan en{' '}
        <Link to="/empresa" className="font-semibold underline">
          Mi empresa
        </Link>
        .
      </ClayHelper>

      <section aria-label="Carta en los celulares" className="flex flex-wrap items-center gap-4 rounded-clay-md bg-clay-sunken p-4">
        {enLaRed === undefined ? (
          <BloqueEnEspera lineas={2} className="w-full" />
        ) : enLaRed ? (
          <>
            <QRCodeSVG value={direccionCartaDeMesa(enLaRed.base, 'Mesa 5')} size={112} aria-label="Código QR de la carta para la Mesa 5" />
            <div className="min-w-0 flex-1 space-y-1 text-caption text-clay-ink">
              <p>Tus clientes abren la carta desde su celular, conectados a la red wifi del negocio:</p>
              <p className="font-mono font-semibold [overflow-wrap:anywhere]">{`${enLaRed.base}/carta`}</p>
              <p>
                Por mesa (este QR): <span className="font-mono [overflow-wrap:anywhere]">{direccionCartaDeMesa(enLaRed.base, 'Mesa 5')}</span>
              </p>
              {enLaRed.servidor === false ? (
                <p className="font-semibold text-clay-ink">
                  El servidor de red no está encendido en este computador: encendelo (qelo --serve) para que la carta abra en los
                  celulares.
                </p>
              ) : (
                <p className="text-clay-muted">
                  Los pedidos llegan a la cocina mientras el servidor de red está encendido en este computador (qelo --serve).
                </p>
              )}
            </div>
          </>
        ) : (
          <p className="text-caption text-clay-muted">
            Este computador no está conectado a una red: conectalo a la red wifi del negocio para que tus clientes abran la carta
            desde su celular.
          </p>
        )}
      </section>

      {carta && (
        <ClayButton onClick={() => void guardar(carta, antes)} loading={guardando}>
          Guardar personalización
        </ClayButton>
      )}
      {cartaEnVentana.abierta && <CartaEnVentana volver="Volver a Ajustes" onVolver={cartaEnVentana.cerrar} />}
    </Tarjeta>
  );
}
