import { useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { BookOpen, CircleHelp, Keyboard, Lightbulb, Mail, MessageCircle, Search, type LucideIcon } from 'lucide-react';
import { ClayCard } from '../../components/ClayCard';
import { ClayModal } from '../../components/ClayModal';
import { cn } from '../../components/cn';
import { SUPPORT_EMAIL } from '../../state/marca';
import { KeyCap } from './KeyCap';

/** The support chat; a build for another support desk points it elsewhere. */
const SUPPORT_WHATSAPP_URL: string = import.meta.env.VITE_SUPPORT_WHATSAPP_URL || 'https://wa.me/573000000000';

interface TarjetaProps {
  icon: LucideIcon;
  tile: string;
  titulo: string;
  children: ReactNode;
  trailing?: ReactNode;
  onClick?: () => void;
}

function Tarjeta({ icon: Icon, tile, titulo, children, trailing, onClick }: TarjetaProps) {
  const contenido = (
    <>
      <span className={cn('flex h-11 w-11 shrink-0 items-center justify-center rounded-clay-md', tile)}>
        <Icon className="h-5 w-5" aria-hidden="true" />
      </span>
      <span className="min-w-0 flex-1">
        <span className="block text-body font-semibold text-clay-ink">{titulo}</span>
        <span className="block text-caption text-clay-muted">{children}</span>
      </span>
      {trailing}
    </>
  );
  if (!onClick) {
    return (
      <ClayCard variant="sunken" padding="sm" className="flex items-center gap-3">
        {contenido}
      </ClayCard>
    );
  }
  return (
    <ClayCard variant="sunken" padding="sm" interactive className="p-0">
      <button type="button" onClick={onClick} className="flex w-full items-center gap-3 p-3 text-left">
        {contenido}
      </button>
    </ClayCard>
  );
}

export interface HelpFabProps {
  onOpenCommand: () => void;
}

/** The round violet help button and its small help dialog. */
export function HelpFab({ onOpenCommand }: HelpFabProps) {
  const [open, setOpen] = useState(false);
  const navigate = useNavigate();
  const close = () => setOpen(false);

  return (
    <>
      <button
        type="button"
        aria-label="Ayuda"
        data-tour="help-fab"
        onClick={() => setOpen(true)}
        className={cn(
          'fixed z-20 flex h-12 w-12 items-center justify-center rounded-full print:hidden',
          'bg-accent-violet text-white shadow-clay-md transition-all hover:brightness-110 active:scale-95 tap-safe',
          'right-4 bottom-[calc(5rem+var(--safe-bottom))] lg:right-6 lg:bottom-6',
        )}
      >
        <CircleHelp className="h-6 w-6" aria-hidden="true" />
      </button>

      <ClayModal
        open={open}
        onClose={close}
        variant="sheet"
        size="md"
        title="¿Cómo te ayudamos?"
        description="Buscá una respuesta, abrí el glosario o escribinos."
      >
        <div className="space-y-2 pb-2">
          <Tarjeta
            icon={Search}
            tile="bg-brand-100 text-brand-600"
            titulo="Buscar cualquier cosa"
            trailing={<KeyCap>Ctrl+K</KeyCap>}
            onClick={() => {
              close();
              onOpenCommand();
            }}
          >
            Ir a una página, crear, buscar un término
          </Tarjeta>
          <Tarjeta
            icon={BookOpen}
            tile="bg-violet-100 text-accent-violet"
            titulo="Preguntas frecuentes"
            onClick={() => {
              close();
              navigate('/ayuda');
            }}
          >
            ¿Qué es CUFE, IVA, resolución DIAN?
          </Tarjeta>
          <Tarjeta icon={Lightbulb} tile="bg-amber-100 text-amber-700" titulo="Tip del día">
            Podés escanear facturas con foto en Gastos → Escanear
          </Tarjeta>
          <Tarjeta icon={Keyboard} tile="bg-sky-100 text-accent-sky" titulo="Atajos útiles">
            <KeyCap>Ctrl+K</KeyCap> búsqueda · <KeyCap>F1</KeyCap> producto · <KeyCap>F9</KeyCap> emitir
          </Tarjeta>

          <div className="grid grid-cols-2 gap-2 pt-1">
            <a href={SUPPORT_WHATSAPP_URL} target="_blank" rel="noopener noreferrer" className="h-full">
              <ClayCard
                padding="sm"
                interactive
                className="flex h-full items-center justify-center gap-2 border border-brand-200 bg-brand-50"
              >
                <MessageCircle className="h-4 w-4 text-brand-600" aria-hidden="true" />
                <span className="text-caption font-semibold text-brand-700">WhatsApp</span>
              </ClayCard>
            </a>
            <a href={`mailto:${SUPPORT_EMAIL}`} className="h-full">
              <ClayCard
                padding="sm"
                interactive
                className="flex h-full items-center justify-center gap-2 border border-violet-200 bg-violet-50"
              >
                <Mail className="h-4 w-4 text-accent-violet" aria-hidden="true" />
                <span className="text-caption font-semibold text-accent-violet">Email</span>
              </ClayCard>
            </a>
          </div>
        </div>
      </ClayModal>
    </>
  );
}
