// The integrations tab's cards for the e-invoicing provider, the WhatsApp ordering bot and online
// payments. They store settings; only the invoicing card talks to the outside (its connection test).
import { useCallback, useEffect, useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Check, Copy, Mail, MessageCircle, Receipt, Save, Unplug, Wallet } from 'lucide-react';
import { ClayButton, ClayIconButton, ClayInput, ClaySelect, useToast } from '../../components';
import { ClayHelper } from '../../components/ClayHelper';
import { DetalleProveedor } from '../../components/DetalleProveedor';
import { useEdicionLeida, type EdicionLeida } from '../../components/formularioDialogo';
import { BloqueEnEspera, CifraEnEspera } from '../../components/Leido';
import { consulta } from '../../domain/contexto';
import type { ErrorExplicado } from '../../domain/errores';
import {
  baseDeAmbiente,
  explicarFalloConexion,
  factusListo,
  guardarFactus,
  motivoSinPrueba,
  probarConexionFactus,
  type FormFactus,
} from '../../domain/ajustes/facturacion';
import {
  botActivo,
  cobrosActivo,
  direccionWebhook,
  guardarBot,
  guardarCobros,
  leerBot,
  leerCobros,
  exigirVerificadorGmail,
  guardarVerificadorGmail,
  type FormBot,
  type FormCobros,
  type Pasarela,
} from '../../domain/ajustes/integraciones';
import {
  REMITENTE_POR_DEFECTO,
  completarConexionGmail,
  desconectarGmail,
  generarPkce,
  guardarConfigGmail,
  leerConfigGmail,
  serviciosGoogle,
  urlAutorizacionGoogle,
  type GmailConfig,
} from '../../domain/banco/gmail-cuenta';
import { ETIQUETAS_PASARELA } from '../../domain/ventas/plantillas';
import { contextoActual } from '../../state/contexto';
import { invocarNativo } from '../../state/nativo';
import { EnlaceExterno, Estado, Interruptor, Tarjeta, abrirFuera, useAjustesLeidos } from './comunes';

const FACTUS_DEVELOPERS = 'https://developers.factus.com.co';
const SITIO_BOT = 'kelvora.com';

const EJEMPLO_LINK: Record<Pasarela, string> = {
  '': 'https://tu-pasarela.com/pagar',
  wompi: 'https://checkout.wompi.co/l/tu-link',
  epayco: 'https://payco.link/tu-link',
  link_generico: 'https://tu-pasarela.com/pagar',
};

const DOCUMENTACION: Record<Pasarela, string> = {
  '': '#',
  wompi: 'https://docs.wompi.co',
  epayco: 'https://docs.epayco.co',
  link_generico: '#',
};

export interface FacturacionDianPanelProps {
  /** The card's form, held by the page so that its edits survive a change of tab. */
  edicion: EdicionLeida<FormFactus>;
}

const TITULO_FACTUS = { titulo: 'Facturación DIAN', linea: 'Conectar con Factus para enviar facturas a la DIAN', icono: Receipt };

export function FacturacionDianPanel({ edicion }: FacturacionDianPanelProps) {
  if (!edicion.form) {
    return (
      <Tarjeta {...TITULO_FACTUS} anchoCompleto extra={<CifraEnEspera />}>
        <BloqueEnEspera lineas={6} />
      </Tarjeta>
    );
  }
  return <FormularioFactus {...edicion} />;
}

