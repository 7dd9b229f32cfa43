// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import AyudaPage from './AyudaPage';
import { GLOSARIO, PREGUNTAS_FRECUENTES, filtrarGlosario, filtrarPreguntas } from './contenido';

afterEach(cleanup);

function pagina() {
  render(
    <MemoryRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <AyudaPage />
    </MemoryRouter>,
  );
  return screen.getByRole('searchbox', { name: 'Buscar en la ayuda' });
}

const numeros = (lista: readonly { q: string }[]) => lista.map((p) => PREGUNTAS_FRECUENTES.indexOf(p as never) + 1);
// The questions shown, in page order: the only buttons that open and close.
const preguntasVisibles = () => [...document.querySelectorAll<HTMLButtonElement>('button[aria-expanded]')];
const abiertas = () => screen.queryAllByRole('button', { expanded: true }).map((b) => b.textContent);

describe('help search', () => {
  it('holds thirteen questions and seventeen terms', () => {
    expect(PREGUNTAS_FRECUENTES).toHaveLength(13);
    expect(GLOSARIO).toHaveLength(17);
  });

  it.each([
    ['dian', [1, 2, 3, 8, 10]],
    ['DIAN', [1, 2, 3, 8, 10]],
    ['Factus', [8]],
    ['nota cr', [6]],
    ['gastos', [7, 11]],
    ['', [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]],
  ])('"%s" finds questions %j by their text or tags, never by their answers', (busqueda, esperadas) => {
    expect(numeros(filtrarPreguntas(PREGUNTAS_FRECUENTES, busqueda))).toEqual(esperadas);
  });

  it('looks for glossary terms in their name and definition', () => {
    expect(filtrarGlosario(GLOSARIO, 'dian').map((t) => t.termino)).toEqual([
      'CUFE',
      'DIAN',
      'DV',
      'UVT',
      'Resolución DIAN',
    ]);
    expect(filtrarGlosario(GLOSARIO, 'nequi')).toEqual([]);
  });
});

describe('AyudaPage', () => {
  it('opens the first question at start and keeps one open at a time', () => {
    pagina();
    expect(screen.getByRole('heading', { name: '¿En qué te ayudamos?' })).toBeTruthy();
    expect(preguntasVisibles()).toHaveLength(13);
    expect(abiertas()).toEqual(['¿Qué es una factura electrónica?']);
    expect(screen.getByText(/Es una factura digital que la DIAN valida en tiempo real/)).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '¿Qué es CUFE?' }));
    expect(abiertas()).toEqual(['¿Qué es CUFE?']);
    expect(screen.queryByText(/Es una factura digital/)).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: '¿Qué es CUFE?' }));
    expect(abiertas()).toEqual([]);
  });

  it('"dian" lists questions 1, 2, 3, 8 and 10, and the open position stays when the search is cleared', () => {
    const buscar = pagina();
    fireEvent.change(buscar, { target: { value: 'dian' } });
    expect(preguntasVisibles().map((b) => b.textContent)).toEqual(
      [1, 2, 3, 8, 10].map((n) => PREGUNTAS_FRECUENTES[n - 1].q),
    );
    fireEvent.click(screen.getByRole('button', { name: '¿Qué es Factus? ¿Por qué lo necesito?' }));
    expect(abiertas()).toEqual(['¿Qué es Factus? ¿Por qué lo necesito?']);
    const ajustes = screen.getByRole('link', { name: 'Ajustes' });
    expect(ajustes.getAttribute('href')).toBe('/ajustes');

    // The fourth position of the whole list is question 4.
    fireEvent.change(buscar, { target: { value: '' } });
    expect(abiertas()).toEqual(['¿Qué es el IVA y cuánto debo pagar?']);
  });

  it('"nequi" shows both empty cards with the search in typographic quotes', () => {
    const buscar = pagina();
    fireEvent.change(buscar, { target: { value: 'nequi' } });
    expect(screen.getByText('Sin resultados para “nequi”')).toBeTruthy();
    expect(screen.getByText('Sin términos para “nequi”')).toBeTruthy();
    expect(preguntasVisibles()).toHaveLength(0);
  });

  it('opens the outside portal in a new context and shows both ways of contact', () => {
    pagina();
    fireEvent.click(screen.getByRole('button', { name: '¿Qué es una resolución DIAN?' }));
    const portal = screen.getByRole('link', { name: 'https://muisca.dian.gov.co' });
    expect([portal.getAttribute('target'), portal.getAttribute('rel')]).toEqual(['_blank', 'noopener noreferrer']);
    const whatsapp = screen.getByRole('link', { name: /WhatsApp soporte/ });
    expect(whatsapp.getAttribute('target')).toBe('_blank');
    expect(within(whatsapp).getByText('Lun–Vie 8am a 6pm')).toBeTruthy();
    expect(screen.getByRole('link', { name: /Escribinos/ }).getAttribute('href')).toMatch(/^mailto:/);
  });
});
