import { useState, type FormEvent } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { KeyRound, Power, ScrollText, UserPlus } from 'lucide-react';
import {
  ClayButton,
  ClayCard,
  ClayIconButton,
  ClayInput,
  ClayModal,
  ClaySelect,
  useConfirm,
  useToast,
} from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { ClayTableScroll } from '../../components/ClayTableScroll';
import { ClayTableSkeleton } from '../../components/ClayTableSkeleton';
import { BloqueEnEspera } from '../../components/Leido';
import { SinAcceso } from '../../components/SinAcceso';
import { claves } from '../../domain/claves';
import { consulta } from '../../domain/contexto';
import { listarAudit } from '../../domain/identidad/audit';
import { ROLES, ROL_DESC, ROL_LABEL, type Rol } from '../../domain/identidad/permisos';
import { crearUsuario, esUsuarioActivo, listarUsuarios, setActivo, setPin, setRol, type Usuario } from '../../domain/identidad/usuarios';
import { useAuth } from '../../state/auth-store';
import { cn } from '../../components/cn';
import { useContexto } from '../../state/contexto';
import { formatDate } from '../../components/format';

// Users and the audit log are shared by every company of the database.
const USUARIOS_KEY = claves('identidad')(null, 'usuarios');
const AUDIT_KEY = claves('identidad')(null, 'audit');
const AUDIT_LIMITE = 50;

interface FormUsuario {
  nombre: string;
  email: string;
  rol: Rol;
  pin: string;
}

const FORM_INICIAL: FormUsuario = { nombre: '', email: '', rol: 'cajero', pin: '' };

function Actividad() {
  const ctx = useContexto();
  const { data: entradas } = useQuery({
    queryKey: AUDIT_KEY,
    queryFn: () => consulta(ctx, 'usuarios', (h) => listarAudit(h, AUDIT_LIMITE)),
  });
  return (
    <ClayCard padding="lg">
      <h2 className="flex items-center gap-2 text-h2 font-semibold text-clay-ink">
        <ScrollText className="h-5 w-5 text-clay-muted" aria-hidden="true" />
        Registro de actividad
      </h2>
      {!entradas ? (
        <BloqueEnEspera />
      ) : entradas.length === 0 ? (
        <p className="py-8 text-center text-caption text-clay-muted">Sin actividad registrada</p>
      ) : (
        <ul aria-label="Registro de actividad" className="mt-3 max-h-80 divide-y divide-clay-line overflow-y-auto">
          {entradas.map((e) => (
            <li key={e.id} className="flex items-center gap-3 py-2 text-caption">
              <span className="font-mono text-brand-700">{e.accion}</span>
              <span className="min-w-0 flex-1 truncate text-clay-muted">
                {e.entidad ?? ''}
                {e.entidad_id != null ? ` #${e.entidad_id}` : ''}
              </span>
              <span className="text-clay-ink">{e.usuario ?? '—'}</span>
              <span className="text-clay-soft">{formatDate(e.created_at)}</span>
            </li>
          ))}
        </ul>
      )}
    </ClayCard>
  );
}

