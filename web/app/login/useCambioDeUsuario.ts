import { useEffect, useRef } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { useToast } from '../../components';
import { useAuth } from '../../state/auth-store';
import { descartarAvisoDeIngreso } from '../../state/aviso-de-ingreso';

/**
 * A change of user starts over. A sign-out (or a switch straight to another user) goes to the start
 * page, so the next user does not land on the previous user's page (often one their role may not
 * open); every sign-in and sign-out takes away the toasts shown so far, which were not the new
 * user's. A sign-in from the login screen keeps the address the login was shown at: the start page
 * after a sign-out, or the one typed before anybody signed in. What the login screen was told to
 * show once (a restore or a remote pull that ended the session) stays through the sign-out and goes
 * with the next sign-in.
 */
export function useCambioDeUsuario(): void {
  const usuarioId = useAuth((s) => s.usuario?.id ?? null);
  const cargando = useAuth((s) => s.cargando);
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const { clear } = useToast();
  const visto = useRef<number | null | undefined>(undefined);

  useEffect(() => {
    if (cargando) return;
    const antes = visto.current;
    visto.current = usuarioId;
    // The user the page starts with keeps the address the page was opened at.
    if (antes === undefined || antes === usuarioId) return;
    clear();
    if (usuarioId !== null) descartarAvisoDeIngreso();
    const salio = antes !== null;
    // The public menu is no signed-in page: it stays where it is.
    if (salio && pathname !== '/' && !pathname.startsWith('/carta')) navigate('/', { replace: true });
  }, [usuarioId, cargando, pathname, clear, navigate]);
}
