// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import { AreaChart, DonutChart, Sparkline, chartShape, donutArcs } from './charts';

afterEach(cleanup);

const SPARK = { width: 100, height: 32, margin: 2 };

describe('chart geometry', () => {
  it('one value is a single point at the left edge, its area closing to the bottom right', () => {
    expect(chartShape([5], SPARK)).toEqual({ line: '0.0,2.0', area: '0,32 0.0,2.0 100,32' });
  });

  it('values spread from the left to the right edge against the largest value', () => {
    expect(chartShape([0, 5, 10], SPARK).line).toBe('0.0,30.0 50.0,16.0 100.0,2.0');
  });

  it('values between 0 and 1 are drawn against a top of 1, not stretched', () => {
    expect(chartShape([0.2, 0.4], SPARK).line).toBe('0.0,24.4 100.0,18.8');
    expect(chartShape([0, 1], SPARK).line).toBe('0.0,30.0 100.0,2.0');
  });

  it('a value below zero stays inside the box: the bottom takes it, 0 is a line above it and the area closes there', () => {
    const alturas = (line: string) => line.split(' ').map((p) => Number(p.split(',')[1]));
    const cases: Array<[number[], { width: number; height: number; margin: number }]> = [
      [[-10, 0, 10], SPARK],
      [[0, -7_500, 2_000], SPARK],
      [[-3, -1], { width: 320, height: 150, margin: 8 }],
      [[-0.5, 0.5], { width: 320, height: 150, margin: 8 }],
    ];
    for (const [values, box] of cases) {
      const shape = chartShape(values, box);
      for (const y of alturas(shape.line)) {
        expect(y, `${values}`).toBeGreaterThanOrEqual(box.margin);
        expect(y, `${values}`).toBeLessThanOrEqual(box.height - box.margin);
      }
      expect(shape.zero, `${values}`).toBeDefined();
      expect(shape.area.startsWith(`0,${shape.zero} `)).toBe(true);
      expect(shape.area.endsWith(` ${box.width},${shape.zero}`)).toBe(true);
    }
    // −10 at the bottom, 10 at the top, 0 half-way between.
    expect(chartShape([-10, 0, 10], SPARK)).toEqual({ line: '0.0,30.0 50.0,16.0 100.0,2.0', area: '0,16.0 0.0,30.0 50.0,16.0 100.0,2.0 100,16.0', zero: '16.0' });
    // Sizes below 1 stay small under zero as above it.
    expect(chartShape([-0.5, 0.5], SPARK).line).toBe('0.0,23.0 100.0,9.0');
    // Nothing below zero: no zero line of its own, the area closes at the bottom.
    expect(chartShape([0, 10], SPARK).zero).toBeUndefined();
  });

  it('the area chart box keeps 8 units of margin in its own height', () => {
    expect(chartShape([10, 20], { width: 320, height: 160, margin: 8 })).toEqual({
      line: '0.0,80.0 320.0,8.0',
      area: '0,160 0.0,80.0 320.0,8.0 320,160',
    });
  });
});

describe('Sparkline and AreaChart', () => {
  it('draw nothing for no values', () => {
    const { container } = render(
      <>
        <Sparkline values={[]} />
        <AreaChart values={[]} />
      </>,
    );
    expect(container.innerHTML).toBe('');
  });

  it('give every chart its own gradient and fill from it', () => {
    const { container } = render(
      <>
        <Sparkline values={[1, 2, 3]} className="h-8 w-24" />
        <Sparkline values={[3, 2, 1]} color="#f97066" />
        <AreaChart values={[1, 2]} height={120} />
      </>,
    );
    const svgs = Array.from(container.querySelectorAll('svg'));
    const ids = svgs.map((svg) => svg.querySelector('linearGradient')?.id ?? '');
    expect(new Set(ids).size).toBe(3);
    expect(ids[0].startsWith('spark-')).toBe(true);
    expect(ids[2].startsWith('area-')).toBe(true);
    svgs.forEach((svg, index) => {
      expect(svg.querySelector('polygon')?.getAttribute('fill')).toBe(`url(#${ids[index]})`);
      expect(svg.getAttribute('preserveAspectRatio')).toBe('none');
      expect(svg.querySelector('polyline')?.getAttribute('vector-effect')).toBe('non-scaling-stroke');
    });
    expect(svgs[0].getAttribute('class')).toBe('h-8 w-24');
    expect(svgs[1].querySelector('polyline')?.getAttribute('stroke')).toBe('#f97066');
    expect(svgs[2].getAttribute('viewBox')).toBe('0 0 320 120');
    expect(svgs[2].getAttribute('height')).toBe('120');
    const stops = svgs[0].querySelectorAll('stop');
    expect(stops[0].getAttribute('stop-opacity')).toBe('0.28');
    expect(stops[1].getAttribute('stop-opacity')).toBe('0');
  });
});

describe('DonutChart', () => {
  it('segments of 1 and 3 take a quarter and three quarters, the first from twelve o’clock', () => {
    const r = 65;
    const ring = 2 * Math.PI * r;
    const arcs = donutArcs(
      [
        { value: 1, color: 'red' },
        { value: 3, color: 'blue' },
      ],
      r,
    );
    expect(arcs.map((a) => a.dashArray.split(' ').map(Number))).toEqual([
      [ring / 4, (3 * ring) / 4],
      [(3 * ring) / 4, ring / 4],
    ]);
    expect(arcs[0].dashOffset + 0).toBe(0);
    expect(arcs[1].dashOffset).toBeCloseTo(-ring / 4, 10);

    const { container } = render(<DonutChart segments={[{ value: 1, color: 'red' }, { value: 3, color: 'blue' }]} />);
    const svg = container.querySelector('svg') as SVGElement;
    expect(svg.getAttribute('class')).toContain('-rotate-90');
    const circles = svg.querySelectorAll('circle');
    expect(circles).toHaveLength(3);
    expect(circles[0].getAttribute('r')).toBe('65');
    expect(circles[1].getAttribute('stroke')).toBe('red');
  });

  it('gives a segment below zero no room: the others share the ring, each arc within it', () => {
    const r = 65;
    const ring = 2 * Math.PI * r;
    const arcs = donutArcs(
      [
        { value: 3, color: 'red' },
        { value: -2, color: 'blue' },
        { value: 1, color: 'green' },
      ],
      r,
    );
    expect(arcs.map((a) => a.dashArray.split(' ').map(Number))).toEqual([
      [(3 * ring) / 4, ring / 4],
      [0, ring],
      [ring / 4, (3 * ring) / 4],
    ]);
    expect(arcs[2].dashOffset).toBeCloseTo((-3 * ring) / 4, 10);
    expect(donutArcs([{ value: -5, color: 'red' }], r)).toEqual([]);
  });

  it('with every value at 0 shows only the grey ring, and keeps its children', () => {
    const { container, getByText } = render(
      <DonutChart segments={[{ value: 0, color: 'red' }]} size={100} thickness={10}>
        <span>Total</span>
      </DonutChart>,
    );
    const circles = container.querySelectorAll('circle');
    expect(circles).toHaveLength(1);
    expect(circles[0].getAttribute('class')).toBe('stroke-clay-sunken');
    expect(circles[0].getAttribute('r')).toBe('45');
    expect(getByText('Total')).toBeTruthy();
    expect(donutArcs([], 10)).toEqual([]);
  });
});
