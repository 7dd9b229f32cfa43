import { useState, type FormEvent } from 'react';
import { useQuery } from '@tanstack/react-query';
import { ArrowLeft, ChevronRight, Download, KeyRound } from 'lucide-react';
import { ClayButton, ClayCard, ClayInput, useToast } from '../../components';
import { claves } from '../../domain/claves';
import { mensajeDeError } from '../../domain/errores';
import { PinEnEspera, esUsuarioActivo, listarUsuarios, type Usuario } from '../../domain/identidad/usuarios';
import { useAuth } from '../../state/auth-store';
import { db, IS_DESKTOP } from '../../lib/db';
import { loginConCorreo, loginConGoogle } from '../../state/nube/cliente';
import { CLOUD_ENABLED } from '../../state/nube/config';
import { ROL_LABEL } from '../../state/permisos';
import { cn } from '../../components/cn';
import { userColor, userInitials } from '../layout/nav';
import { FormularioPin } from './FormularioPin';

/** The users offered on the login list; shared by every company. */
export const USUARIOS_LOGIN_KEY = claves('identidad')(null, 'usuarios', 'login');

function GoogleMark() {
  return (
    <svg viewBox="0 0 48 48" className="h-5 w-5" aria-hidden="true">
      <path
        fill="#FFC107"
        d="M43.6 20.5H42V20H24v8h11.3C33.7 32.7 29.2 36 24 36c-6.6 0-12-5.4-12-12s5.4-12 12-12c3.1 0 5.8 1.2 7.9 3.1l5.7-5.7C34 6.1 29.3 4 24 4 12.9 4 4 12.9 4 24s8.9 20 20 20 20-8.9 20-20c0-1.3-.1-2.4-.4-3.5z"
      />
      <path
        fill="#FF3D00"
        d="M6.3 14.7l6.6 4.8C14.7 15.1 19 12 24 12c3.1 0 5.8 1.2 7.9 3.1l5.7-5.7C34 6.1 29.3 4 24 4 16.3 4 9.7 8.3 6.3 14.7z"
      />
      <path
        fill="#4CAF50"
        d="M24 44c5.2 0 9.9-2 13.4-5.2l-6.2-5.2C29.2 35.1 26.7 36 24 36c-5.2 0-9.6-3.3-11.3-7.9l-6.5 5C9.5 39.6 16.2 44 24 44z"
      />
      <path
        fill="#1976D2"
        d="M43.6 20.5H42V20H24v8h11.3c-.8 2.2-2.2 4.2-4.1 5.6l6.2 5.2C37 39.2 44 34 44 24c0-1.3-.1-2.4-.4-3.5z"
      />
    </svg>
  );
}