function FormularioFactus({
  form,
  antes,
  cambiar: onCambio,
  guardado: alGuardar,
}: { form: FormFactus; antes: FormFactus } & Pick<EdicionLeida<FormFactus>, 'cambiar' | 'guardado'>) {
  const queryClient = useQueryClient();
  const toast = useToast();
  const [guardando, setGuardando] = useState(false);
  const [guardado, setGuardado] = useState(false);
  const [probando, setProbando] = useState(false);
  // Why the last connection test failed, kept on the card beside the fields to correct.
  const [fallo, setFallo] = useState<ErrorExplicado | null>(null);
  const temporizador = useRef<ReturnType<typeof setTimeout>>(undefined);
  const listo = factusListo(form);
  const sinPrueba = motivoSinPrueba(form);

  useEffect(() => () => clearTimeout(temporizador.current), []);

  async function guardar() {
    setGuardando(true);
    try {
      const enabled = await guardarFactus(contextoActual(), { antes, ahora: form });
      // The switch shows the value in force, which the sales card may have moved meanwhile.
      onCambio({ factus_enabled: enabled });
      alGuardar({ ...form, factus_enabled: enabled });
      void queryClient.invalidateQueries();
      toast.success('Ajustes guardados', enabled ? 'Factus activo' : 'Modo simulado');
      setGuardado(true);
      clearTimeout(temporizador.current);
      temporizador.current = setTimeout(() => setGuardado(false), 3000);
    } catch (error) {
      toast.error('No se pudo guardar', error);
    } finally {
      setGuardando(false);
    }
  }

  async function probar() {
    setProbando(true);
    setFallo(null);
    try {
      const ok = await probarConexionFactus(contextoActual(), { antes, ahora: form }, invocarNativo() ?? undefined);
      if (ok) toast.success('Conexión exitosa', 'Las credenciales de Factus son válidas');
      else toast.error('Sin conexión', 'Revisá las credenciales');
    } catch (error) {
      const motivo = explicarFalloConexion(error);
      setFallo(motivo);
      toast.error('Falló la conexión', motivo.frase);
    } finally {
      setProbando(false);
    }
  }

  return (
    <Tarjeta {...TITULO_FACTUS} anchoCompleto extra={<Estado activo={listo} si="activo" no="sin configurar" />}>
      {!listo && (
        <ClayHelper tone="help" title="¿Qué pasa si no configuro Factus?">
          Igual podés facturar en modo simulado: las facturas quedan guardadas localmente con un CUFE ficticio. Cuando
          cargues las credenciales de Factus, las facturas empiezan a ir a la DIAN de verdad.
        </ClayHelper>
      )}
      <Interruptor
        etiqueta="Habilitar envío a DIAN"
        linea="Requiere credenciales OAuth de Factus"
        activo={form.factus_enabled}
        onCambiar={(factus_enabled) => onCambio({ factus_enabled })}
      />
      <ClayHelper tone="info" title="Credenciales OAuth2">
        El soporte de Factus te entrega client_id, client_secret, email y contraseña. La app obtiene y renueva el token
        sola.
      </ClayHelper>
      <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
        <ClayInput label="Client ID" value={form.factus_client_id} onChange={(e) => onCambio({ factus_client_id: e.target.value })} />
        <ClayInput
          label="Client Secret"
          type="password"
          autoComplete="off"
          value={form.factus_client_secret}
          onChange={(e) => onCambio({ factus_client_secret: e.target.value })}
        />
        <ClayInput
          label="Email de la cuenta"
          type="email"
          placeholder="facturacion@tunegocio.co"
          value={form.factus_email}
          onChange={(e) => onCambio({ factus_email: e.target.value })}
        />
        <ClayInput
          label="Contraseña"
          type="password"
          autoComplete="off"
          value={form.factus_password}
          onChange={(e) => onCambio({ factus_password: e.target.value })}
        />
        <ClayInput label="URL de la API" value={form.factus_base_url} onChange={(e) => onCambio({ factus_base_url: e.target.value })} />
        <ClaySelect
          label="Ambiente"
          value={form.factus_ambiente}
          onChange={(e) => onCambio({ factus_ambiente: e.target.value, factus_base_url: baseDeAmbiente(e.target.value) })}
        >
          <option value="habilitacion">Pruebas (habilitación)</option>
          <option value="produccion">Producción — facturas reales</option>
        </ClaySelect>
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <ClayButton onClick={() => void guardar()} loading={guardando}>
          {guardado ? (
            <>
              <Check className="h-4 w-4" aria-hidden="true" /> Guardado
            </>
          ) : (
            'Guardar'
          )}
        </ClayButton>
        <ClayButton
          variant="outline"
          onClick={() => void probar()}
          disabled={probando || !listo}
          aria-describedby={sinPrueba ? 'factus-sin-prueba' : undefined}
        >
          {probando ? 'Probando…' : 'Probar conexión'}
        </ClayButton>
        <EnlaceExterno href={FACTUS_DEVELOPERS} className="text-caption">
          Abrir Factus Developers
        </EnlaceExterno>
      </div>
      {sinPrueba && (
        <p id="factus-sin-prueba" className="text-caption text-clay-muted">
          {sinPrueba}
        </p>
      )}
      {fallo && (
        <ClayHelper tone="warn" title="Falló la conexión">
          <p>{fallo.frase}</p>
          <DetalleProveedor detalle={fallo.detalle} />
        </ClayHelper>
      )}
    </Tarjeta>
  );
}

const TITULO_BOT = {
  titulo: `WhatsApp (${SITIO_BOT})`,
  linea: 'Atención y pedidos por WhatsApp; los pedidos entran a Mesas/Cocina',
  icono: MessageCircle,
};

