// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Package } from 'lucide-react';
import { ClayBadge } from './ClayBadge';
import { ClayChip } from './ClayChip';
import { ClayEmptyInline } from './ClayEmptyState';
import { ClayHelper } from './ClayHelper';
import { ClayProgress, progressPercent } from './ClayProgress';
import { ClayStat } from './ClayStat';
import { ClayGridSkeleton, ClayTableSkeleton } from './ClayTableSkeleton';
import { callarAnimacionesDeEspera } from './Skeleton';

afterEach(cleanup);

const widthOf = (bar: Element) => bar.className.split(' ').find((c) => /^w-\d+$/.test(c));

describe('ClayProgress', () => {
  it.each([
    [150, 100, '100%', '100%'],
    [-5, 100, '0%', '0%'],
    [82, 100, '82%', '82%'],
    [1, 8, '13%', '12.5%'],
    [5, 0, '100%', '100%'],
    [0, 0, '0%', '0%'],
    [Number.NaN, 100, '0%', '0%'],
  ])('value %s of %s shows %s with a bar of %s', (value, max, text, width) => {
    render(<ClayProgress value={value} max={max} label="Cuota" showValue />);
    expect(screen.getByText(text)).toBeTruthy();
    const bar = screen.getByRole('progressbar').firstElementChild as HTMLElement;
    expect(bar.style.width).toBe(width);
    expect(progressPercent(value, max)).toBeGreaterThanOrEqual(0);
    expect(progressPercent(value, max)).toBeLessThanOrEqual(100);
  });

  it('draws no header without label or showValue, and colours the bar by tone', () => {
    render(<ClayProgress value={30} tone="sky" size="sm" />);
    const track = screen.getByRole('progressbar');
    expect(track.previousElementSibling).toBeNull();
    expect(track.className).toContain('h-1');
    expect(track.firstElementChild?.className).toContain('bg-accent-sky');
    expect(track.firstElementChild?.className).toContain('duration-500');
  });

  it('has an accessible name: its text label, or the one given with how its value reads', () => {
    const { unmount } = render(<ClayProgress value={40} label="Cuota" />);
    expect(screen.getByRole('progressbar', { name: 'Cuota' })).toBeTruthy();
    unmount();
    render(<ClayProgress value={40} aria-label="Progreso de la configuración" aria-valuetext="Paso 2 de 5" />);
    const bar = screen.getByRole('progressbar', { name: 'Progreso de la configuración' });
    expect(bar.getAttribute('aria-valuetext')).toBe('Paso 2 de 5');
  });
});

describe('ClayTableSkeleton', () => {
  it('with the defaults draws a header of five bars and six rows, the last two faded', () => {
    render(<ClayTableSkeleton />);
    const status = screen.getByRole('status', { name: 'Cargando datos' });
    const header = status.querySelector('[data-row="header"]') as Element;
    const rows = Array.from(status.querySelectorAll('[data-row="body"]'));
    expect(header.children).toHaveLength(5);
    expect(rows).toHaveLength(6);
    expect(rows.map((row) => row.children.length)).toEqual([5, 5, 5, 5, 5, 5]);
    expect(rows.map((row) => row.className.includes('opacity-50'))).toEqual([false, false, false, false, true, true]);
  });

  it('cycles seven bar widths by column (header) and by column plus row (body)', () => {
    const cycle = ['w-32', 'w-20', 'w-24', 'w-16', 'w-28', 'w-20', 'w-24'];
    render(<ClayTableSkeleton rows={4} cols={9} />);
    const status = screen.getByRole('status');
    const header = Array.from((status.querySelector('[data-row="header"]') as Element).children);
    expect(header.map(widthOf)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8].map((col) => cycle[col % 7]));
    const rows = Array.from(status.querySelectorAll('[data-row="body"]'));
    rows.forEach((row, r) => {
      expect(Array.from(row.children).map(widthOf)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8].map((c) => cycle[(c + r) % 7]));
    });
  });

  it("its blocks' animation events never reach the page's handlers; other animations' do", () => {
    const oidos: string[] = [];
    const { container } = render(
      <div onAnimationStart={(e) => oidos.push((e.target as HTMLElement).dataset.cual ?? 'bloque')}>
        <ClayTableSkeleton rows={1} cols={1} />
        <span data-cual="entrada" />
      </div>,
    );
    callarAnimacionesDeEspera(window);
    const bloques = Array.from(container.querySelectorAll('.shimmer'));
    expect(bloques.length).toBeGreaterThan(0);
    for (const el of [...bloques, container.querySelector('[data-cual="entrada"]') as Element]) {
      el.dispatchEvent(new Event('animationstart', { bubbles: true }));
    }
    expect(oidos).toEqual(['entrada']);
  });

  it('a grid placeholder draws its items with the caller classes', () => {
    render(<ClayGridSkeleton items={3} itemClassName="h-24" />);
    const items = Array.from(screen.getByRole('status', { name: 'Cargando datos' }).children);
    expect(items).toHaveLength(3);
    expect(items[0].className).toContain('h-24');
    expect(items[0].className).not.toContain('h-40');
  });
});

