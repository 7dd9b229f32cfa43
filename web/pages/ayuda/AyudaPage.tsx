import { useState, type ReactNode } from 'react';
import { BookOpen, ChevronDown, CircleHelp, Lightbulb, Mail, MessageCircle, Search } from 'lucide-react';
import { ClayCard, ClayInput } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { cn } from '../../components/cn';
import { SUPPORT_EMAIL } from '../../state/marca';
import { GLOSARIO, PREGUNTAS_FRECUENTES, filtrarGlosario, filtrarPreguntas, type PreguntaFrecuente } from './contenido';

/** The support line's chat; the number is the one printed on the product's material. */
const WHATSAPP_SOPORTE = 'https://wa.me/573001234567';

export interface PreguntaItemProps {
  faq: PreguntaFrecuente;
  open: boolean;
  onToggle: () => void;
}

/** One collapsible question: the title toggles its answer. */
export function PreguntaItem({ faq, open, onToggle }: PreguntaItemProps) {
  return (
    <ClayCard padding="none" className="overflow-hidden">
      <button
        type="button"
        onClick={onToggle}
        aria-expanded={open}
        className="flex w-full items-center gap-3 px-5 py-4 text-left tap-safe"
      >
        <span className="flex-1 text-body font-semibold text-clay-ink">{faq.q}</span>
        <ChevronDown
          aria-hidden="true"
          className={cn('h-5 w-5 flex-shrink-0 text-clay-muted transition-transform', open && 'rotate-180')}
        />
      </button>
      {open && <div className="px-5 pb-5 text-body leading-relaxed text-clay-muted">{faq.a}</div>}
    </ClayCard>
  );
}

function Seccion({ icono: Icono, titulo, children }: { icono: typeof Lightbulb; titulo: string; children: ReactNode }) {
  return (
    <section className="space-y-3">
      <h2 className="flex items-center gap-2 text-h2 font-semibold text-clay-ink">
        <Icono className="h-5 w-5 text-brand-600" aria-hidden="true" />
        {titulo}
      </h2>
      {children}
    </section>
  );
}

/** The help centre: frequent questions and the glossary of fiscal terms, searchable. */
export default function AyudaPage() {
  const [busqueda, setBusqueda] = useState('');
  // The open question is remembered by its position in the list shown, so a new search keeps it.
  const [abierta, setAbierta] = useState<number | null>(0);

  const preguntas = filtrarPreguntas(PREGUNTAS_FRECUENTES, busqueda);
  const terminos = filtrarGlosario(GLOSARIO, busqueda);

  return (
    <div className="mx-auto max-w-3xl space-y-6">
      <ClayCard variant="brand" padding="lg">
        <div className="flex items-start gap-4">
          <div className="flex h-12 w-12 flex-shrink-0 items-center justify-center rounded-clay-md bg-white/20">
            <CircleHelp className="h-7 w-7" aria-hidden="true" />
          </div>
          <div>
            <h1 className="text-h1 font-bold">¿En qué te ayudamos?</h1>
            <p className="mt-1 text-body opacity-90">
              Preguntas frecuentes y glosario de términos fiscales en español claro.
            </p>
          </div>
        </div>
      </ClayCard>

      <ClayInput
        type="search"
        aria-label="Buscar en la ayuda"
        placeholder="Buscá 'IVA', 'CUFE', 'nota crédito'…"
        value={busqueda}
        onChange={(e) => setBusqueda(e.target.value)}
        startAdornment={<Search className="h-4 w-4" aria-hidden="true" />}
      />

      <Seccion icono={Lightbulb} titulo="Preguntas frecuentes">
        {preguntas.length === 0 ? (
          <ClayCard className="text-center text-body text-clay-muted">Sin resultados para “{busqueda}”</ClayCard>
        ) : (
          <div className="space-y-2">
            {preguntas.map((faq, i) => (
              <PreguntaItem
                key={faq.q}
                faq={faq}
                open={abierta === i}
                onToggle={() => setAbierta((actual) => (actual === i ? null : i))}
              />
            ))}
          </div>
        )}
      </Seccion>

      <Seccion icono={BookOpen} titulo="Glosario fiscal">
        {terminos.length === 0 ? (
          <ClayCard className="text-center text-body text-clay-muted">Sin términos para “{busqueda}”</ClayCard>
        ) : (
          <ul className="grid grid-cols-1 gap-3 sm:grid-cols-2">
            {terminos.map((t) => (
              <li key={t.termino}>
                <ClayCard padding="sm" className="h-full space-y-2">
                  <ClayBadge tone="violet">{t.termino}</ClayBadge>
                  <p className="text-caption leading-relaxed text-clay-muted">{t.definicion}</p>
                </ClayCard>
              </li>
            ))}
          </ul>
        )}
      </Seccion>

      <Seccion icono={CircleHelp} titulo="¿Necesitás más ayuda?">
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          <a href={WHATSAPP_SOPORTE} target="_blank" rel="noopener noreferrer" className="block">
            <ClayCard interactive className="flex h-full items-center gap-3">
              <MessageCircle className="h-6 w-6 text-brand-600" aria-hidden="true" />
              <div>
                <p className="text-body font-semibold text-clay-ink">WhatsApp soporte</p>
                <p className="text-caption text-clay-muted">Lun–Vie 8am a 6pm</p>
              </div>
            </ClayCard>
          </a>
          <a href={`mailto:${SUPPORT_EMAIL}`} className="block">
            <ClayCard interactive className="flex h-full items-center gap-3">
              <Mail className="h-6 w-6 text-brand-600" aria-hidden="true" />
              <div>
                <p className="text-body font-semibold text-clay-ink">Escribinos</p>
                <p className="text-caption text-clay-muted">{SUPPORT_EMAIL}</p>
              </div>
            </ClayCard>
          </a>
        </div>
      </Seccion>
    </div>
  );
}
