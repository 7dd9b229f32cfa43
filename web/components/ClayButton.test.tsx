// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { ClayButton, ClayFAB, ClayIconButton } from './ClayButton';
import { ClayCard } from './ClayCard';
import { ClayInput, ClaySelect, ClayTextarea } from './ClayField';

afterEach(cleanup);

describe('ClayButton', () => {
  it('is disabled while loading and shows the spinner before its children', () => {
    render(<ClayButton loading>Guardar</ClayButton>);
    const button = screen.getByRole('button', { name: 'Guardar' });
    expect(button).toHaveProperty('disabled', true);
    const first = button.firstElementChild as HTMLElement;
    expect(first.className).toContain('animate-spin');
    expect(first.className).toContain('border-r-transparent');
    expect(button.lastChild?.textContent).toBe('Guardar');
  });

  it('has no spinner and stays enabled when not loading', () => {
    render(<ClayButton>Guardar</ClayButton>);
    const button = screen.getByRole('button', { name: 'Guardar' });
    expect(button).toHaveProperty('disabled', false);
    expect(button.querySelector('.animate-spin')).toBeNull();
  });

  it('sets no type, so inside a form it submits it', () => {
    render(<ClayButton>Enviar</ClayButton>);
    expect(screen.getByRole('button').hasAttribute('type')).toBe(false);
  });

  it('puts the size before the variant and lets className override both', () => {
    render(
      <ClayButton size="sm" variant="danger" className="px-8 bg-brand-50">
        x
      </ClayButton>,
    );
    const classes = screen.getByRole('button').className.split(' ');
    expect(classes).toContain('px-8');
    expect(classes).not.toContain('px-3');
    expect(classes).toContain('bg-brand-50');
    expect(classes).not.toContain('bg-accent-coral');
    // The type-scale class of the size survives the white text of the variant.
    expect(classes).toContain('text-caption');
    expect(classes).toContain('text-white');
  });

  it('forwards its ref and carries its display name', () => {
    const ref = createRef<HTMLButtonElement>();
    render(<ClayButton ref={ref}>x</ClayButton>);
    expect(ref.current).toBeInstanceOf(HTMLButtonElement);
    for (const component of [ClayButton, ClayIconButton, ClayFAB, ClayCard, ClayInput, ClayTextarea, ClaySelect]) {
      expect(component.displayName).toBeTruthy();
    }
    expect(ClayInput.displayName).toBe('ClayInput');
  });
});

describe('ClayIconButton', () => {
  it.each([
    ['sm', 'h-9 w-9'],
    ['md', 'h-11 w-11'],
    ['lg', 'h-12 w-12'],
    ['xl', 'h-11 w-11'],
    [undefined, 'h-11 w-11'],
  ])('size %s is %s', (size, expected) => {
    // An unknown size is what a caller may pass through from loose data.
    render(<ClayIconButton aria-label="Buscar" size={size as 'sm'} />);
    const classes = screen.getByRole('button', { name: 'Buscar' }).className.split(' ');
    for (const cls of expected.split(' ')) expect(classes).toContain(cls);
  });
});

describe('ClayCard', () => {
  it('lets a caller background replace the card background', () => {
    render(<ClayCard data-testid="card" className="bg-brand-50" />);
    const classes = screen.getByTestId('card').className.split(' ');
    expect(classes).toContain('bg-brand-50');
    expect(classes).not.toContain('bg-clay-surface');
    expect(classes).toContain('shadow-clay');
  });
});
