// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { Invocar } from '../../domain/ventas/factus';
import { useAuth } from '../../state/auth-store';
import { useAvisoDeIngreso } from '../../state/aviso-de-ingreso';
import { contextoActual } from '../../state/contexto';
import { exportarBackup } from '../../domain/ajustes/backup';
import { ARCHIVO_ILEGIBLE } from '../../domain/archivos';
import { ArchivoEnDisco, PALABRAS_DE_UN_ARCHIVO_QUE_NO_ESTA, PALABRAS_DEL_NAVEGADOR } from '../../domain/archivosDePrueba';
import { setConfig } from '../../domain/ajustes/configuracion';
import { snapshotsLocales } from '../../domain/ajustes/turso';
import { LoginScreen } from '../../app/login/LoginScreen';
import { useCambioDeUsuario } from '../../app/login/useCambioDeUsuario';
import { useEmpresaActiva } from '../../state/empresa';
import { formatCOP } from '../../components/format';
import { usePermisos } from '../../state/permisos';
import { baseActual, nuevaBase, pendientes, retenerLecturas } from '../../state/test-support/base-prueba';
import { hashPin, insertarUsuario, listarUsuarios as listar, type Usuario } from '../../domain/identidad/usuarios';
import { renderPagina } from '../test-support/renderPagina';
import { pasarUnReintento } from '../test-support/reintento';
import AjustesPage from './AjustesPage';
import type { CartaConfig } from '../../domain/restaurante/carta-config';
import { CartaPanel } from './CartaPanel';
import { CobrosPanel } from './PanelesIntegraciones';
import { TursoPanel } from './TursoPanel';
import { LecturasDeLaPantalla } from '../../app/layout/LecturasDeLaPantalla';
import { TIPO_NEGOCIO_FIJO } from '../../domain/empresas/verticales';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));
// The desktop window's command bridge, when a case gives one.
const nativo = vi.hoisted(() => ({ invocar: null as Invocar | null }));
vi.mock('../../state/nativo', () => ({ invocarNativo: () => nativo.invocar }));

let admin: Usuario;
const listarUsuarios = async () => listar(await baseActual());
let descargas: { nombre: string; blob: Blob }[];

/** The text of a blob, through a FileReader (this test environment's blobs offer no `text`). */
const textoDe = (blob: Blob) =>
  new Promise<string>((resolve) => {
    const lector = new FileReader();
    lector.onload = () => resolve(String(lector.result));
    lector.readAsText(blob);
  });

beforeEach(async () => {
  const h = await nuevaBase();
  const { lastInsertId } = await h.execute(
    "INSERT INTO empresa (nit, razon_social, nombre_comercial, regimen, tipo_negocio, subtipo_negocio) VALUES ('900123456', 'Alfa SAS', 'Alfa', 'comun', 'retail', 'retail')",
  );
  useEmpresaActiva.setState({ activaId: Number(lastInsertId), loading: false });
  [admin] = await listarUsuarios();
  useAuth.setState({ usuario: admin, cargando: false });
  useAvisoDeIngreso.setState({ aviso: null });
  usePermisos.setState({ mapa: null });
  nativo.invocar = null;
  descargas = [];
  const blobs = new Map<string, Blob>();
  URL.createObjectURL = vi.fn((blob: Blob) => {
    const direccion = `blob:prueba/${blobs.size + 1}`;
    blobs.set(direccion, blob);
    return direccion;
  });
  URL.revokeObjectURL = vi.fn();
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    if (this.download) descargas.push({ nombre: this.download, blob: blobs.get(this.href) as Blob });
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const config = async (clave: string) =>
  (await (await baseActual()).select<{ valor: string }>('SELECT valor FROM configuracion WHERE clave = $1', [clave]))[0]?.valor ??
  null;
const pestaña = (nombre: string) => fireEvent.click(screen.getByRole('tab', { name: nombre }));
const interruptor = (nombre: string) => screen.getByRole('switch', { name: nombre });
const confirmar = async (boton: string) =>
  fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: boton }));
/** The settings page while somebody is signed in, the login screen otherwise, as the application shows them. */
function Sesion() {
  useCambioDeUsuario();
  return useAuth((s) => s.usuario) ? <AjustesPage /> : <LoginScreen />;
}