describe('ClayBadge', () => {
  it.each([
    ['neutral', 'bg-clay-sunken', 'bg-clay-muted'],
    ['brand', 'bg-brand-100', 'bg-brand-500'],
    ['success', 'bg-brand-100', 'bg-brand-500'],
    ['warn', 'bg-amber-100', 'bg-amber-500'],
    ['danger', 'bg-red-100', 'bg-accent-coral'],
    ['info', 'bg-sky-100', 'bg-sky-500'],
    ['violet', 'bg-violet-100', 'bg-accent-violet'],
  ] as const)('tone %s is %s with a %s dot before the children', (tone, badge, dot) => {
    render(
      <ClayBadge tone={tone} dot>
        estado
      </ClayBadge>,
    );
    const element = screen.getByText('estado');
    expect(element.className).toContain(badge);
    const first = element.firstElementChild as HTMLElement;
    expect(first.className).toContain(dot);
    expect(element.lastChild?.textContent).toBe('estado');
  });

  it('small badges are upper-case micro text', () => {
    render(<ClayBadge size="sm">ds</ClayBadge>);
    const classes = screen.getByText('ds').className;
    expect(classes).toContain('text-micro');
    expect(classes).toContain('uppercase');
    expect(screen.getByText('ds').querySelector('[data-dot]')).toBeNull();
  });
});

describe('ClayChip', () => {
  it('is a plain button that reports selection and shows whether it is active', () => {
    const onSelect = vi.fn();
    render(
      <form onSubmit={() => onSelect('submitted')}>
        <ClayChip active onSelect={onSelect}>
          hoy
        </ClayChip>
        <ClayChip>mes</ClayChip>
      </form>,
    );
    const hoy = screen.getByRole('button', { name: 'hoy' });
    expect(hoy.getAttribute('type')).toBe('button');
    expect(hoy.getAttribute('aria-pressed')).toBe('true');
    expect(hoy.className).toContain('bg-brand-500');
    expect(screen.getByRole('button', { name: 'mes' }).className).toContain('bg-clay-sunken');
    fireEvent.click(hoy);
    expect(onSelect).toHaveBeenCalledTimes(1);
    expect(onSelect).not.toHaveBeenCalledWith('submitted');
  });
});

describe('ClayStat, ClayHelper, ClayEmptyInline', () => {
  it('a stat shows a rising delta in brand and a falling one in coral', () => {
    render(
      <>
        <ClayStat label="Ventas" value="$12.4M" delta={{ value: '+18%', positive: true }} accent="brand" />
        <ClayStat label="Gastos" value="$5.8M" delta={{ value: '-4%', positive: false }} hint="vs. mes pasado" />
      </>,
    );
    expect(screen.getByText('↗ +18%').className).toContain('text-brand-600');
    expect(screen.getByText('↘ -4%').className).toContain('text-accent-coral');
    expect(screen.getByText('vs. mes pasado').className).toContain('text-clay-soft');
  });

  it.each([
    ['info', 'bg-sky-50', 'lucide-info'],
    ['tip', 'bg-brand-50', 'lucide-lightbulb'],
    ['help', 'bg-violet-50', 'lucide-circle-help'],
    ['warn', 'bg-amber-50', 'lucide-triangle-alert'],
  ] as const)('a %s callout has %s and its icon', (tone, background, icon) => {
    const { container } = render(
      <ClayHelper tone={tone} title="Ojo">
        texto
      </ClayHelper>,
    );
    const box = container.firstElementChild as HTMLElement;
    expect(box.className).toContain(background);
    expect(box.querySelector(`.${icon}`)).not.toBeNull();
  });

  it('an inline empty state shows its icon, title, hint and action', () => {
    render(<ClayEmptyInline icon={Package} title="Vacío" hint="Cargá algo" action={<button>Nuevo</button>} />);
    expect(screen.getByText('Vacío')).toBeTruthy();
    expect(screen.getByText('Cargá algo')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Nuevo' })).toBeTruthy();
    expect(document.querySelector('.lucide-package')).not.toBeNull();
  });
});