export function WhatsappBotPanel() {
  const toast = useToast();
  const { form, antes, cambiar, guardado } = useEdicionLeida(useAjustesLeidos('bot', leerBot));
  const [guardando, setGuardando] = useState(false);

  if (!form) {
    return (
      <Tarjeta {...TITULO_BOT} extra={<CifraEnEspera />}>
        <BloqueEnEspera lineas={4} />
      </Tarjeta>
    );
  }

  async function guardar(ahora: FormBot, desde: FormBot) {
    setGuardando(true);
    try {
      await guardarBot(contextoActual(), { antes: desde, ahora });
      guardado(ahora);
      toast.success('Guardado', ahora.enabled ? 'kelvora activo' : 'kelvora desactivado');
    } catch (error) {
      toast.error('No se pudo guardar', error);
    } finally {
      setGuardando(false);
    }
  }

  return (
    <Tarjeta {...TITULO_BOT} extra={<Estado activo={botActivo(form)} si="activo" no="sin conectar" />}>
      <Interruptor etiqueta="Conectar kelvora" activo={form.enabled} onCambiar={(enabled) => cambiar({ enabled })} />
      <ClayInput
        label="API Key de kelvora"
        type="password"
        autoComplete="off"
        placeholder="••••••••"
        value={form.apiKey}
        onChange={(e) => cambiar({ apiKey: e.target.value })}
      />
      <ClayInput
        label="ID del negocio en kelvora"
        placeholder="Ej. resto-123"
        value={form.negocioId}
        onChange={(e) => cambiar({ negocioId: e.target.value })}
      />
      <ClayHelper tone="info" title="Cómo conecta los pedidos">
        Cuando un cliente pide por WhatsApp, kelvora le manda el pedido a QELO y se abre una orden con canal “WhatsApp” que
        aparece en Mesas y Cocina. La recepción en vivo la habilita la capa en la nube: necesita la dirección pública del
        webhook y la documentación de la API del bot.
      </ClayHelper>
      <div className="flex flex-wrap items-center gap-3">
        <ClayButton onClick={() => void guardar(form, antes)} loading={guardando}>
          <Save className="h-4 w-4" aria-hidden="true" /> Guardar
        </ClayButton>
        <EnlaceExterno href={`https://${SITIO_BOT}`} className="text-caption">
          Abrir {SITIO_BOT}
        </EnlaceExterno>
      </div>
    </Tarjeta>
  );
}

const TITULO_COBROS = { titulo: 'Cobros online', linea: 'Generá links de pago para WhatsApp y email', icono: Wallet };

