// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import { useCountUp } from './contador';
import { prefersReducedMotion, useFadeIn, useStaggerIn } from './motion';

// The animation engine and the browser's animations are replaced by recorders: the tests check
// what is asked of them and play frames by hand, so nothing depends on real time.
const engine = vi.hoisted(() => ({ calls: [] as Array<{ target: unknown; params: Record<string, unknown>; cancel: () => void }> }));
const browser = { calls: [] as Array<{ target: HTMLElement; keyframes: Keyframe[]; options: KeyframeAnimationOptions; cancel: () => void }> };

function browserAnimates(yes: boolean) {
  if (!yes) {
    // @ts-expect-error: an engine without the browser's animations
    delete HTMLElement.prototype.animate;
    return;
  }
  HTMLElement.prototype.animate = function (this: HTMLElement, keyframes: Keyframe[], options: KeyframeAnimationOptions) {
    const call = { target: this, keyframes, options, cancel: vi.fn() };
    browser.calls.push(call);
    return call as unknown as Animation;
  } as HTMLElement['animate'];
}

vi.mock('animejs', async (importOriginal) => {
  const original = await importOriginal<typeof import('animejs')>();
  return {
    ...original,
    animate: (target: unknown, params: Record<string, unknown>) => {
      const call = { target, params, cancel: vi.fn() };
      engine.calls.push(call);
      return call;
    },
  };
});

function systemAsksForReducedMotion(reduce: boolean) {
  window.matchMedia = vi.fn((query: string) => ({
    matches: reduce && query === '(prefers-reduced-motion: reduce)',
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia;
}

beforeEach(() => {
  engine.calls.length = 0;
  browser.calls.length = 0;
  browserAnimates(true);
});

afterEach(() => {
  cleanup();
  browserAnimates(false);
  // @ts-expect-error: back to a window without media queries
  window.matchMedia = undefined;
});

const money = (n: number) => `$${Math.round(n)}`;

function Counter({ value, format }: { value: number; format: (n: number) => string }) {
  const ref = useCountUp<HTMLSpanElement>(value, format);
  return <span data-testid="counter" ref={ref} />;
}

function List({ selector, hidden = false }: { selector?: string; hidden?: boolean }) {
  const ref = useStaggerIn<HTMLUListElement>({ selector, y: 10, duration: 0.4, stagger: 0.1, delay: 0.2 });
  const style = hidden ? { opacity: 0 } : undefined;
  return (
    <ul ref={ref}>
      <li style={style}>a</li>
      <li style={style} className="item">
        b
      </li>
      <li style={style} className="item">
        c
      </li>
    </ul>
  );
}

describe('prefersReducedMotion', () => {
  it('is false without media queries and follows the system otherwise', () => {
    expect(prefersReducedMotion()).toBe(false);
    systemAsksForReducedMotion(true);
    expect(prefersReducedMotion()).toBe(true);
    systemAsksForReducedMotion(false);
    expect(prefersReducedMotion()).toBe(false);
  });
});

describe('under reduced motion', () => {
  beforeEach(() => systemAsksForReducedMotion(true));

  it('useCountUp writes the final text at once', () => {
    const { getByTestId } = render(<Counter value={1234} format={money} />);
    expect(getByTestId('counter').textContent).toBe('$1234');
    expect(engine.calls).toHaveLength(0);
  });

  it('useStaggerIn leaves the targets fully visible without inline styles', () => {
    const { container } = render(<List hidden />);
    for (const item of Array.from(container.querySelectorAll('li'))) {
      expect(item.getAttribute('style')).toBeNull();
    }
    expect(browser.calls).toHaveLength(0);
  });

  it('useFadeIn does nothing', () => {
    function Box() {
      const ref = useFadeIn<HTMLDivElement>();
      return <div ref={ref} />;
    }
    render(<Box />);
    expect(browser.calls).toHaveLength(0);
  });
});

describe('with motion', () => {
  it('useCountUp counts from 0 over 0.9 s and writes every frame through format', () => {
    const { getByTestId } = render(<Counter value={500} format={money} />);
    expect(engine.calls).toHaveLength(1);
    const { target, params } = engine.calls[0];
    expect(params).toMatchObject({ n: 500, duration: 900, ease: 'outCubic' });
    const counter = target as { n: number };
    expect(counter.n).toBe(0);
    counter.n = 250.4;
    (params.onUpdate as () => void)();
    expect(getByTestId('counter').textContent).toBe('$250');
  });

  it('useCountUp of 0 writes the text at once', () => {
    const { getByTestId } = render(<Counter value={0} format={money} />);
    expect(getByTestId('counter').textContent).toBe('$0');
    expect(engine.calls).toHaveLength(0);
  });

  it('useCountUp restarts from 0 when format changes, stopping the previous count', () => {
    const { rerender } = render(<Counter value={10} format={(n) => String(n)} />);
    rerender(<Counter value={10} format={(n) => String(n)} />);
    expect(engine.calls).toHaveLength(2);
    expect(engine.calls[0].cancel).toHaveBeenCalled();
    expect((engine.calls[1].target as { n: number }).n).toBe(0);
    // The same function keeps the running count.
    const stable = (n: number) => String(n);
    rerender(<Counter value={10} format={stable} />);
    rerender(<Counter value={10} format={stable} />);
    expect(engine.calls).toHaveLength(3);
  });

  it('useStaggerIn rises each target in turn after the delay, through the browser, writing no style', () => {
    const { container, unmount } = render(<List />);
    expect(browser.calls).toHaveLength(3);
    expect(engine.calls).toHaveLength(0);
    expect(browser.calls.map((c) => c.options.delay)).toEqual([200, 300, 400].map((ms) => expect.closeTo(ms, 6)));
    for (const call of browser.calls) {
      expect(call.keyframes).toEqual([
        { opacity: 0, transform: 'translateY(10px)' },
        { opacity: 1, transform: 'none' },
      ]);
      // Hidden while it waits, and nothing left once done.
      expect(call.options).toMatchObject({ duration: 400, fill: 'backwards', easing: 'cubic-bezier(0.25, 1, 0.5, 1)' });
    }
    for (const item of Array.from(container.querySelectorAll('li'))) expect(item.getAttribute('style')).toBeNull();
    unmount();
    for (const call of browser.calls) expect(call.cancel).toHaveBeenCalled();
  });

  it('useStaggerIn animates only the selector matches, and nothing without targets', () => {
    render(<List selector=".item" />);
    expect(browser.calls.map((c) => c.target.textContent)).toEqual(['b', 'c']);
    cleanup();
    browser.calls.length = 0;
    render(<List selector=".none" />);
    expect(browser.calls).toHaveLength(0);
  });

  it('without the browser\'s animations the targets simply show', () => {
    browserAnimates(false);
    const { container } = render(<List />);
    for (const item of Array.from(container.querySelectorAll('li'))) expect(item.getAttribute('style')).toBeNull();
  });

  it('useFadeIn rises the element once and stops when it is removed', () => {
    function Box() {
      const ref = useFadeIn<HTMLDivElement>({ delay: 0.5 });
      return <div ref={ref} />;
    }
    const { unmount } = render(<Box />);
    expect(browser.calls).toHaveLength(1);
    expect(browser.calls[0].keyframes[0]).toEqual({ opacity: 0, transform: 'translateY(20px)' });
    expect(browser.calls[0].options).toMatchObject({ duration: 600, delay: 500 });
    unmount();
    expect(browser.calls[0].cancel).toHaveBeenCalled();
  });
});
