// Kitchen tickets on 80 mm paper: one page per account, printed from a hidden frame so that the
// kitchen display itself stays as it is.
import {
  ETIQUETA_BUCKET,
  etiquetaEstadoLinea,
  nombresModificadores,
  type ComandaCocina,
} from '../../domain/restaurante/cocina';
import { formatHora, leerInstante } from '../../domain/tiempo';
import { finAvisado, reglaPaginaTicket } from './imprimirTicket';

/** After the frame has loaded, before the print dialog opens. */
export const ESPERA_IMPRESION_MS = 60;
/** After the print call returns, before the frame goes (unless the call tells its end later). */
export const ESPERA_RETIRO_MS = 1500;

/** The four-digit reference of an account. */
export const numeroPedido = (ordenId: number) => String(ordenId).padStart(4, '0');

/** Inserted text made safe for HTML. */
export function escaparHtml(texto: string): string {
  return texto.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** The shop's time of a send, on a 12-hour clock, upper case, without dots ("3:05 P M"). */
export function horaComanda(enviadoAt: string | null): string {
  const t = leerInstante(enviadoAt);
  return t ? formatHora(t).toUpperCase().replace(/\./g, '') : '';
}

function ticket(c: ComandaCocina, ultimo: boolean): string {
  const e = escaparHtml;
  const lineas = c.items
    .map((it) => {
      const mods = nombresModificadores(it.modificadores);
      return `<div class="item">
  <div><b>${e(String(Number(it.cantidad)))}× ${e(it.descripcion)}</b> <span class="estado">${e(etiquetaEstadoLinea(it.estado_cocina))}</span></div>
  ${mods.length > 0 ? `<div class="mods">${e(mods.join(', '))}</div>` : ''}
  ${it.nota_cocina ? `<div class="nota">⚠ ${e(it.nota_cocina)}</div>` : ''}
</div>`;
    })
    .join('\n');
  return `<section class="ticket"${ultimo ? '' : ' style="page-break-after: always"'}>
  <div class="cabecera"><span class="mesa">${e(c.nombre)}</span><span class="ref">Pedido #${numeroPedido(c.ordenId)}</span></div>
  <div class="meta">${e(horaComanda(c.enviadoAt))} · ${e(ETIQUETA_BUCKET[c.bucket])}</div>
  <hr>
  ${lineas}
  <hr>
  <div class="pie">Atiende: ${e(c.persona)}</div>
</section>`;
}

/** The whole document: the company on top, then one ticket per account. */
const ANCHO_ROLLO_MM = 80;
const MARGEN_MM = 4;
/** The page rule the document is written with, replaced by the measured one before printing. */
const REGLA_PAGINA = `@page { size: ${ANCHO_ROLLO_MM}mm auto; margin: ${MARGEN_MM}mm; }`;

export function htmlComandas(comandas: readonly ComandaCocina[], empresa: string | null): string {
  return `<!doctype html>
<html lang="es"><head><meta charset="utf-8"><title>Comandas</title>
<style>
  ${REGLA_PAGINA}
  body { font-family: "Courier New", Courier, monospace; color: #000; margin: 0; }
  .empresa { text-align: center; font-weight: bold; font-size: 13px; margin-bottom: 6px; }
  .cabecera { display: flex; justify-content: space-between; align-items: baseline; }
  .mesa { font-size: 18px; font-weight: bold; }
  .ref { font-size: 12px; }
  .meta { font-size: 11px; text-transform: uppercase; }
  hr { border: 0; border-top: 1px dashed #000; margin: 6px 0; }
  .item { font-size: 13px; margin: 4px 0; }
  .estado { font-size: 9px; border: 1px solid #000; padding: 0 3px; text-transform: uppercase; }
  .mods { font-size: 11px; padding-left: 18px; }
  .nota { font-size: 11px; font-weight: bold; padding-left: 18px; }
  .pie { font-size: 11px; }
</style></head><body>
${empresa ? `<div class="empresa">${escaparHtml(empresa)}</div>` : ''}
${comandas.map((c, i) => ticket(c, i === comandas.length - 1)).join('\n')}
</body></html>`;
}

/**
 * Makes the page as long as the tallest ticket (each ticket is a page of its own): the frame is laid
 * out at the roll's printable width, without height, to measure them.
 */
function ajustarLargo(marco: HTMLIFrameElement, doc: Document): void {
  marco.style.width = `${ANCHO_ROLLO_MM - 2 * MARGEN_MM}mm`;
  const cabecera = doc.querySelector<HTMLElement>('.empresa');
  const altoCabecera = cabecera ? cabecera.getBoundingClientRect().height + 6 : 0;
  const altos = [...doc.querySelectorAll<HTMLElement>('.ticket')].map((t) => t.getBoundingClientRect().height);
  const alto = altos.length > 0 ? Math.max(...altos) + altoCabecera : 0;
  const estilo = doc.querySelector('style');
  if (estilo) estilo.textContent = (estilo.textContent ?? '').replace(REGLA_PAGINA, reglaPaginaTicket(`${ANCHO_ROLLO_MM}mm`, alto || null, MARGEN_MM));
}

/**
 * Prints the accounts' tickets through a hidden, zero-size frame: the print dialog opens shortly
 * after the frame has loaded, and the frame goes a moment after the print call returns.
 */
export function imprimirComandas(comandas: readonly ComandaCocina[], empresa: string | null): void {
  if (comandas.length === 0) return;
  const marco = document.createElement('iframe');
  marco.setAttribute('aria-hidden', 'true');
  marco.tabIndex = -1;
  marco.style.cssText = 'position:fixed;right:0;bottom:0;width:0;height:0;border:0';
  document.body.appendChild(marco);
  const ventana = marco.contentWindow;
  const doc = marco.contentDocument ?? ventana?.document;
  if (!ventana || !doc) {
    marco.remove();
    return;
  }
  const retirar = () => window.setTimeout(() => marco.remove(), ESPERA_RETIRO_MS);
  const imprimir = () => {
    window.setTimeout(() => {
      // Where the print call tells its end with `afterprint`, its return says nothing of how far
      // the print got: the frame stays until its window hears the end, which a frame taken away
      // before would never hear.
      const avisado = finAvisado(ventana);
      if (avisado) ventana.addEventListener('afterprint', () => marco.remove(), { once: true });
      let esperaElFin = false;
      try {
        ventana.focus();
        ventana.print();
        esperaElFin = avisado;
      } finally {
        if (!esperaElFin) retirar();
      }
    }, ESPERA_IMPRESION_MS);
  };
  doc.open();
  doc.write(htmlComandas(comandas, empresa));
  doc.close();
  ajustarLargo(marco, doc);
  if (doc.readyState === 'complete') imprimir();
  else marco.addEventListener('load', imprimir, { once: true });
}