export function CobrosPanel({ origen = window.location.origin }: { origen?: string }) {
  const toast = useToast();
  const { form, antes, cambiar, guardado } = useEdicionLeida(useAjustesLeidos('cobros', leerCobros));
  const [guardando, setGuardando] = useState(false);
  const webhook = direccionWebhook(origen);

  if (!form) {
    return (
      <Tarjeta {...TITULO_COBROS} extra={<CifraEnEspera />}>
        <BloqueEnEspera lineas={4} />
      </Tarjeta>
    );
  }

  async function copiar() {
    try {
      if (!navigator.clipboard) throw new Error('sin portapapeles');
      await navigator.clipboard.writeText(webhook);
      toast.success('URL copiada', 'Pegala en Wompi → Eventos / Webhooks.');
    } catch {
      toast.info('Copiá la URL manualmente', webhook);
    }
  }

  async function guardar(ahora: FormCobros, desde: FormCobros) {
    setGuardando(true);
    try {
      await guardarCobros(contextoActual(), { antes: desde, ahora });
      guardado(ahora);
      toast.success('Pagos configurados', ahora.gateway ? `Usando ${ETIQUETAS_PASARELA[ahora.gateway]}` : 'Gateway desactivado');
    } catch (error) {
      toast.error('No se pudo guardar', error);
    } finally {
      setGuardando(false);
    }
  }

  const documentacion = DOCUMENTACION[form.gateway];
  return (
    <Tarjeta {...TITULO_COBROS} extra={<Estado activo={cobrosActivo(form)} si="activo" no="sin configurar" />}>
      <ClayHelper tone="tip" title="¿Cómo funciona?">
        Creá un link de pago en el portal de comercios de tu pasarela (
        <EnlaceExterno href="https://comercios.wompi.co">Wompi</EnlaceExterno>,{' '}
        <EnlaceExterno href="https://dashboard.epayco.co">ePayco</EnlaceExterno>), pegá acá su URL base y cada factura arma
        el link con el monto exacto para mandárselo al cliente.
      </ClayHelper>
      <ClaySelect label="Pasarela" value={form.gateway} onChange={(e) => cambiar({ gateway: e.target.value as Pasarela })}>
        <option value="">— Desactivado —</option>
        <option value="wompi">Wompi</option>
        <option value="epayco">ePayco</option>
        <option value="link_generico">Otro (link genérico)</option>
      </ClaySelect>
      <ClayInput
        label="URL base del link de pago"
        placeholder={EJEMPLO_LINK[form.gateway]}
        hint="Vas a agregar el monto y la referencia automáticamente."
        value={form.baseUrl}
        onChange={(e) => cambiar({ baseUrl: e.target.value })}
      />
      <Interruptor
        etiqueta="Incluir saludo amable en el mensaje"
        linea="¡Hola! Te comparto el link para pagar tu factura."
        activo={form.incluirSaludo}
        onCambiar={(incluirSaludo) => cambiar({ incluirSaludo })}
      />
      {form.gateway === 'wompi' && (
        <div className="space-y-3 rounded-clay-md border border-clay-line p-3">
          <p className="text-body font-semibold text-clay-ink">Verificación automática (webhook)</p>
          <ClayHelper tone="info">
            Registrá esta URL en Wompi, en “Eventos / Webhooks”. Cuando un cliente paga, QELO lo verifica y lo concilia en
            “Banco → Pagos online verificados”.
          </ClayHelper>
          <div className="flex items-end gap-2">
            <div className="min-w-0 flex-1">
              <ClayInput label="URL del webhook" readOnly value={webhook} />
            </div>
            <ClayIconButton aria-label="Copiar URL del webhook" className="mb-1" onClick={() => void copiar()}>
              <Copy className="h-4 w-4" aria-hidden="true" />
            </ClayIconButton>
          </div>
          <ClaySelect
            label="Ambiente"
            value={form.wompiAmbiente}
            onChange={(e) => cambiar({ wompiAmbiente: e.target.value === 'produccion' ? 'produccion' : 'sandbox' })}
          >
            <option value="sandbox">Sandbox (pruebas)</option>
            <option value="produccion">Producción</option>
          </ClaySelect>
          <ClayInput
            label="Llave pública de Wompi"
            placeholder={form.wompiAmbiente === 'produccion' ? 'pub_prod_…' : 'pub_test_…'}
            hint="Se usa para reverificar transacciones. El secreto de eventos va solo en el servidor."
            value={form.wompiPublicKey}
            onChange={(e) => cambiar({ wompiPublicKey: e.target.value })}
          />
        </div>
      )}
      <SeccionGmail />
      <div className="flex flex-wrap items-center gap-3">
        {documentacion === '#' ? (
          <a href="#" className="text-caption font-semibold text-brand-700" onClick={(e) => e.preventDefault()}>
            Ver documentación
          </a>
        ) : (
          <EnlaceExterno href={documentacion} className="text-caption">
            Ver documentación
          </EnlaceExterno>
        )}
        <ClayButton onClick={() => void guardar(form, antes)} loading={guardando}>
          Guardar
        </ClayButton>
      </div>
    </Tarjeta>
  );
}

/** The sender addresses of the banks' transfer alerts offered as filters. */
const REMITENTES: readonly { valor: string; label: string }[] = [
  { valor: REMITENTE_POR_DEFECTO, label: 'Bancolombia' },
  { valor: 'notificaciones@nequi.com.co', label: 'Nequi (limitado)' },
  { valor: '', label: 'Otro / cualquiera' },
];

