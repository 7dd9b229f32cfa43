import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { CircleAlert, CornerDownLeft, Sparkles } from 'lucide-react';
import { ClayButton, ClayCard } from '../../components';
import { ClayHelper } from '../../components/ClayHelper';
import { preguntar } from '../../domain/reportes/consultas';
import { capitalizar } from '../../domain/valores';
import { EJEMPLOS_PREGUNTAS, type Respuesta } from '../../domain/reportes/preguntar';
import { cn } from '../../components/cn';
import { contextoActual, useContexto } from '../../state/contexto';
import { formatCOPConMenos } from '../../components/format';
import { numeroCO } from '../../domain/reportes/numeros';
import { mensajeDeError } from '../../domain/errores';

interface Entrada {
  id: number;
  pregunta: string;
  resultado: Respuesta;
  ts: number;
}

function Girando({ className }: { className?: string }) {
  return (
    <span
      aria-hidden="true"
      className={cn('inline-block h-4 w-4 animate-spin rounded-full border-2 border-current border-r-transparent', className)}
    />
  );
}

function TarjetaRespuesta({ r, alPreguntar }: { r: Respuesta; alPreguntar: (q: string) => void }) {
  if (r.tipo === 'error') {
    return (
      <div className="flex gap-3 rounded-clay-lg border border-amber-200 bg-amber-50 p-4 text-amber-800">
        <CircleAlert className="mt-0.5 h-5 w-5 shrink-0" aria-hidden="true" />
        <div className="min-w-0 space-y-2">
          <p className="font-semibold">{r.titulo}</p>
          <p className="text-caption">{r.mensaje}</p>
          {r.sugerencias.length > 0 && (
            <div className="flex flex-wrap gap-2">
              {r.sugerencias.map((s) => (
                <ClayButton key={s} type="button" size="sm" variant="outline" onClick={() => alPreguntar(s)}>
                  {s}
                </ClayButton>
              ))}
            </div>
          )}
        </div>
      </div>
    );
  }
  if (r.tipo === 'numero') {
    return (
      <ClayCard padding="md">
        <p className="text-caption text-clay-muted">{r.titulo}</p>
        <p className="text-display font-bold text-brand-600">
          {r.formato === 'cop' ? formatCOPConMenos(r.valor) : numeroCO(r.valor)}
        </p>
        {r.explicacion && <p className="mt-1 text-caption text-clay-soft">{r.explicacion}</p>}
      </ClayCard>
    );
  }
  return (
    <ClayCard padding="md">
      <p className="text-body font-semibold text-clay-ink">{r.titulo}</p>
      {r.filas.length === 0 ? (
        <p className="mt-2 text-caption text-clay-muted">Sin resultados.</p>
      ) : (
        <div className="mt-2 overflow-x-auto">
          <table className="w-full text-left text-caption">
            <thead className="border-b border-clay-line text-clay-muted">
              <tr>
                {r.columnas.map((c) => (
                  <th key={c} className="px-2 py-1.5 font-medium">
                    {capitalizar(c)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody className="divide-y divide-clay-line">
              {r.filas.map((fila, i) => (
                <tr key={i}>
                  {r.columnas.map((c) => {
                    const v = fila[c];
                    return typeof v === 'number' ? (
                      <td key={c} className="px-2 py-1.5 text-right text-clay-ink">
                        {numeroCO(v)}
                      </td>
                    ) : (
                      <td key={c} className="px-2 py-1.5 text-clay-ink">
                        {v ?? ''}
                      </td>
                    );
                  })}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {r.explicacion && <p className="mt-2 text-caption text-clay-soft">{r.explicacion}</p>}
    </ClayCard>
  );
}

/** Questions in everyday words about the active company, answered from this device's data. */
export default function PreguntarPage() {
  const ctx = useContexto();
  const [chat, setChat] = useState<Entrada[]>([]);
  const [texto, setTexto] = useState('');
  const [ocupado, setOcupado] = useState(false);
  const ocupadoRef = useRef(false);
  const ultimoId = useRef(0);
  const campo = useRef<HTMLTextAreaElement>(null);
  const final = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (chat.length > 0) final.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [chat.length]);

  async function alPreguntar(ejemplo?: string) {
    const escrito = texto;
    const pregunta = (ejemplo ?? escrito).trim();
    if (pregunta === '' || ctx.empresaId == null || ocupadoRef.current) return;
    ocupadoRef.current = true;
    setOcupado(true);
    let resultado: Respuesta;
    let limpiar = false;
    try {
      resultado = await preguntar(contextoActual(), pregunta);
      limpiar = true;
    } catch (error) {
      resultado = {
        tipo: 'error',
        titulo: 'Falló la consulta',
        mensaje: mensajeDeError(error),
        sugerencias: [],
      };
    }
    const ahora = Date.now();
    ultimoId.current = Math.max(ahora, ultimoId.current + 1);
    const entrada: Entrada = { id: ultimoId.current, pregunta, resultado, ts: ahora };
    setChat((c) => [...c, entrada]);
    // The field stays open while the answer is on its way: the next question typed meanwhile stays,
    // and a question asked from an example never touches what is in it.
    if (limpiar && ejemplo === undefined) setTexto((actual) => (actual === escrito ? '' : actual));
    ocupadoRef.current = false;
    setOcupado(false);
    campo.current?.focus();
  }

  function alTeclear(e: KeyboardEvent<HTMLTextAreaElement>) {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      void alPreguntar();
    }
  }

  return (
    <div className="flex min-h-[calc(100dvh-10rem)] flex-col gap-4">
      <div className="flex items-center gap-3">
        <span className="flex h-11 w-11 items-center justify-center rounded-clay-md bg-accent-violet text-white">
          <Sparkles className="h-6 w-6" aria-hidden="true" />
        </span>
        <div>
          <h1 className="text-h1 font-bold text-clay-ink">Preguntar</h1>
          <p className="text-body text-clay-muted">Escribí en tu idioma, sin menús.</p>
        </div>
      </div>

      {chat.length === 0 && (
        <ClayCard padding="md" className="space-y-3">
          <ClayHelper tone="tip" title="Cosas que puedo responder">
            Preguntas sobre ventas, gastos, clientes, productos, utilidad. Todo sobre la empresa activa, offline y sin mandar
            nada a internet.
          </ClayHelper>
          <div className="flex flex-wrap gap-2">
            {EJEMPLOS_PREGUNTAS.map((q) => (
              <ClayButton key={q} type="button" size="sm" variant="soft" onClick={() => void alPreguntar(q)}>
                {q}
              </ClayButton>
            ))}
          </div>
        </ClayCard>
      )}

      <div className="flex-1 space-y-4" aria-live="polite">
        {chat.map((e) => (
          <div key={e.id} className="space-y-2" data-testid="entrada-chat">
            <div className="flex justify-end">
              <p className="max-w-[80%] rounded-clay-lg rounded-br-sm bg-brand-500 px-4 py-2 text-body text-white">{e.pregunta}</p>
            </div>
            <TarjetaRespuesta r={e.resultado} alPreguntar={(q) => void alPreguntar(q)} />
          </div>
        ))}
        {ocupado && (
          <p className="flex items-center gap-2 text-caption text-clay-muted">
            <Girando /> Buscando en tu base…
          </p>
        )}
        <div ref={final} />
      </div>

      <div className="sticky bottom-[calc(4.5rem+var(--safe-bottom,0px))] flex items-end gap-2 rounded-clay-lg bg-clay-surface p-2 shadow-clay-md lg:bottom-4">
        <textarea
          ref={campo}
          rows={1}
          value={texto}
          aria-label="Tu pregunta"
          placeholder="¿Cuánto vendí este mes?"
          onChange={(e) => setTexto(e.target.value)}
          onKeyDown={alTeclear}
          className="max-h-40 min-h-11 flex-1 resize-none rounded-clay-md bg-transparent px-3 py-2.5 text-body text-clay-ink outline-none"
        />
        <ClayButton
          type="button"
          aria-label="Enviar"
          disabled={texto.trim() === '' || ocupado}
          onClick={() => void alPreguntar()}
        >
          {ocupado ? <Girando /> : <CornerDownLeft className="h-5 w-5" aria-hidden="true" />}
        </ClayButton>
      </div>
    </div>
  );
}
