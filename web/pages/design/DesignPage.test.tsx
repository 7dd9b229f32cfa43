// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import DesignPage from './DesignPage';

afterEach(() => {
  cleanup();
  document.body.style.overflow = '';
});

const SECTIONS = [
  'Tipografía',
  'Paleta Ziriduvuz',
  'Botones',
  'Inputs',
  'Chips',
  'Badges',
  'Estadísticas KPI',
  'Progress bar',
  'Cards',
  'Skeleton loaders',
  'Esqueleto de tabla',
  'Empty state',
  'Vacío en línea',
  'Sheet / Dialog',
  'Top bar + FAB',
  'Bottom nav (preview)',
];

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

// No toast or confirmation provider is mounted: a sample that tried to use one would throw.
function renderPage(entries = ['/design']) {
  return render(
    <MemoryRouter initialEntries={entries} initialIndex={entries.length - 1}>
      <Routes>
        <Route path="/design" element={<DesignPage />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

describe('DesignPage', () => {
  it('shows its sections in order', () => {
    renderPage();
    const names = screen.getAllByRole('region').map((region) => region.getAttribute('aria-labelledby'));
    const titles = names.map((id) => document.getElementById(id ?? '')?.textContent);
    expect(titles).toEqual(SECTIONS);
  });

  it('keeps exactly one chip active and moves it on click', () => {
    renderPage();
    const chips = within(screen.getByRole('region', { name: 'Chips' })).getAllByRole('button');
    const active = () => chips.filter((chip) => chip.getAttribute('aria-pressed') === 'true').map((c) => c.textContent);
    expect(active()).toEqual(['hoy']);
    fireEvent.click(screen.getByRole('button', { name: 'mes' }));
    expect(active()).toEqual(['mes']);
  });

  it('opens the sample sheet and closes it from either footer button', () => {
    renderPage();
    for (const answer of ['Cancelar', 'Confirmar']) {
      fireEvent.click(screen.getByRole('button', { name: 'Abrir sheet' }));
      const dialog = screen.getByRole('dialog', { name: 'Confirmar anulación' });
      expect((within(dialog).getByLabelText('Motivo DIAN') as HTMLSelectElement).value).toBe('2');
      expect((within(dialog).getByLabelText('Descripción') as HTMLTextAreaElement).value).toBe(
        'Anulación de factura electrónica',
      );
      fireEvent.click(within(dialog).getByRole('button', { name: answer }));
      expect(screen.queryByRole('dialog')).toBeNull();
    }
  });

  it('the top bar sample goes one step back in the history', () => {
    renderPage(['/facturas', '/design']);
    fireEvent.click(screen.getByRole('button', { name: 'Atrás' }));
    expect(screen.getByTestId('where').textContent).toBe('/facturas');
  });

  it('marks only the "Más" entry of the bottom-bar preview active on /design', () => {
    renderPage();
    const nav = screen.getByRole('navigation');
    const links = within(nav).getAllByRole('link');
    expect(links.map((link) => link.textContent)).toEqual(['Inicio', 'Vender', 'Facturas', 'Banco', 'Más']);
    expect(links.map((link) => link.getAttribute('aria-current'))).toEqual([null, null, null, null, 'page']);
    expect(nav.className).toContain('sm:hidden');
    expect(nav.className).toContain('fixed');
  });
});