/** The Gmail connection that lets the bank page check transfers against the bank's alert mails. */
function SeccionGmail() {
  const toast = useToast();
  const [cfg, setCfg] = useState<GmailConfig | null>(null);
  const [clientId, setClientId] = useState('');
  const [remitente, setRemitente] = useState(REMITENTE_POR_DEFECTO);
  const [codigo, setCodigo] = useState('');
  const [trabajando, setTrabajando] = useState(false);

  const releer = useCallback(async () => {
    const leida = await consulta(contextoActual(), 'ajustes', leerConfigGmail);
    setCfg(leida);
    setClientId(leida.clientId);
    setRemitente(REMITENTES.some((r) => r.valor === leida.remitente) ? leida.remitente : '');
  }, []);

  useEffect(() => {
    // A state that cannot be read leaves the section hidden.
    releer().catch(() => setCfg(null));
  }, [releer]);

  if (!cfg) return null;

  async function conectar() {
    if (!cfg) return;
    if (clientId.trim() === '') {
      toast.error('Falta el Client ID', 'Pegá el Client ID de Google Cloud (OAuth).');
      return;
    }
    setTrabajando(true);
    try {
      const ctx = contextoActual();
      await guardarConfigGmail(ctx, { clientId, redirectUri: cfg.redirectUri, remitente });
      const { verifier, challenge } = await generarPkce();
      await guardarVerificadorGmail(ctx, verifier);
      const servicios = await consulta(ctx, 'ajustes', serviciosGoogle);
      await abrirFuera(urlAutorizacionGoogle({ clientId: clientId.trim(), redirectUri: cfg.redirectUri, challenge }, servicios));
      toast.info('Autorizá en Google', 'Luego pegá acá el código que te muestra.');
    } catch (error) {
      toast.error('No se pudo iniciar la conexión', error);
    } finally {
      setTrabajando(false);
    }
  }

  async function finalizar() {
    setTrabajando(true);
    try {
      const ctx = contextoActual();
      const verifier = await consulta(ctx, 'ajustes', exigirVerificadorGmail);
      await completarConexionGmail(ctx, codigo, verifier);
      await guardarVerificadorGmail(ctx, '');
      setCodigo('');
      await releer();
      toast.success('Gmail conectado', 'Ya puedo verificar abonos por correo.');
    } catch (error) {
      toast.error('No se pudo conectar', error);
    } finally {
      setTrabajando(false);
    }
  }

  async function desconectar() {
    setTrabajando(true);
    try {
      await desconectarGmail(contextoActual());
      await releer();
      toast.info('Gmail desconectado');
    } catch (error) {
      toast.error('No se pudo guardar', error);
    } finally {
      setTrabajando(false);
    }
  }

  return (
    <section aria-label="Verificar transferencias por correo (Gmail)" className="space-y-3 rounded-clay-md border border-clay-line p-3">
      <div className="flex items-start justify-between gap-2">
        <p className="flex items-center gap-2 text-body font-semibold text-clay-ink">
          <Mail className="h-4 w-4" aria-hidden="true" /> Verificar transferencias por correo (Gmail)
        </p>
        {cfg.conectado && <Estado activo si="conectado" no="" />}
      </div>
      <ClayHelper tone="tip">
        Activá las alertas por correo de tu banco y conectá ese Gmail: QELO lee los abonos reales para confirmar los
        pantallazos en “Banco → Verificar comprobante”. Necesitás un Client ID de OAuth de Google Cloud con la API de Gmail
        activada.
      </ClayHelper>
      {cfg.conectado ? (
        <div className="flex flex-wrap items-center justify-between gap-2">
          <p className="text-caption text-clay-ink">
            Cuenta: {cfg.email || 'Cuenta conectada'}
            {cfg.remitente ? ` · filtrando ${cfg.remitente}` : ''}
          </p>
          <ClayButton variant="outline" size="sm" onClick={() => void desconectar()} loading={trabajando}>
            <Unplug className="h-4 w-4" aria-hidden="true" /> Desconectar
          </ClayButton>
        </div>
      ) : (
        <>
          <ClayInput
            label="Google OAuth Client ID"
            placeholder="123456789-abc123.apps.googleusercontent.com"
            value={clientId}
            onChange={(e) => setClientId(e.target.value)}
          />
          <ClaySelect label="Banco que envía las alertas" value={remitente} onChange={(e) => setRemitente(e.target.value)}>
            {REMITENTES.map((r) => (
              <option key={r.label} value={r.valor}>
                {r.label}
              </option>
            ))}
          </ClaySelect>
          <ClayButton variant="soft" onClick={() => void conectar()} loading={trabajando}>
            <Mail className="h-4 w-4" aria-hidden="true" /> Conectar
          </ClayButton>
          <div className="flex items-end gap-2">
            <div className="min-w-0 flex-1">
              <ClayInput
                label="Código de Google"
                placeholder="pegá el código aquí"
                value={codigo}
                onChange={(e) => setCodigo(e.target.value)}
              />
            </div>
            <ClayButton className="mb-1" onClick={() => void finalizar()} disabled={codigo.trim() === '' || trabajando}>
              Finalizar
            </ClayButton>
          </div>
          <p className="break-all text-caption text-clay-muted">
            Redirect URI a registrar en Google: <code className="font-mono">{cfg.redirectUri}</code>
          </p>
        </>
      )}
    </section>
  );
}