/** Sign-in card: pick a user, then type the PIN when the user has one. */
export function LoginForm({ onForgot }: { onForgot: () => void }) {
  const toast = useToast();
  const login = useAuth((s) => s.login);
  const [elegido, setElegido] = useState<Usuario | null>(null);
  const [pin, setPin] = useState('');
  const [entrando, setEntrando] = useState(false);
  const [correoAbierto, setCorreoAbierto] = useState(false);
  const [correo, setCorreo] = useState('');
  const [clave, setClave] = useState('');
  const [entrandoCorreo, setEntrandoCorreo] = useState(false);

  const { data: usuarios } = useQuery({
    queryKey: USUARIOS_LOGIN_KEY,
    queryFn: async () => listarUsuarios(await db()),
  });
  const activos = (usuarios ?? []).filter(esUsuarioActivo);

  /** Signs in; says why not (a wrong PIN, or the wait after too many) and answers whether it did. */
  async function entrar(usuario: Usuario, conPin: string): Promise<boolean> {
    setEntrando(true);
    try {
      if (await login(usuario.id, conPin)) return true;
      toast.error('PIN incorrecto');
    } catch (error) {
      // Only a wrong PIN is "PIN incorrecto": any other failure says what it was.
      toast.error(error instanceof PinEnEspera ? error.message : mensajeDeError(error));
    } finally {
      setEntrando(false);
    }
    return false;
  }

  async function elegir(usuario: Usuario) {
    if (entrando) return;
    if (usuario.tiene_pin) {
      setElegido(usuario);
      setPin('');
      return;
    }
    await entrar(usuario, '');
  }

  async function enviarPin(e: FormEvent) {
    e.preventDefault();
    if (!elegido || !pin || entrando) return;
    if (!(await entrar(elegido, pin))) setPin('');
  }

  async function google() {
    try {
      await loginConGoogle();
    } catch (e) {
      toast.error('No se pudo iniciar sesión con Google', e);
    }
  }

  // On success the cloud session listener signs a local user in, and the gate opens.
  async function enviarCorreo(e: FormEvent) {
    e.preventDefault();
    if (entrandoCorreo || !correo || !clave) return;
    setEntrandoCorreo(true);
    try {
      await loginConCorreo(correo.trim(), clave);
    } catch (error) {
      toast.error('No se pudo iniciar sesión', error);
    } finally {
      setEntrandoCorreo(false);
    }
  }

  return (
    <ClayCard padding="lg">
      <h1 className="text-h1 text-clay-ink">{elegido ? `Hola, ${elegido.nombre.split(' ')[0]}` : 'Iniciá sesión'}</h1>
      <p className="mt-1 text-caption text-clay-muted">
        {elegido ? 'Ingresá tu PIN para continuar' : CLOUD_ENABLED ? 'Entrá con Google o elegí tu usuario' : 'Elegí tu usuario'}
      </p>

      {/* A build without cloud accounts offers no cloud sign-in at all: only the users of this device. */}
      {!elegido && CLOUD_ENABLED && (
        <div className="mt-5">
          <ClayButton type="button" variant="outline" fullWidth onClick={() => void google()}>
            <GoogleMark />
            Continuar con Google
          </ClayButton>
          {correoAbierto ? (
            <form className="mt-3 space-y-3" onSubmit={enviarCorreo}>
              <ClayInput
                type="email"
                aria-label="Correo"
                placeholder="Correo"
                autoComplete="email"
                autoFocus
                value={correo}
                onChange={(e) => setCorreo(e.target.value)}
              />
              <ClayInput
                type="password"
                aria-label="Contraseña"
                placeholder="Contraseña"
                autoComplete="current-password"
                value={clave}
                onChange={(e) => setClave(e.target.value)}
              />
              <ClayButton type="submit" fullWidth disabled={entrandoCorreo || !correo || !clave}>
                {entrandoCorreo ? 'Entrando…' : 'Entrar con correo'}
              </ClayButton>
              <button
                type="button"
                onClick={() => setCorreoAbierto(false)}
                className="mx-auto block text-caption font-semibold text-clay-muted hover:text-clay-ink"
              >
                Cancelar
              </button>
            </form>
          ) : (
            <button
              type="button"
              onClick={() => setCorreoAbierto(true)}
              className="mx-auto mt-3 block text-caption font-semibold text-brand-700 hover:underline"
            >
              Entrar con correo y contraseña
            </button>
          )}
          <div className="my-5 flex items-center gap-3 text-caption text-clay-soft">
            <span className="h-px flex-1 bg-clay-line" />
            o con tu usuario
            <span className="h-px flex-1 bg-clay-line" />
          </div>
        </div>
      )}

      {elegido ? (
        <FormularioPin pin={pin} onPin={setPin} entrando={entrando} onSubmit={(e) => void enviarPin(e)} className="mt-5 space-y-3">
          <button
            type="button"
            onClick={() => {
              setElegido(null);
              setPin('');
            }}
            className="mx-auto flex items-center gap-1.5 text-caption font-semibold text-clay-muted hover:text-clay-ink"
          >
            <ArrowLeft className="h-4 w-4" aria-hidden="true" />
            Elegir otro usuario
          </button>
        </FormularioPin>
      ) : usuarios && activos.length === 0 ? (
        <p className="rounded-clay-md bg-clay-sunken p-4 text-center text-caption text-clay-muted">
          No hay usuarios activos. Pedile acceso al administrador.
        </p>
      ) : (
        <ul aria-label="Usuarios" className="space-y-2">
          {activos.map((usuario) => (
            <li key={usuario.id}>
              <button
                type="button"
                disabled={entrando}
                onClick={() => void elegir(usuario)}
                className="flex w-full items-center gap-3 rounded-clay-md border border-clay-line p-3 text-left transition-all hover:bg-clay-sunken disabled:opacity-60 tap-safe"
              >
                <span
                  aria-hidden="true"
                  className={cn(
                    'flex h-10 w-10 flex-shrink-0 items-center justify-center rounded-full text-caption font-bold text-white',
                    userColor(usuario.color),
                  )}
                >
                  {userInitials(usuario.nombre)}
                </span>
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-body font-semibold text-clay-ink">{usuario.nombre}</span>
                  <span className="block text-caption text-clay-muted">{ROL_LABEL[usuario.rol] ?? usuario.rol}</span>
                </span>
                <ChevronRight className="h-4 w-4 text-clay-soft" aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}

      <div className="mt-6 flex items-center justify-between gap-3 text-caption">
        <button
          type="button"
          onClick={onForgot}
          className="flex items-center gap-1.5 font-semibold text-clay-muted hover:text-clay-ink"
        >
          <KeyRound className="h-4 w-4" aria-hidden="true" />
          ¿Olvidaste tu PIN?
        </button>
        {!IS_DESKTOP && (
          <a href="/download/" className="flex items-center gap-1.5 font-semibold text-brand-700 hover:underline">
            <Download className="h-4 w-4" aria-hidden="true" />
            Descargar app
          </a>
        )}
      </div>

      <p className="mt-4 text-center text-caption text-clay-soft">
        ¿Necesitás una cuenta? Las crea el administrador desde <strong>Ajustes → Usuarios y permisos</strong>.
      </p>
    </ClayCard>
  );
}