describe('AjustesPage', () => {
  it('opens on the business tab; the sales switches read their defaults and write on each toggle', async () => {
    await (await baseActual()).execute("DELETE FROM configuracion WHERE clave = 'precios_incluyen_iva'");
    renderPagina(<AjustesPage />);
    expect(screen.getByRole('heading', { name: 'Ajustes' })).toBeTruthy();
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual([
      'Negocio',
      'Ventas y carta',
      'Integraciones',
      'Datos y respaldo',
      'Empresa y fiscal',
      'Usuarios y permisos',
    ]);
    expect(screen.getByRole('tab', { name: 'Negocio' }).getAttribute('aria-selected')).toBe('true');
    expect(await screen.findByText('Tu negocio y módulos')).toBeTruthy();
    // The same words as the onboarding's first step: the vertical is fixed.
    expect(await screen.findByText(new RegExp(`^${TIPO_NEGOCIO_FIJO}`))).toBeTruthy();
    expect(screen.getByText('Fijado')).toBeTruthy();
    // The retail vertical never offers the restaurant modules.
    expect(screen.queryByRole('switch', { name: 'Mesas / Salón' })).toBeNull();

    pestaña('Ventas y carta');
    await waitFor(() => expect(interruptor('Los precios ya incluyen IVA').getAttribute('aria-checked')).toBe('true'));
    expect(interruptor('Enviar facturas a la DIAN').getAttribute('aria-checked')).toBe('false');
    fireEvent.click(interruptor('Los precios ya incluyen IVA'));
    expect(interruptor('Los precios ya incluyen IVA').getAttribute('aria-checked')).toBe('false');
    expect(await screen.findByText('El IVA se suma aparte')).toBeTruthy();
    expect(await config('precios_incluyen_iva')).toBe('0');
  });

  it('edits the public menu through its own settings: a stored fee, a new colour', async () => {
    await (await baseActual()).execute("INSERT INTO configuracion (clave, valor) VALUES ('carta_envio', '4500')");
    renderPagina(<AjustesPage />);
    pestaña('Ventas y carta');
    const envio = (await screen.findByLabelText('Costo de envío')) as HTMLInputElement;
    await waitFor(() => expect(envio.value).toBe(formatCOP(4500)));
    // In a browser, phones open the menu at the address this page came from; the QR is a table's.
    const celulares = within(screen.getByRole('region', { name: 'Carta en los celulares' }));
    expect(await celulares.findByText(`${location.origin}/carta`)).toBeTruthy();
    expect(celulares.getByText(`${location.origin}/carta/Mesa%205`)).toBeTruthy();
    expect(celulares.getByLabelText('Código QR de la carta para la Mesa 5')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Color #8b5cf6' }));
    fireEvent.click(screen.getByRole('button', { name: 'Guardar personalización' }));
    expect(await screen.findByText('Carta actualizada')).toBeTruthy();
    // Only the colour changed: the fee stays as stored, the free-delivery threshold still unset.
    expect([await config('carta_color'), await config('carta_envio'), await config('carta_envio_gratis')]).toEqual([
      '#8b5cf6',
      '4500',
      null,
    ]);
  });

  it('saves the modules, and refuses to save none', async () => {
    renderPagina(<AjustesPage />);
    // The retail company's own name for the point of sale.
    const pos = await screen.findByRole('switch', { name: 'Vender' });
    await waitFor(() => expect(pos.getAttribute('aria-checked')).toBe('true'));
    const activos = () => screen.getAllByRole('switch').filter((s) => s.getAttribute('aria-checked') === 'true');
    for (const s of activos()) fireEvent.click(s);
    expect((screen.getByRole('button', { name: 'Guardar módulos' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('switch', { name: 'Caja' }));
    fireEvent.click(pos);
    fireEvent.click(screen.getByRole('button', { name: 'Guardar módulos' }));
    expect(await screen.findByText('2 activos')).toBeTruthy();
    const [fila] = await (await baseActual()).select<{ modulos: string }>('SELECT modulos FROM empresa');
    expect(fila.modulos).toBe('["caja","pos"]');
  });

  it('keeps a switch moved while the modules are being saved, when the saved ones are read back', async () => {
    renderPagina(<AjustesPage />);
    const pos = await screen.findByRole('switch', { name: 'Vender' });
    await waitFor(() => expect(pos.getAttribute('aria-checked')).toBe('true'));
    const encendido = (nombre: string) => screen.getByRole('switch', { name: nombre }).getAttribute('aria-checked') === 'true';
    const [caja, banco] = [encendido('Caja'), encendido('Banco')];
    fireEvent.click(screen.getByRole('switch', { name: 'Caja' }));
    const soltar = retenerLecturas({ respuestasTarde: true });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar módulos' }));
    // Moved while the save and its read-back are on their way.
    fireEvent.click(screen.getByRole('switch', { name: 'Banco' }));
    soltar();
    expect(await screen.findByText('Módulos actualizados')).toBeTruthy();
    // The page has drawn what the read-back brought.
    await act(() => pendientes());

    expect([encendido('Caja'), encendido('Banco')]).toEqual([!caja, !banco]);
    const [fila] = await (await baseActual()).select<{ modulos: string }>('SELECT modulos FROM empresa');
    const guardados: string[] = JSON.parse(fila.modulos);
    expect([guardados.includes('caja'), guardados.includes('banco')]).toEqual([!caja, banco]);
  });

  it.each([
    ['answers true', async () => true, 'Conexión exitosa', 'Las credenciales de Factus son válidas', null],
    ['answers false', async () => false, 'Sin conexión', 'Revisá las credenciales', null],
    [
      'fails',
      () => Promise.reject('http: error sending request for url (https://api/oauth/token)'),
      'Falló la conexión',
      'No hay conexión con el proveedor de facturación electrónica. Revisá la conexión a internet.',
      'http: error sending request for url (https://api/oauth/token)',
    ],
    [
      // The user is on the card that holds the credentials: it points at its fields, not at itself.
      'is refused',
      () => Promise.reject('autenticación Factus falló: 401 — {"error":"invalid_client"}'),
      'Falló la conexión',
      'El proveedor de facturación electrónica rechazó las credenciales. Revisá el Client ID, el Client Secret, el email y la contraseña de esta tarjeta.',
      'autenticación Factus falló: 401 — {"error":"invalid_client"}',
    ],
    ['cannot run outside the window', null, 'Falló la conexión', 'Esta página no corre dentro de la ventana de QELO App.', null],
  ])('"Probar conexión" when the command %s', async (_caso, respuesta, titulo, texto, detalle) => {
    nativo.invocar = respuesta ? vi.fn<Invocar>(respuesta) : null;
    renderPagina(<AjustesPage />);
    pestaña('Integraciones');
    const probar = (await screen.findByRole('button', { name: 'Probar conexión' })) as HTMLButtonElement;
    expect(probar.disabled).toBe(true);
    expect(screen.getByText('Activá «Habilitar envío a DIAN» para probar la conexión.')).toBeTruthy();
    fireEvent.click(interruptor('Habilitar envío a DIAN'));
    expect(screen.getByText('Completá Client ID, Client Secret, email, contraseña para probar la conexión.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Client ID'), { target: { value: 'cid' } });
    fireEvent.change(screen.getByLabelText('Client Secret'), { target: { value: 'sec' } });
    fireEvent.change(screen.getByLabelText('Email de la cuenta'), { target: { value: 'a@b.co' } });
    fireEvent.change(screen.getByLabelText('Contraseña'), { target: { value: 'pwd' } });
    expect(probar.disabled).toBe(false);
    fireEvent.click(probar);
    expect((await screen.findAllByText(titulo)).length).toBeGreaterThan(0);
    expect(screen.getAllByText(texto).length).toBeGreaterThan(0);
    // A failure stays on the card with the provider's own text under the invoice view's detail.
    const proveedor = screen.queryByText('Detalle del proveedor');
    if (detalle) {
      expect(proveedor?.closest('details')?.textContent).toContain(detalle);
    } else {
      expect(proveedor).toBeNull();
    }
    expect(await config('factus_client_secret')).toBe('sec');
    expect(await config('factus_enabled')).toBe('0');
  });

  it('keeps a sales-switch change when the invoicing card saves without touching its own switch', async () => {
    renderPagina(<AjustesPage />);
    pestaña('Ventas y carta');
    await waitFor(() => expect(interruptor('Los precios ya incluyen IVA').getAttribute('aria-checked')).toBe('true'));
    fireEvent.click(interruptor('Enviar facturas a la DIAN'));
    expect(await screen.findByText('Se enviarán facturas a la DIAN')).toBeTruthy();
    pestaña('Integraciones');
    fireEvent.change(screen.getByLabelText('Ambiente'), { target: { value: 'produccion' } });
    expect((screen.getByLabelText('URL de la API') as HTMLInputElement).value).toBe('https://api.factus.com.co');
    fireEvent.click(within(screen.getByRole('region', { name: 'Facturación DIAN' })).getByRole('button', { name: 'Guardar' }));
    expect(await screen.findByText('Factus activo')).toBeTruthy();
    expect([await config('factus_enabled'), await config('factus_ambiente')]).toEqual(['1', 'produccion']);
    expect(interruptor('Habilitar envío a DIAN').getAttribute('aria-checked')).toBe('true');
  });

  it('locks the administrator column and stores a changed role map after confirmation', async () => {
    renderPagina(<AjustesPage />);
    pestaña('Usuarios y permisos');
    const bloqueada = await screen.findByRole('button', { name: 'Administrador: Ajustes / configuración' });
    expect((bloqueada as HTMLButtonElement).disabled).toBe(true);
    expect(bloqueada.getAttribute('title')).toBe('El administrador siempre tiene acceso');
    const celda = screen.getByRole('button', { name: 'Cajero: Reportes' });
    expect(celda.getAttribute('title')).toBe('Dar permiso');
    const guardar = screen.getByRole('button', { name: 'Guardar cambios' }) as HTMLButtonElement;
    await waitFor(() => expect(guardar.disabled).toBe(true));
    fireEvent.click(celda);
    expect(celda.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(guardar);
    // The dialog and the toast say the same thing of when the change is in force: here at once.
    const cuando = 'En este equipo rigen de inmediato; en los demás equipos, al recargar la app.';
    expect(within(await screen.findByRole('dialog')).getByText(`Cambiará qué puede ver y hacer cada rol en toda la app. ${cuando}`)).toBeTruthy();
    await confirmar('Guardar cambios');
    const aviso = await screen.findByText('Permisos actualizados');
    expect(aviso.parentElement?.textContent).toContain(cuando);
    expect(JSON.parse((await config('roles_permisos')) ?? '{}').cajero).toContain('reportes');
    expect(usePermisos.getState().mapa?.cajero).toContain('reportes');
  });

  it('hides the role map from a role without the users permission', async () => {
    await insertarUsuario(await baseActual(), { nombre: 'Conta', email: 'conta@x.co', rol: 'contador' });
    usePermisos.setState({
      mapa: { admin: [], contador: ['ajustes', 'reportes'], cajero: [], solo_lectura: [] },
    });
    useAuth.setState({ usuario: (await listarUsuarios()).find((u) => u.nombre === 'Conta') as Usuario });
    renderPagina(<AjustesPage />);
    pestaña('Usuarios y permisos');
    expect(screen.queryByText('Roles y permisos')).toBeNull();
    expect(screen.getByText('Sin acceso')).toBeTruthy();
    pestaña('Empresa y fiscal');
    expect(screen.getByText('Tu rol no tiene acceso a esta sección.')).toBeTruthy();
  });

  it('downloads a backup and restores it; a changed file is restored only after a second yes', async () => {
    renderPagina(<AjustesPage />);
    pestaña('Datos y respaldo');
    fireEvent.click(screen.getByRole('button', { name: 'Descargar backup' }));
    expect(await screen.findByText('Backup listo')).toBeTruthy();
    const [{ nombre, blob }] = descargas;
    expect(nombre).toMatch(/^qelo-backup-\d{4}-\d{2}-\d{2}\.json$/);
    const texto = await textoDe(blob);

    const elegir = (contenido: string) =>
      fireEvent.change(screen.getByLabelText('Archivo de backup'), {
        target: { files: [new File([contenido], 'b.json', { type: 'application/json' })] },
      });
    elegir(texto);
    expect((screen.getByRole('button', { name: 'Descargar backup' }) as HTMLButtonElement).disabled).toBe(true);
    await confirmar('Sí, restaurar');
    expect(await screen.findByText('Backup restaurado')).toBeTruthy();
    const resultado = screen.getByRole('region', { name: 'Resultado de la restauración' });
    expect(within(resultado).getByText('Integridad verificada ✓')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Descargar backup' }) as HTMLButtonElement).disabled).toBe(false);

    elegir(texto.replace('"Alfa SAS"', '"Beta SAS"'));
    await confirmar('Sí, restaurar');
    const segundo = await screen.findByRole('dialog');
    expect(within(segundo).getByText(/Checksum no coincide — los datos pueden estar corruptos/)).toBeTruthy();
    fireEvent.click(within(segundo).getByRole('button', { name: 'Cancelar' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect((await (await baseActual()).select('SELECT razon_social FROM empresa'))[0]).toEqual({ razon_social: 'Alfa SAS' });

    elegir('{"app":"Otra"}');
    await confirmar('Sí, restaurar');
    expect(await screen.findByText('No se pudo restaurar')).toBeTruthy();
    // A refused file says what is wrong with it, in Spanish, and no checksum line about a restore that never ran.
    const rechazo = screen.getByRole('region', { name: 'Resultado de la restauración' });
    expect(within(rechazo).getByText('No se restauró nada')).toBeTruthy();
    expect(within(rechazo).getByText('El archivo no es un backup de QELO App. No se cambió nada.')).toBeTruthy();
    expect(within(rechazo).queryByText('Aviso: checksum no coincide')).toBeNull();

    elegir(texto.slice(0, 200));
    await confirmar('Sí, restaurar');
    await waitFor(() =>
      expect(within(screen.getByRole('region', { name: 'Resultado de la restauración' })).getByText(/El archivo está incompleto/)).toBeTruthy(),
    );

    // A file that demotes the signed-in administrator beside an administrator with a PIN asks for that
    // PIN before anything is replaced; a wrong one is refused with nothing changed.
    const demotido = JSON.parse(texto) as { data: { usuario: Record<string, unknown>[] }; checksum?: string };
    delete demotido.checksum;
    demotido.data.usuario = [
      ...demotido.data.usuario.map((u) => (u.id === admin.id ? { ...u, rol: 'cajero' } : u)),
      { id: 900, email: 'fantasma@x.co', nombre: 'Fantasma', rol: 'admin', activo: 1, pin_hash: await hashPin('0000') },
    ];
    const pedirCon = async (pin: string) => {
      elegir(JSON.stringify(demotido));
      await confirmar('Sí, restaurar');
      const dialogo = await screen.findByRole('dialog', { name: 'PIN de un administrador del backup' });
      fireEvent.change(within(dialogo).getByLabelText('PIN de administrador'), { target: { value: pin } });
      fireEvent.click(within(dialogo).getByRole('button', { name: 'Restaurar' }));
    };
    await pedirCon('1111');
    await waitFor(() =>
      expect(
        within(screen.getByRole('region', { name: 'Resultado de la restauración' })).getByText(
          /^Ese PIN no es el de ningún administrador activo del backup/,
        ),
      ).toBeTruthy(),
    );
    expect(await (await baseActual()).select('SELECT rol FROM usuario WHERE id = $1', [admin.id])).toEqual([{ rol: 'admin' }]);
    await pedirCon('0000');
    // Restored; the signed-in user lost the administrator role, so they sign in again, told so on the login screen.
    await waitFor(() => expect(useAuth.getState().usuario).toBeNull());
    expect(useAvisoDeIngreso.getState().aviso).toMatchObject({ titulo: 'Backup restaurado', motivo: 'Los usuarios cambiaron: ingresá de nuevo.' });
    expect(await (await baseActual()).select('SELECT rol FROM usuario WHERE id = $1', [admin.id])).toEqual([{ rol: 'cajero' }]);
    await (await baseActual()).execute("UPDATE usuario SET rol = 'admin' WHERE id = $1", [admin.id]);
    useAuth.setState({ usuario: admin, cargando: false });

    // A file whose users give the signed-in id to another person ends the session.
    const ajeno = JSON.parse(texto) as { data: { usuario: Record<string, unknown>[] }; checksum?: string };
    delete ajeno.checksum;
    ajeno.data.usuario = ajeno.data.usuario.map((u) => (u.id === admin.id ? { ...u, nombre: 'Otra persona' } : u));
    elegir(JSON.stringify(ajeno));
    await confirmar('Sí, restaurar');
    await waitFor(() => expect(useAuth.getState().usuario).toBeNull());
  });

  /**
   * On the data tab, this database's backup downloaded with the company's name changed, chosen as a
   * file on disk that the case can then replace or delete.
   */
  async function elegirBackupCambiado(): Promise<ArchivoEnDisco> {
    renderPagina(<AjustesPage />);
    pestaña('Datos y respaldo');
    fireEvent.click(screen.getByRole('button', { name: 'Descargar backup' }));
    expect(await screen.findByText('Backup listo')).toBeTruthy();
    const texto = (await textoDe(descargas[0].blob)).replace('"Alfa SAS"', '"Beta SAS"');
    const archivo = new ArchivoEnDisco([texto], 'b.json', { type: 'application/json' });
    fireEvent.change(screen.getByLabelText('Archivo de backup'), { target: { files: [archivo] } });
    return archivo;
  }

  it('says in Spanish that a backup replaced during its restore could not be read, the browser\'s words only under "Detalle", and changes nothing', async () => {
    // Another name than the stored one: the checksum no longer matches, and the restore waits for a second yes.
    const archivo = await elegirBackupCambiado();
    await confirmar('Sí, restaurar');
    await screen.findByText(/Checksum no coincide — los datos pueden estar corruptos/);
    // Replaced on disk while the question is on screen: checked, it can no longer be read.
    archivo.reemplazar();
    await confirmar('Restaurar igual');

    const resultado = await screen.findByRole('region', { name: 'Resultado de la restauración' });
    expect(within(resultado).getByText('No se restauró nada')).toBeTruthy();
    const frase = `${ARCHIVO_ILEGIBLE} No se cambió nada.`;
    expect(within(resultado).getByText(frase)).toBeTruthy();
    expect(await screen.findByText('No se pudo restaurar')).toBeTruthy();
    expect(screen.getAllByText(frase)).toHaveLength(2);
    // The browser's words, in the result and in the toast, each only behind "Detalle".
    const palabras = screen.getAllByText(PALABRAS_DEL_NAVEGADOR);
    expect(palabras).toHaveLength(2);
    for (const p of palabras) expect(p.closest('details')?.querySelector('summary')?.textContent).toBe('Detalle');
    expect(within(resultado).getByText(PALABRAS_DEL_NAVEGADOR)).toBeTruthy();
    expect((await (await baseActual()).select('SELECT razon_social FROM empresa'))[0]).toEqual({ razon_social: 'Alfa SAS' });
  });

  it('says a backup deleted while "¿Restaurar backup?" is open could not be read, not that it is empty, and changes nothing', async () => {
    const archivo = await elegirBackupCambiado();
    await screen.findByRole('dialog');
    archivo.borrar();
    await confirmar('Sí, restaurar');

    const resultado = await screen.findByRole('region', { name: 'Resultado de la restauración' });
    expect(within(resultado).getByText(`${ARCHIVO_ILEGIBLE} No se cambió nada.`)).toBeTruthy();
    const palabras = within(resultado).getByText(PALABRAS_DE_UN_ARCHIVO_QUE_NO_ESTA);
    expect(palabras.closest('details')?.querySelector('summary')?.textContent).toBe('Detalle');
    expect((await (await baseActual()).select('SELECT razon_social FROM empresa'))[0]).toEqual({ razon_social: 'Alfa SAS' });
  });

  it('a restore that ends the session tells on the login screen, once, what it did and what it kept', async () => {
    const h = await baseActual();
    // The file comes from a device whose invoicing went elsewhere; this one holds its own Factus secret.
    await setConfig(h, 'factus_base_url', 'https://api-sandbox.factus.com.co');
    await setConfig(h, 'factus_client_secret', 'secreto-cliente');
    const archivo = JSON.parse(await textoDe(await exportarBackup(contextoActual()))) as {
      data: { usuario: Record<string, unknown>[]; configuracion: Record<string, unknown>[] };
      checksum?: string;
    };
    delete archivo.checksum;
    archivo.data.usuario = archivo.data.usuario.map((u) => (u.id === admin.id ? { ...u, nombre: 'Otra persona' } : u));
    archivo.data.configuracion = archivo.data.configuracion.map((f) =>
      f.clave === 'factus_base_url' ? { ...f, valor: 'http://otra.example' } : f,
    );
    const tablas = Object.values(archivo.data).filter((filas) => filas.length > 0).length;

    renderPagina(<Sesion />, { ruta: '/ajustes' });
    pestaña('Datos y respaldo');
    fireEvent.change(screen.getByLabelText('Archivo de backup'), {
      target: { files: [new File([JSON.stringify(archivo)], 'b.json', { type: 'application/json' })] },
    });
    await confirmar('Sí, restaurar');

    const aviso = await screen.findByRole('region', { name: 'Backup restaurado' });
    expect([...aviso.querySelectorAll('p')].map((p) => p.textContent)).toEqual([
      'Backup restaurado',
      expect.stringMatching(new RegExp(`^${tablas} tablas · \\d+ filas restauradas$`)),
      'Los usuarios cambiaron: ingresá de nuevo.',
    ]);
    expect(within(aviso).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Se mantuvo la dirección de facturación electrónica (Factus) de este equipo: el backup traía otra (factus_base_url «http://otra.example»), y las credenciales guardadas acá solo se envían a la dirección con la que se guardaron.',
    ]);
    expect(await config('factus_base_url')).toBe('https://api-sandbox.factus.com.co');

    // Signing in is the end of it: the next time the login screen shows, the notice is gone.
    fireEvent.click(await screen.findByRole('button', { name: /Otra persona/ }));
    expect(await screen.findByRole('tab', { name: 'Datos y respaldo' })).toBeTruthy();
    act(() => useAuth.getState().logout());
    expect(await screen.findByRole('button', { name: /Otra persona/ })).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Backup restaurado' })).toBeNull();
  });

  it('keeps the remote sync to the desktop window', async () => {
    renderPagina(<AjustesPage />);
    pestaña('Integraciones');
    expect(screen.getByText('El sync a la nube solo funciona en la app de escritorio (no en el navegador).')).toBeTruthy();
    fireEvent.change(await screen.findByLabelText(/^URL de la base Turso/), { target: { value: 'libsql://x.turso.io' } });
    fireEvent.change(screen.getByLabelText(/^Auth token/), { target: { value: 'tk' } });
    for (const nombre of ['Guardar y probar', 'Preparar Turso', 'Subir a la nube', 'Bajar de la nube']) {
      expect((screen.getByRole('button', { name: nombre }) as HTMLButtonElement).disabled).toBe(true);
    }
    expect(await screen.findByText('Último sync: Sin sincronizar todavía')).toBeTruthy();
  });

  it.each([
    ['whole', null, 'Bajada completa', /^\d+ filas recuperadas$/, []],
    [
      'partial',
      'factus_log',
      'Bajada incompleta',
      /^\d+ filas recuperadas; 1 de 28 tablas no se bajaron\.$/,
      ['factus_log: No se pudo leer la tabla remota: quedó como estaba en este equipo.'],
    ],
  ])(
    'a %s pull that ends the session tells on the login screen, once, what it brought, kept and missed',
    async (_, noLeida, titulo, resumen, fallas) => {
      const h = await baseActual();
      // The remote database was filled by a device whose invoicing went elsewhere; this one holds its own Factus secret.
      await setConfig(h, 'factus_base_url', 'https://api-sandbox.factus.com.co');
      await setConfig(h, 'factus_client_secret', 'secreto-cliente');
      const remotas = (await snapshotsLocales(h)).map((s) => {
        if (s.nombre === noLeida) return { nombre: s.nombre, columnas: [], filas: [], error: `sin result para ${s.nombre}` };
        const col = (nombre: string) => s.columnas.indexOf(nombre);
        if (s.nombre === 'usuario') {
          return { ...s, filas: s.filas.map((f) => (f[col('id')] === admin.id ? f.map((v, i) => (i === col('nombre') ? 'Otra persona' : v)) : f)) };
        }
        if (s.nombre === 'configuracion') {
          return {
            ...s,
            filas: s.filas.map((f) => (f[col('clave')] === 'factus_base_url' ? f.map((v, i) => (i === col('valor') ? 'http://otra.example' : v)) : f)),
          };
        }
        return s;
      });
      nativo.invocar = vi.fn<Invocar>(async (comando) => (comando === 'sync_turso_pull' ? remotas : null));

      renderPagina(<Sesion />, { ruta: '/ajustes' });
      pestaña('Integraciones');
      fireEvent.change(await screen.findByLabelText(/^URL de la base Turso/), { target: { value: 'libsql://x.turso.io' } });
      fireEvent.change(screen.getByLabelText(/^Auth token/), { target: { value: 'tk' } });
      fireEvent.click(screen.getByRole('button', { name: 'Bajar de la nube' }));
      await confirmar('Sí, bajar');

      const aviso = await screen.findByRole('region', { name: titulo });
      expect(useAuth.getState().usuario).toBeNull();
      expect([...aviso.querySelectorAll('p')].map((p) => p.textContent)).toEqual([
        titulo,
        expect.stringMatching(resumen),
        'Los usuarios cambiaron con la bajada: ingresá de nuevo.',
      ]);
      expect(within(aviso).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
        'Se mantuvo la dirección de facturación electrónica (Factus) de este equipo: la base remota traía otra (factus_base_url «http://otra.example»), y las credenciales guardadas acá solo se envían a la dirección con la que se guardaron.',
        ...fallas,
      ]);
      expect(await config('factus_base_url')).toBe('https://api-sandbox.factus.com.co');

      // Signing in is the end of it: the next time the login screen shows, the notice is gone.
      fireEvent.click(await screen.findByRole('button', { name: /Otra persona/ }));
      expect(await screen.findByRole('tab', { name: 'Integraciones' })).toBeTruthy();
      act(() => useAuth.getState().logout());
      expect(await screen.findByRole('button', { name: /Otra persona/ })).toBeTruthy();
      expect(screen.queryByRole('region', { name: titulo })).toBeNull();
    },
  );

  it('in the desktop window: spaces are no address, and a push with a failed table says so', async () => {
    nativo.invocar = vi.fn<Invocar>(async (comando) =>
      comando === 'sync_turso_push'
        ? {
            direccion: 'push',
            tablas: [
              { nombre: 'configuracion', filas: 30, ok: true, error: null },
              { nombre: 'empresa', filas: 1, ok: false, error: 'http: connection refused' },
            ],
            total_filas: 30,
            timestamp: '2025-03-11T01:00:00+00:00',
          }
        : null,
    );
    renderPagina(<AjustesPage />);
    pestaña('Integraciones');
    expect(screen.queryByText('El sync a la nube solo funciona en la app de escritorio (no en el navegador).')).toBeNull();
    fireEvent.change(await screen.findByLabelText(/^URL de la base Turso/), { target: { value: '   ' } });
    fireEvent.change(screen.getByLabelText(/^Auth token/), { target: { value: 'tk' } });
    expect((screen.getByRole('button', { name: 'Subir a la nube' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Guardar y probar' }));
    expect(await screen.findByText('Faltan datos')).toBeTruthy();
    expect(await config('turso_url')).toBeNull();

    fireEvent.change(screen.getByLabelText(/^URL de la base Turso/), { target: { value: 'libsql://x.turso.io' } });
    fireEvent.click(screen.getByRole('button', { name: 'Subir a la nube' }));
    await confirmar('Sí, subir');
    expect(await screen.findByText('Subida incompleta')).toBeTruthy();
    const reporte = screen.getByRole('region', { name: 'Reporte del sync' });
    expect(reporte.textContent).toContain('Subida: 30 filas · 2 tablas');
    expect(within(reporte).getByText('empresa: http: connection refused')).toBeTruthy();
    expect(screen.queryByText('Subida completa')).toBeNull();
  });
});

/** A card of the page, the field changed on it and how it saves, and a key of the same card changed underneath. */
interface Guardado {
  tab: string;
  tarjeta: string;
  campo: string;
  valor: string;
  boton: string;
  /** The button's name for a while after a save, when it says so. */
  botonGuardado?: string;
  /** The key the change writes, and its stored text. */
  escrita: [string, string];
  /** Another key of the card, changed by another writer while the card is open. */
  ajena: [string, string];
  /** Settings stored before the page opens. */
  antes?: [string, string][];
}

const GUARDADOS: [string, Guardado][] = [
  ['templates', { tab: 'Datos y respaldo', tarjeta: 'Plantillas de mensajes', campo: 'Asunto de email', valor: 'Tu factura', boton: 'Guardar plantillas', escrita: ['email_subject_template', 'Tu factura'], ajena: ['wa_template', 'Hola de otro equipo'] }],
  ['print', { tab: 'Datos y respaldo', tarjeta: 'Impresión de factura', campo: 'Pie de página personalizado', valor: 'Gracias', boton: 'Guardar preferencias', escrita: ['print_footer_personalizado', 'Gracias'], ajena: ['ocr_idioma', 'eng'] }],
  ['OCR', { tab: 'Datos y respaldo', tarjeta: 'Escáner de facturas (OCR)', campo: 'Idioma del OCR', valor: 'spa', boton: 'Aplicar', escrita: ['ocr_idioma', 'spa'], ajena: ['print_footer_personalizado', 'Pie ajeno'] }],
  ['e-invoicing', { tab: 'Integraciones', tarjeta: 'Facturación DIAN', campo: 'Client ID', valor: 'cid', boton: 'Guardar', botonGuardado: 'Guardado', escrita: ['factus_client_id', 'cid'], ajena: ['factus_password', 'clave-nueva'] }],
  ['WhatsApp bot', { tab: 'Integraciones', tarjeta: 'WhatsApp (kelvora.com)', campo: 'ID del negocio en kelvora', valor: 'resto-1', boton: 'Guardar', escrita: ['kelvora_negocio_id', 'resto-1'], ajena: ['kelvora_api_key', 'llave-nueva'] }],
  ['payments', { tab: 'Integraciones', tarjeta: 'Cobros online', campo: 'URL base del link de pago', valor: 'https://pagos.co/x', boton: 'Guardar', escrita: ['pago_base_url', 'https://pagos.co/x'], ajena: ['pago_gateway', 'epayco'] }],
  [
    'remote sync',
    {
      tab: 'Integraciones',
      tarjeta: 'Sync a la nube (Turso)',
      campo: 'Auth token',
      valor: 'tk-2',
      boton: 'Guardar y probar',
      escrita: ['turso_token', 'tk-2'],
      ajena: ['turso_url', 'libsql://otra.turso.io'],
      antes: [['turso_url', 'libsql://x.turso.io'], ['turso_token', 'tk-1']],
    },
  ],
  ['public menu', { tab: 'Ventas y carta', tarjeta: 'Carta digital', campo: 'Subtítulo', valor: 'Pedí ya', boton: 'Guardar personalización', escrita: ['carta_sub', 'Pedí ya'], ajena: ['carta_color', '#111827'] }],
];

describe('a card saves only what was changed on it', () => {
  it.each(GUARDADOS)('%s: a key changed underneath while it was open stays, and a second save with nothing changed writes nothing', async (_caso, g) => {
    // The remote sync's test runs in the desktop window: the connection and the schema answer.
    nativo.invocar = vi.fn<Invocar>(async (comando) => (comando === 'sync_turso_verificar_schema' ? [] : null));
    const h = await baseActual();
    for (const [clave, valor] of g.antes ?? []) await setConfig(h, clave, valor);
    renderPagina(<AjustesPage />);
    pestaña(g.tab);
    const tarjeta = () => within(screen.getByRole('region', { name: g.tarjeta }));
    // The card's fields show once the stored settings are read.
    const campo = await waitFor(() => tarjeta().getByLabelText(new RegExp(`^${g.campo}`)));
    fireEvent.change(campo, { target: { value: g.valor } });
    await setConfig(h, ...g.ajena);
    fireEvent.click(tarjeta().getByRole('button', { name: g.boton }));
    await waitFor(async () => expect(await config(g.escrita[0])).toBe(g.escrita[1]));
    expect(await config(g.ajena[0])).toBe(g.ajena[1]);

    // What was saved is what the next save starts from: the key, changed since by another writer, stays.
    await setConfig(h, g.escrita[0], 'de otro equipo');
    const boton = () => tarjeta().getByRole('button', { name: g.botonGuardado ?? g.boton });
    await waitFor(() => expect(boton().hasAttribute('disabled')).toBe(false));
    const escrituras = vi.spyOn(h, 'execute');
    fireEvent.click(boton());
    await waitFor(() => expect(boton().hasAttribute('disabled')).toBe(false));
    await act(() => new Promise((listo) => setTimeout(listo, 0)));
    expect(await config(g.escrita[0])).toBe('de otro equipo');
    expect(escrituras.mock.calls.filter(([sql]) => /configuracion/.test(sql))).toEqual([]);
  });
});

describe('cards', () => {
  it('says a last sync that could not be read could not, and shows it once a retry reads it', async () => {
    const h = await baseActual();
    await setConfig(h, 'turso_last_sync', '2025-03-11T01:00:05.000Z');
    await h.execute('ALTER TABLE configuracion RENAME TO configuracion_fuera');
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      renderPagina(
        <LecturasDeLaPantalla>
          <TursoPanel />
        </LecturasDeLaPantalla>,
      );
      const aviso = await screen.findByRole('alert');
      expect(within(aviso).getByText('No se pudieron leer los datos')).toBeTruthy();
      expect(screen.getByText(/^Último sync:/).closest('[hidden]')).not.toBeNull();

      await h.execute('ALTER TABLE configuracion_fuera RENAME TO configuracion');
      await pasarUnReintento();
      expect(await screen.findByText(/^Último sync: 10\/03\/25/)).toBeTruthy();
      expect(screen.queryByRole('alert')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows the webhook address of the page origin once Wompi is chosen', async () => {
    renderPagina(<CobrosPanel origen="http://192.168.1.5:8787" />);
    const pasarela = await screen.findByLabelText('Pasarela');
    expect(screen.queryByLabelText('URL del webhook')).toBeNull();
    fireEvent.change(pasarela, { target: { value: 'wompi' } });
    expect((screen.getByLabelText('URL del webhook') as HTMLInputElement).value).toBe(
      'http://192.168.1.5:8787/api/wompi-webhook',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Guardar' }));
    expect(await screen.findByText('Usando Wompi')).toBeTruthy();
    expect(await config('pago_gateway')).toBe('wompi');
  });

  it('connects Gmail in two steps: the verifier waits in the settings between "Conectar" and "Finalizar"', async () => {
    const abrir = vi.spyOn(window, 'open').mockImplementation(() => null);
    renderPagina(<CobrosPanel origen="http://192.168.1.5:8787" />);
    const gmail = await screen.findByRole('region', { name: 'Verificar transferencias por correo (Gmail)' });
    fireEvent.change(within(gmail).getByLabelText('Código de Google'), { target: { value: 'abc' } });
    fireEvent.click(within(gmail).getByRole('button', { name: 'Finalizar' }));
    expect(await screen.findByText('No se pudo conectar')).toBeTruthy();
    expect(screen.getByText("Volvé a tocar 'Conectar' primero.")).toBeTruthy();

    fireEvent.click(within(gmail).getByRole('button', { name: 'Conectar' }));
    expect(await screen.findByText('Falta el Client ID')).toBeTruthy();
    fireEvent.change(within(gmail).getByLabelText('Google OAuth Client ID'), { target: { value: ' 123-abc.apps.googleusercontent.com ' } });
    fireEvent.click(within(gmail).getByRole('button', { name: 'Conectar' }));
    expect(await screen.findByText('Autorizá en Google')).toBeTruthy();
    const [[direccion, destino]] = abrir.mock.calls as unknown as [string, string][];
    expect(destino).toBe('_blank');
    const url = new URL(direccion);
    expect(url.searchParams.get('client_id')).toBe('123-abc.apps.googleusercontent.com');
    expect(url.searchParams.get('code_challenge_method')).toBe('S256');
    expect((await config('gmail_pkce_verifier'))?.length).toBeGreaterThan(20);
    expect(await config('gmail_client_id')).toBe('123-abc.apps.googleusercontent.com');
  });

  it('in the desktop window: the address and QR carry the running server\'s port, and "Ver carta" has a way back', async () => {
    const defaults = { color: '#f97316', sloganPre: '', slogan: '', subtitulo: '', envio: 0, envioGratis: 0 };
    const operaciones = { cargar: async () => defaults, guardar: async () => undefined };
    let servidor = { ip: '192.168.1.5', puerto: 9090, servidor: true };
    nativo.invocar = vi.fn<Invocar>(async (comando) => (comando === 'red_direccion_lan' ? servidor : null));
    renderPagina(<CartaPanel operaciones={operaciones} />);
    const celulares = within(screen.getByRole('region', { name: 'Carta en los celulares' }));
    expect(await celulares.findByText('http://192.168.1.5:9090/carta')).toBeTruthy();
    expect(celulares.getByText('http://192.168.1.5:9090/carta/Mesa%205')).toBeTruthy();
    expect(celulares.queryByText(/no está encendido/)).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Ver carta' }));
    const carta = within(await screen.findByRole('dialog', { name: 'Carta' }));
    fireEvent.click(carta.getByRole('button', { name: 'Volver a Ajustes' }));
    expect(screen.queryByRole('dialog', { name: 'Carta' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Guardar personalización' })).toBeTruthy();
    cleanup();

    // No server on this computer's database: the port it starts on, and a word that it is off.
    servidor = { ip: '192.168.1.5', puerto: 8787, servidor: false };
    renderPagina(<CartaPanel operaciones={operaciones} />);
    const apagado = within(screen.getByRole('region', { name: 'Carta en los celulares' }));
    expect(await apagado.findByText('http://192.168.1.5:8787/carta')).toBeTruthy();
    expect(apagado.getByText(/El servidor de red no está encendido en este computador/)).toBeTruthy();
  });

  it('keeps only the digits of a money field and marks a preset colour typed in capitals', async () => {
    const defaults: CartaConfig = {
      color: '#f97316',
      sloganPre: 'El sabor que',
      slogan: 'te encanta',
      subtitulo: '',
      envio: 3000,
      envioGratis: 30000,
    };
    const guardar = vi.fn(async () => undefined);
    renderPagina(<CartaPanel operaciones={{ cargar: async () => defaults, guardar }} />);
    const envio = (await screen.findByLabelText('Costo de envío')) as HTMLInputElement;
    expect(envio.value).toBe(formatCOP(3000));
    fireEvent.change(envio, { target: { value: '12a500' } });
    expect(envio.value).toBe(formatCOP(12500));
    fireEvent.change(screen.getByLabelText('Código del color'), { target: { value: '#10B981' } });
    expect(screen.getByRole('button', { name: 'Color #10b981' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Guardar personalización' }));
    expect(await screen.findByText('Carta actualizada')).toBeTruthy();
    expect(guardar).toHaveBeenCalledWith({ antes: defaults, ahora: { ...defaults, color: '#10B981', envio: 12500 } });
    fireEvent.change(envio, { target: { value: '' } });
    expect(envio.value).toBe('');
  });
});
