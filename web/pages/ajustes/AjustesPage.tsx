import { useState, type ComponentType, type ReactNode } from 'react';
import { Building2, Database, FileText, Plug, ShoppingCart, Users } from 'lucide-react';
import { ClayChip } from '../../components/ClayChip';
import { SinAcceso } from '../../components/SinAcceso';
import { useEdicionLeida } from '../../components/formularioDialogo';
import { leerFormFactus } from '../../domain/ajustes/facturacion';
import { leerPreferencias } from '../../domain/ajustes/preferencias';
import { cargarCartaConfig, guardarCartaConfig } from '../../domain/restaurante/carta-config';
import type { Permiso } from '../../domain/identidad/permisos';
import { useAuth } from '../../state/auth-store';
import { cn } from '../../components/cn';
import { contextoActual } from '../../state/contexto';
import { getTheme, type ThemeChoice } from '../../state/theme';
import CertificadosPage from '../certificados/CertificadosPage';
import EmpresaPage from '../empresa/EmpresaPage';
import ResolucionesPage from '../resoluciones/ResolucionesPage';
import UsuariosPage from '../usuarios/UsuariosPage';
import { CartaPanel, type OperacionesCarta } from './CartaPanel';
import { NegocioModulosPanel } from './NegocioModulosPanel';
import { CopiasSeguridadPanel, DatosPruebaPanel, type ResultadoMostrado } from './PanelesDatos';
import { useAjustesLeidos } from './comunes';
import { CobrosPanel, FacturacionDianPanel, WhatsappBotPanel } from './PanelesIntegraciones';
import { AparienciaPanel, ImpresionPanel, OcrPanel, PlantillasPanel } from './PanelesPreferencias';
import { RolesPermisosPanel } from './RolesPermisosPanel';
import { TursoPanel } from './TursoPanel';
import { VentasPosPanel } from './VentasPosPanel';

export const AJUSTES_TABS = [
  { id: 'negocio', label: 'Negocio', icon: Building2 },
  { id: 'ventas', label: 'Ventas y carta', icon: ShoppingCart },
  { id: 'integraciones', label: 'Integraciones', icon: Plug },
  { id: 'datos', label: 'Datos y respaldo', icon: Database },
  { id: 'fiscal', label: 'Empresa y fiscal', icon: FileText },
  { id: 'usuarios', label: 'Usuarios y permisos', icon: Users },
] as const;

type TabId = (typeof AJUSTES_TABS)[number]['id'];

/** Each fiscal page keeps the permission of its own route inside the tab. */
export const AJUSTES_FISCAL_TABS: readonly { id: string; label: string; pagina: ComponentType; permiso: Permiso }[] = [
  { id: 'empresa', label: 'Datos de empresa', pagina: EmpresaPage, permiso: 'empresas' },
  { id: 'resoluciones', label: 'Resoluciones DIAN', pagina: ResolucionesPage, permiso: 'ajustes' },
  { id: 'certificados', label: 'Certificados de retención', pagina: CertificadosPage, permiso: 'gastos' },
];

/** The public menu's settings, as the public menu reads them. */
const OPERACIONES_CARTA: OperacionesCarta = {
  cargar: cargarCartaConfig,
  guardar: (edicion) => guardarCartaConfig(contextoActual(), edicion),
};

function FiscalTabs() {
  const [activa, setActiva] = useState(AJUSTES_FISCAL_TABS[0].id);
  const can = useAuth((s) => s.can);
  const tab = AJUSTES_FISCAL_TABS.find((t) => t.id === activa) ?? AJUSTES_FISCAL_TABS[0];
  const Pagina = tab.pagina;
  return (
    <div className="space-y-4 lg:col-span-2">
      <div className="flex flex-wrap gap-2" role="group" aria-label="Secciones fiscales">
        {AJUSTES_FISCAL_TABS.map((t) => (
          <ClayChip key={t.id} active={t.id === activa} onSelect={() => setActiva(t.id)}>
            {t.label}
          </ClayChip>
        ))}
      </div>
      {can(tab.permiso) ? <Pagina /> : <SinAcceso descripcion="Tu rol no tiene acceso a esta sección." />}
    </div>
  );
}

function Columna({ children }: { children: ReactNode }) {
  return <div className="space-y-4 lg:col-span-2">{children}</div>;
}

/** Settings of the business, its integrations and its data, in six tabs. */
export default function AjustesPage() {
  const can = useAuth((s) => s.can);
  const [tab, setTab] = useState<TabId>('negocio');
  // The page-level forms are read once, when the page opens; their unsaved edits survive a change
  // of tab, and each save writes only what was changed on its card.
  const factus = useEdicionLeida(useAjustesLeidos('factus', leerFormFactus));
  const prefs = useEdicionLeida(useAjustesLeidos('preferencias', leerPreferencias));
  const [tema, setTema] = useState<ThemeChoice>(getTheme);
  const [ocupado, setOcupado] = useState(false);
  const [restauracion, setRestauracion] = useState<ResultadoMostrado | null>(null);

  const herramientas = { ocupado, setOcupado };

  return (
    <div className="mx-auto max-w-5xl space-y-5">
      <div>
        <h1 className="text-h1 font-bold text-clay-ink">Ajustes</h1>
        <p className="text-body text-clay-muted">Configurá tu negocio, integraciones y datos</p>
      </div>

      <div role="tablist" aria-label="Secciones de ajustes" className="flex gap-2 overflow-x-auto pb-1">
        {AJUSTES_TABS.map(({ id, label, icon: Icono }) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            className={cn(
              'flex flex-shrink-0 items-center gap-2 rounded-clay-md px-4 py-2 text-caption font-semibold transition-all tap-safe',
              tab === id ? 'bg-brand-500 text-white shadow-clay-brand' : 'bg-clay-sunken text-clay-muted hover:bg-clay-line',
            )}
          >
            <Icono className="h-4 w-4" aria-hidden="true" />
            {label}
          </button>
        ))}
      </div>

      <div role="tabpanel" className="grid grid-cols-1 gap-4 lg:grid-cols-2">
        {tab === 'negocio' && <NegocioModulosPanel />}
        {tab === 'ventas' && (
          <>
            <VentasPosPanel />
            <CartaPanel operaciones={OPERACIONES_CARTA} />
            <AparienciaPanel tema={tema} onTema={setTema} />
          </>
        )}
        {tab === 'integraciones' && (
          <>
            <FacturacionDianPanel edicion={factus} />
            <WhatsappBotPanel />
            <CobrosPanel />
            <TursoPanel />
          </>
        )}
        {tab === 'datos' && (
          <>
            <CopiasSeguridadPanel {...herramientas} resultado={restauracion} setResultado={setRestauracion} />
            <PlantillasPanel edicion={prefs} />
            <ImpresionPanel edicion={prefs} />
            <OcrPanel edicion={prefs} />
            <DatosPruebaPanel {...herramientas} />
          </>
        )}
        {tab === 'fiscal' && <FiscalTabs />}
        {tab === 'usuarios' && (
          <Columna>
            {can('usuarios') && <RolesPermisosPanel />}
            <UsuariosPage />
          </Columna>
        )}
      </div>
    </div>
  );
}
