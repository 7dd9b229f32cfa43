import { useEffect, useState } from 'react';
import { TriangleAlert, X } from 'lucide-react';
import { DB_NOTICE_EVENT, dbNotices, type DbNotice } from '../../lib/db';
import { mensajeDeError } from '../../domain/errores';

// Notices the user has closed. Each failure raises a new notice object, so a later failure of
// the same kind shows again, while a closed one stays closed when the frame mounts again.
const cerrados = new WeakSet<DbNotice>();

const abiertos = () => dbNotices().filter((notice) => !cerrados.has(notice));

/** Why, when the browser's words say it in a sentence of the app's (a full disk), and the words themselves. */
function Motivo({ detalle }: { detalle: string }) {
  const motivo = mensajeDeError(detalle);
  return (
    <>
      {motivo !== detalle && <p className="mt-0.5">{motivo}</p>}
      <details className="mt-1">
        <summary className="cursor-pointer">Detalle</summary>
        <p className="mt-1 whitespace-pre-wrap break-words font-mono text-[11px]">{detalle}</p>
      </details>
    </>
  );
}

/**
 * Tells the user when the browser could not keep their data: a save that failed (their latest
 * changes live only in this tab) or a stored database that could not be opened.
 */
export function DbNoticeBanner() {
  const [notices, setNotices] = useState<DbNotice[]>(abiertos);

  useEffect(() => {
    const refresh = () => setNotices(abiertos());
    // A notice raised between the first render and this listener is not lost.
    refresh();
    window.addEventListener(DB_NOTICE_EVENT, refresh);
    return () => window.removeEventListener(DB_NOTICE_EVENT, refresh);
  }, []);

  if (notices.length === 0) return null;

  return (
    <div className="space-y-2 px-4 pt-3 sm:px-6 lg:px-8 print:hidden">
      {notices.map((notice) => (
        <div
          key={notice.kind}
          role="alert"
          className="mx-auto flex max-w-[1600px] items-start gap-3 rounded-clay-md border border-red-200 bg-red-50 px-4 py-3 text-red-800"
        >
          <TriangleAlert className="mt-0.5 h-5 w-5 shrink-0" aria-hidden="true" />
          <div className="min-w-0 flex-1 text-caption">
            <p className="font-semibold">{notice.message}</p>
            {notice.detail && <Motivo detalle={notice.detail} />}
          </div>
          <button
            type="button"
            aria-label="Cerrar aviso"
            onClick={() => {
              cerrados.add(notice);
              setNotices(abiertos());
            }}
            className="flex h-6 w-6 shrink-0 items-center justify-center rounded-full hover:bg-red-100"
          >
            <X className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
      ))}
    </div>
  );
}