/** Local users: who signs in on this device and with what role. */
export default function UsuariosPage() {
  const queryClient = useQueryClient();
  const toast = useToast();
  const confirm = useConfirm();
  const ctx = useContexto();
  const yo = useAuth((s) => s.usuario);
  const can = useAuth((s) => s.can);
  const permitido = yo !== null && can('usuarios');

  const { data: usuarios } = useQuery({
    queryKey: USUARIOS_KEY,
    queryFn: () => consulta(ctx, 'usuarios', listarUsuarios),
    enabled: permitido,
  });
  const [nuevoAbierto, setNuevoAbierto] = useState(false);
  const [form, setForm] = useState<FormUsuario>(FORM_INICIAL);
  const [pinDe, setPinDe] = useState<Usuario | null>(null);
  const [nuevoPin, setNuevoPin] = useState('');

  if (!permitido) return <SinAcceso descripcion="Solo un administrador puede gestionar usuarios." />;

  const refrescar = () => void queryClient.invalidateQueries({ queryKey: USUARIOS_KEY });

  async function crear(e?: FormEvent) {
    e?.preventDefault();
    if (!form.nombre.trim() || !form.email.trim()) return;
    try {
      await crearUsuario(ctx, { nombre: form.nombre, email: form.email, rol: form.rol, pin: form.pin || null });
      toast.success('Usuario creado', form.nombre);
      setNuevoAbierto(false);
      setForm(FORM_INICIAL);
      refrescar();
    } catch (error) {
      toast.error('No se pudo crear', error);
    }
  }

  async function guardarPin(e?: FormEvent) {
    e?.preventDefault();
    if (!pinDe) return;
    try {
      await setPin(ctx, pinDe.id, nuevoPin === '' ? null : nuevoPin);
      toast.success(nuevoPin === '' ? 'PIN removido' : 'PIN actualizado', pinDe.nombre);
      setPinDe(null);
      setNuevoPin('');
      refrescar();
    } catch (error) {
      toast.error('No se pudo guardar', error);
    }
  }

  async function cambiarRol(u: Usuario, nuevo: Rol) {
    if (nuevo === u.rol) return;
    const si = await confirm({
      title: `Cambiar rol de ${u.nombre}`,
      description: `Pasará de "${ROL_LABEL[u.rol]}" a "${ROL_LABEL[nuevo]}". ${ROL_DESC[nuevo]}`,
      confirmLabel: 'Cambiar rol',
    });
    if (!si) return;
    try {
      await setRol(ctx, u.id, nuevo);
      refrescar();
      toast.success('Rol actualizado', `${u.nombre} → ${ROL_LABEL[nuevo]}`);
    } catch (error) {
      toast.error('No se pudo guardar', error);
    }
  }

  async function alternarActivo(u: Usuario) {
    if (u.id === yo?.id) {
      toast.error('No podés desactivar tu propio usuario');
      return;
    }
    const activo = esUsuarioActivo(u);
    const si = await confirm(
      activo
        ? { title: `Desactivar a ${u.nombre}`, description: 'No podrá iniciar sesión.', confirmLabel: 'Desactivar' }
        : { title: `Activar a ${u.nombre}`, description: 'Volverá a tener acceso.', confirmLabel: 'Activar' },
    );
    if (!si) return;
    try {
      await setActivo(ctx, u.id, !activo);
      refrescar();
    } catch (error) {
      toast.error('No se pudo guardar', error);
    }
  }

  const puedeCrear = form.nombre.trim() !== '' && form.email.trim() !== '';

  return (
    <div className="space-y-5">
      <div className="flex items-center justify-between gap-3">
        <div className="hidden lg:block">
          <h1 className="text-h1 font-bold text-clay-ink">Usuarios</h1>
          <p className="text-body text-clay-muted">Quién entra y qué puede hacer.</p>
        </div>
        <ClayButton type="button" size="lg" className="ml-auto" onClick={() => setNuevoAbierto(true)}>
          <UserPlus className="h-5 w-5" aria-hidden="true" />
          Nuevo usuario
        </ClayButton>
      </div>

      <ClayCard padding="none">
        {!usuarios ? (
          <ClayTableSkeleton rows={3} cols={5} />
        ) : (
          <ClayTableScroll>
            <table className="w-full text-left text-body">
              <thead className="border-b border-clay-line text-caption text-clay-muted">
                <tr>
                  <th className="px-4 py-3 font-medium">Usuario</th>
                  <th className="px-4 py-3 font-medium">Rol</th>
                  <th className="px-4 py-3 font-medium">PIN</th>
                  <th className="px-4 py-3 font-medium">Último ingreso</th>
                  <th className="px-4 py-3 text-right font-medium">Acciones</th>
                </tr>
              </thead>
              <tbody className="divide-y divide-clay-line">
                {usuarios.map((u) => {
                  const propio = u.id === yo?.id;
                  return (
                    <tr key={u.id} className={cn(!esUsuarioActivo(u) && 'opacity-50')}>
                      <td className="px-4 py-3">
                        <p className="font-semibold text-clay-ink">
                          {u.nombre}
                          {propio && <span className="ml-1.5 text-caption font-normal text-clay-soft">(vos)</span>}
                        </p>
                        <p className="text-caption text-clay-muted">{u.email}</p>
                      </td>
                      <td className="min-w-44 px-4 py-3">
                        <ClaySelect
                          aria-label={`Rol de ${u.nombre}`}
                          value={u.rol}
                          disabled={propio}
                          onChange={(e) => void cambiarRol(u, e.target.value as Rol)}
                        >
                          {ROLES.map((r) => (
                            <option key={r} value={r}>
                              {ROL_LABEL[r]}
                            </option>
                          ))}
                        </ClaySelect>
                      </td>
                      <td className="px-4 py-3">
                        <ClayBadge size="sm" dot tone={u.tiene_pin ? 'brand' : 'neutral'}>
                          {u.tiene_pin ? 'con PIN' : 'sin PIN'}
                        </ClayBadge>
                      </td>
                      <td className="px-4 py-3 text-caption text-clay-muted">
                        {u.last_login_at ? formatDate(u.last_login_at) : '—'}
                      </td>
                      <td className="px-4 py-3">
                        <div className="flex items-center justify-end gap-1">
                          <ClayButton
                            type="button"
                            variant="ghost"
                            size="sm"
                            aria-label={`PIN de ${u.nombre}`}
                            onClick={() => {
                              setPinDe(u);
                              setNuevoPin('');
                            }}
                          >
                            <KeyRound className="h-4 w-4" aria-hidden="true" />
                            PIN
                          </ClayButton>
                          <ClayIconButton
                            type="button"
                            size="sm"
                            title={esUsuarioActivo(u) ? 'Desactivar' : 'Activar'}
                            aria-label={`${esUsuarioActivo(u) ? 'Desactivar' : 'Activar'} a ${u.nombre}`}
                            onClick={() => void alternarActivo(u)}
                          >
                            <Power className="h-4 w-4" aria-hidden="true" />
                          </ClayIconButton>
                        </div>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </ClayTableScroll>
        )}
      </ClayCard>

      <Actividad />

      <ClayModal
        open={nuevoAbierto}
        onClose={() => setNuevoAbierto(false)}
        title="Nuevo usuario"
        footer={
          <div className="flex justify-end gap-2">
            <ClayButton type="button" variant="ghost" onClick={() => setNuevoAbierto(false)}>
              Cancelar
            </ClayButton>
            <ClayButton type="submit" form="form-nuevo-usuario" disabled={!puedeCrear}>
              Crear
            </ClayButton>
          </div>
        }
      >
        <form id="form-nuevo-usuario" className="space-y-4 py-2" onSubmit={(e) => void crear(e)}>
          <ClayInput
            name="nuevo_nombre"
            label="Nombre"
            value={form.nombre}
            onChange={(e) => setForm((f) => ({ ...f, nombre: e.target.value }))}
          />
          <ClayInput
            name="nuevo_email"
            label="Email"
            type="email"
            value={form.email}
            onChange={(e) => setForm((f) => ({ ...f, email: e.target.value }))}
          />
          <ClaySelect
            name="nuevo_rol"
            label="Rol"
            value={form.rol}
            onChange={(e) => setForm((f) => ({ ...f, rol: e.target.value as Rol }))}
          >
            {ROLES.map((r) => (
              <option key={r} value={r}>
                {ROL_LABEL[r]}
              </option>
            ))}
          </ClaySelect>
          <p className="rounded-clay-md bg-clay-sunken p-3 text-caption text-clay-muted">{ROL_DESC[form.rol]}</p>
          <ClayInput
            name="nuevo_pin"
            label="PIN (opcional)"
            type="password"
            inputMode="numeric"
            autoComplete="new-password"
            hint="Si lo dejás vacío, entra sin PIN"
            value={form.pin}
            onChange={(e) => setForm((f) => ({ ...f, pin: e.target.value }))}
          />
        </form>
      </ClayModal>

      <ClayModal
        open={pinDe !== null}
        onClose={() => setPinDe(null)}
        title={pinDe ? `PIN de ${pinDe.nombre}` : undefined}
        footer={
          <div className="flex justify-end gap-2">
            <ClayButton type="button" variant="ghost" onClick={() => setPinDe(null)}>
              Cancelar
            </ClayButton>
            <ClayButton type="submit" form="form-pin">
              Guardar
            </ClayButton>
          </div>
        }
      >
        <form id="form-pin" className="py-2" onSubmit={(e) => void guardarPin(e)}>
          <ClayInput
            name="nuevo_pin_usuario"
            label="Nuevo PIN"
            type="password"
            inputMode="numeric"
            autoComplete="new-password"
            hint="Dejalo vacío para quitar el PIN"
            value={nuevoPin}
            onChange={(e) => setNuevoPin(e.target.value)}
          />
        </form>
      </ClayModal>
    </div>
  );
}
