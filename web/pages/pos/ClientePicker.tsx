import { useState, type RefObject } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Search, UserPlus } from 'lucide-react';
import { ClayButton, ClayInput, ClayModal, ClaySelect } from '../../components';
import { consulta, type Contexto } from '../../domain/contexto';
import {
  buscarClientesPos,
  CLIENTE_POS_DEFECTO,
  clavesPos,
  type ClientePos,
  type ClienteRapido,
} from '../../domain/ventas/venta';

const TIPOS = ['CC', 'NIT', 'CE', 'PAS'] as const;

const formVacio = (): ClienteRapido => ({ nombre: '', tipo: 'CC', doc: '', email: '', tel: '' });

/** The quick form as the search text fills it: digits go to the document, anything else to the name. */
export function formDesdeBusqueda(texto: string): ClienteRapido {
  const t = texto.trim();
  const digitos = /^\d+$/.test(t);
  return { nombre: digitos ? '' : t, tipo: 'CC', doc: digitos ? t : '', email: '', tel: '' };
}

const inicial = (nombre: string) => nombre.charAt(0).toUpperCase();

export function ClientePicker({
  ctx,
  busqueda,
  setBusqueda,
  inputRef,
  onElegir,
  onCrear,
  onClose,
}: {
  ctx: Contexto;
  busqueda: string;
  setBusqueda: (texto: string) => void;
  inputRef: RefObject<HTMLInputElement>;
  onElegir: (cliente: ClientePos) => void;
  onCrear: (form: ClienteRapido) => Promise<boolean>;
  onClose: () => void;
}) {
  const [form, setForm] = useState<ClienteRapido>(() =>
    busqueda.trim().length > 1 ? formDesdeBusqueda(busqueda) : formVacio(),
  );
  const [creando, setCreando] = useState(false);
  const buscando = busqueda.length > 1;
  // Undefined until the search of the text typed answered: no match is said only once it did.
  const { data: encontrados } = useQuery({
    queryKey: clavesPos.clientes(ctx.empresaId, busqueda),
    queryFn: () => consulta(ctx, null, (h) => buscarClientesPos(h, busqueda, ctx.empresaId as number)),
    enabled: ctx.empresaId != null && buscando,
  });

  function cambiarBusqueda(texto: string) {
    setBusqueda(texto);
    if (texto.trim().length > 1) setForm(formDesdeBusqueda(texto));
  }

  async function crear() {
    setCreando(true);
    try {
      if (await onCrear(form)) setForm(formVacio());
    } finally {
      setCreando(false);
    }
  }

  const fila = (c: ClientePos, detalle: string) => (
    <li key={c.id}>
      <button
        type="button"
        onClick={() => onElegir(c)}
        className="flex w-full items-center gap-3 rounded-clay-md px-3 py-2 text-left hover:bg-clay-sunken"
      >
        <span className="flex h-9 w-9 flex-shrink-0 items-center justify-center rounded-full bg-brand-100 font-bold text-brand-700">
          {inicial(c.nombre)}
        </span>
        <span className="min-w-0 flex-1">
          <span className="block truncate text-body font-medium text-clay-ink">{c.nombre}</span>
          <span className="block text-caption text-clay-muted">{detalle}</span>
        </span>
      </button>
    </li>
  );

  return (
    <ClayModal open onClose={onClose} title="Elegir cliente">
      <div className="space-y-4">
        <ClayInput
          ref={inputRef}
          autoFocus
          aria-label="Buscar cliente"
          placeholder="Buscar por nombre o documento…"
          startAdornment={<Search className="h-4 w-4" aria-hidden="true" />}
          value={busqueda}
          onChange={(e) => cambiarBusqueda(e.target.value)}
        />
        <ul className="max-h-64 space-y-0.5 overflow-y-auto" aria-label="Clientes">
          {fila(CLIENTE_POS_DEFECTO, 'Por defecto')}
          {encontrados?.map((c) => fila(c, `${c.tipo_documento} ${c.numero_documento}`))}
        </ul>
        {busqueda.trim().length > 1 && (
          <section className="space-y-3 rounded-clay-lg bg-clay-sunken p-4" aria-label="Cliente nuevo">
            <h3 className="flex items-center gap-2 text-body font-semibold text-clay-ink">
              <UserPlus className="h-4 w-4" aria-hidden="true" />
              {encontrados === undefined
                ? 'Buscando clientes…'
                : encontrados.length > 0
                  ? '¿No está? Creá uno nuevo'
                  : 'Cliente nuevo — creá y usá al instante'}
            </h3>
            <ClayInput
              label="Nombre *"
              name="cliente_nombre"
              placeholder="Nombre del cliente"
              value={form.nombre}
              onChange={(e) => setForm({ ...form, nombre: e.target.value })}
            />
            <div className="grid grid-cols-[6rem_1fr] gap-2">
              <ClaySelect
                label="Tipo"
                name="cliente_tipo"
                value={form.tipo}
                onChange={(e) => setForm({ ...form, tipo: e.target.value as ClienteRapido['tipo'] })}
              >
                {TIPOS.map((t) => (
                  <option key={t} value={t}>
                    {t}
                  </option>
                ))}
              </ClaySelect>
              <ClayInput
                label="Documento"
                name="cliente_doc"
                placeholder="Opcional"
                inputMode="numeric"
                value={form.doc}
                onChange={(e) => setForm({ ...form, doc: e.target.value })}
              />
            </div>
            <div className="grid grid-cols-2 gap-2">
              <ClayInput
                label="Celular"
                name="cliente_tel"
                placeholder="300 123 4567"
                inputMode="tel"
                value={form.tel}
                onChange={(e) => setForm({ ...form, tel: e.target.value })}
              />
              <ClayInput
                label="Email"
                name="cliente_email"
                placeholder="cliente@correo.com"
                type="email"
                value={form.email}
                onChange={(e) => setForm({ ...form, email: e.target.value })}
              />
            </div>
            <ClayButton fullWidth disabled={!form.nombre.trim() || creando} onClick={() => void crear()}>
              Crear y usar
            </ClayButton>
          </section>
        )}
      </div>
    </ClayModal>
  );
}
