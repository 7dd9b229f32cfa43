// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { flushSync } from 'react-dom';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { ClayModal } from './ClayModal';

afterEach(() => {
  cleanup();
  document.body.style.overflow = '';
});

const pressEscape = () => fireEvent.keyDown(window, { key: 'Escape' });

describe('ClayModal', () => {
  it('renders nothing, listens to nothing and leaves scrolling alone when closed', () => {
    const onClose = vi.fn();
    document.body.style.overflow = 'scroll';
    const { container } = render(
      <ClayModal open={false} onClose={onClose} title="Título">
        cuerpo
      </ClayModal>,
    );
    expect(container.innerHTML).toBe('');
    pressEscape();
    expect(onClose).not.toHaveBeenCalled();
    expect(document.body.style.overflow).toBe('scroll');
  });

  it('locks body scrolling while open and gives it back when closed', () => {
    const { rerender } = render(
      <ClayModal open onClose={() => {}}>
        cuerpo
      </ClayModal>,
    );
    expect(document.body.style.overflow).toBe('hidden');
    rerender(
      <ClayModal open={false} onClose={() => {}}>
        cuerpo
      </ClayModal>,
    );
    expect(document.body.style.overflow).toBe('');
  });

  it('without title or description has no close button, yet closes on Escape and on the backdrop', () => {
    const onClose = vi.fn();
    render(
      <ClayModal open onClose={onClose}>
        cuerpo
      </ClayModal>,
    );
    const dialog = screen.getByRole('dialog');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(screen.queryByRole('button', { name: 'Cerrar' })).toBeNull();
    pressEscape();
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(dialog.querySelector('[data-backdrop]') as Element);
    expect(onClose).toHaveBeenCalledTimes(2);
    // Clicks inside the panel are not backdrop clicks.
    fireEvent.click(screen.getByText('cuerpo'));
    fireEvent.keyDown(window, { key: 'Enter' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('with a title shows a header whose close button calls onClose', () => {
    const onClose = vi.fn();
    render(
      <ClayModal open onClose={onClose} title="Confirmar anulación" description="Se revierte el inventario.">
        cuerpo
      </ClayModal>,
    );
    expect(screen.getByRole('dialog', { name: 'Confirmar anulación' })).toBeTruthy();
    expect(screen.getByText('Se revierte el inventario.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cerrar' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('listens with the newest onClose only', () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = render(<ClayModal open onClose={first} />);
    rerender(<ClayModal open onClose={second} />);
    pressEscape();
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });

  it('closes on the first Escape when another Escape handler re-renders the caller during the key event', () => {
    const onClose = vi.fn();
    let clearSearch: () => void = () => {};
    // A page with a search field that clears itself on Escape, passing a fresh onClose each render.
    function Page() {
      const [query, setQuery] = useState('arroz');
      clearSearch = () => flushSync(() => setQuery(''));
      return (
        <ClayModal open onClose={() => onClose(query)} title="Cobrar">
          {query}
        </ClayModal>
      );
    }
    // The page's handler was subscribed before the dialog's, so it runs first in the same event.
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') clearSearch();
    };
    window.addEventListener('keydown', onKeyDown);
    try {
      render(<Page />);
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      expect(onClose).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener('keydown', onKeyDown);
    }
  });

  it('draws a sheet with a grab handle and a dialog without one, capped by size', () => {
    const { rerender } = render(<ClayModal open onClose={() => {}} size="lg" />);
    let panel = screen.getByRole('dialog').children[1] as HTMLElement;
    expect(panel.className).toContain('rounded-t-clay-2xl');
    expect(panel.className).toContain('sm:max-w-2xl');
    expect(panel.querySelector('.sm\\:hidden')).not.toBeNull();
    rerender(<ClayModal open onClose={() => {}} variant="dialog" size="sm" footer={<span>pie</span>} />);
    panel = screen.getByRole('dialog').children[1] as HTMLElement;
    expect(panel.className).toContain('m-4');
    expect(panel.className).toContain('sm:max-w-sm');
    expect(panel.querySelector('.sm\\:hidden')).toBeNull();
    expect(screen.getByText('pie').parentElement?.className).toContain('border-t');
  });

  it('is drawn at the document root, out of any container of the caller, and named without a title', () => {
    render(
      <div className="p-5" data-testid="caja">
        <ClayModal open onClose={() => {}} aria-label="Búsqueda rápida">
          cuerpo
        </ClayModal>
      </div>,
    );
    const dialog = screen.getByRole('dialog', { name: 'Búsqueda rápida' });
    expect(dialog.parentElement).toBe(document.body);
    expect(screen.getByTestId('caja').childElementCount).toBe(0);
  });

  it('with two open, one Escape closes both, and closing one gives scrolling back', () => {
    const outer = vi.fn();
    const inner = vi.fn();
    const { rerender } = render(
      <>
        <ClayModal open onClose={outer} />
        <ClayModal open onClose={inner} />
      </>,
    );
    pressEscape();
    expect(outer).toHaveBeenCalledTimes(1);
    expect(inner).toHaveBeenCalledTimes(1);
    rerender(
      <>
        <ClayModal open onClose={outer} />
        <ClayModal open={false} onClose={inner} />
      </>,
    );
    expect(document.body.style.overflow).toBe('');
  });
});
