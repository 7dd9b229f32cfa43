import { useId, type ReactNode } from 'react';
import { partesDelTodo } from '../domain/valores';

interface Box {
  width: number;
  height: number;
  /** Room above the top value and below the zero line. */
  margin: number;
}

export interface ChartShape {
  /** "x,y" pairs of the line, one decimal each. */
  line: string;
  /** The line closed down to the bottom corners (to the zero line when a value is below zero), for the fill. */
  area: string;
  /** The height of the zero line, when some value is below zero and the line stands above the bottom. */
  zero?: string;
}

export interface VerticalScale {
  /** The height of a value in the box. */
  y: (value: number) => number;
  /** The height of 0. */
  zero: number;
  /** Whether some value is below zero, so the zero line stands above the bottom margin. */
  negative: boolean;
}

/**
 * Heights of values in a box of `height` with `margin` above the top and below the bottom: the
 * largest value or 1, whichever is greater, is the top (so values below 1 stay small), and 0 the
 * bottom. A value below zero (a period whose credit notes took more off than it sold) moves the
 * bottom down to it, or to −1, whichever is lower, and 0 becomes a line in between: every value
 * stays inside the box, whatever its sign.
 */
export function verticalScale(values: readonly number[], { height, margin }: { height: number; margin: number }): VerticalScale {
  const top = Math.max(1, ...values);
  const lowest = Math.min(0, ...values);
  const bottom = lowest < 0 ? Math.min(-1, lowest) : 0;
  const y = (value: number) => height - ((value - bottom) / (top - bottom)) * (height - 2 * margin) - margin;
  return { y, zero: y(0), negative: bottom < 0 };
}

/**
 * Places the values across the box: the first at the left edge, the last at the right edge, and
 * heights on the `verticalScale` of the box.
 */
export function chartShape(values: readonly number[], { width, height, margin }: Box): ChartShape {
  const n = values.length;
  const scale = verticalScale(values, { height, margin });
  const points = values.map((value, index) => {
    const x = n <= 1 ? 0 : (index / (n - 1)) * width;
    return `${x.toFixed(1)},${scale.y(value).toFixed(1)}`;
  });
  const line = points.join(' ');
  if (!scale.negative) return { line, area: `0,${height} ${line} ${width},${height}` };
  const zero = scale.zero.toFixed(1);
  return { line, area: `0,${zero} ${line} ${width},${zero}`, zero };
}

/** A gradient id of this chart alone, usable inside url(#…). */
function useGradientId(prefix: string): string {
  return prefix + useId().replace(/[^a-zA-Z0-9_-]/g, '');
}

interface TrendProps {
  values: readonly number[];
  color: string;
  box: Box;
  prefix: string;
  fillOpacity: number;
  lineWidth: number;
  className?: string;
  height?: number;
}

function Trend({ values, color, box, prefix, fillOpacity, lineWidth, className, height }: TrendProps) {
  const gradientId = useGradientId(prefix);
  if (values.length === 0) return null;
  const shape = chartShape(values, box);
  return (
    <svg
      viewBox={`0 0 ${box.width} ${box.height}`}
      preserveAspectRatio="none"
      className={className}
      width={height === undefined ? undefined : '100%'}
      height={height}
      aria-hidden="true"
    >
      <defs>
        <linearGradient id={gradientId} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor={color} stopOpacity={fillOpacity} />
          <stop offset="100%" stopColor={color} stopOpacity={0} />
        </linearGradient>
      </defs>
      <polygon points={shape.area} fill={`url(#${gradientId})`} />
      {shape.zero !== undefined && (
        <line x1={0} x2={box.width} y1={shape.zero} y2={shape.zero} stroke={color} strokeOpacity={0.35} strokeWidth={1} vectorEffect="non-scaling-stroke" />
      )}
      <polyline
        points={shape.line}
        fill="none"
        stroke={color}
        strokeWidth={lineWidth}
        strokeLinejoin="round"
        strokeLinecap="round"
        vectorEffect="non-scaling-stroke"
      />
    </svg>
  );
}

export interface SparklineProps {
  values: readonly number[];
  color?: string;
  /** Sizes the chart; the drawing stretches to it. */
  className?: string;
}

export function Sparkline({ values, color = '#22c55e', className }: SparklineProps) {
  return (
    <Trend
      values={values}
      color={color}
      box={{ width: 100, height: 32, margin: 2 }}
      prefix="spark-"
      fillOpacity={0.28}
      lineWidth={2}
      className={className}
    />
  );
}

export interface AreaChartProps {
  values: readonly number[];
  color?: string;
  /** Pixels. */
  height?: number;
}

export function AreaChart({ values, color = '#22c55e', height = 160 }: AreaChartProps) {
  return (
    <Trend
      values={values}
      color={color}
      box={{ width: 320, height, margin: 8 }}
      prefix="area-"
      fillOpacity={0.25}
      lineWidth={2.5}
      className="block w-full"
      height={height}
    />
  );
}

export interface DonutSegment {
  value: number;
  color: string;
}

export interface DonutArc {
  color: string;
  /** "drawn blank" lengths along the ring. */
  dashArray: string;
  dashOffset: number;
}

/**
 * The arcs of a donut of radius r: each segment's part of the ring, following the previous. A
 * segment at or below zero (a day whose credit notes took more of a category than it sold) has no
 * part of the whole (`partesDelTodo`, the rule the legends' shares round): it takes no room, and
 * the others share the ring.
 */
export function donutArcs(segments: readonly DonutSegment[], radius: number): DonutArc[] {
  const partes = partesDelTodo(segments.map((segment) => segment.value));
  if (partes.every((parte) => parte === null)) return [];
  const circumference = 2 * Math.PI * radius;
  let before = 0;
  return segments.map((segment, index) => {
    const fraction = partes[index] ?? 0;
    const arc = {
      color: segment.color,
      dashArray: `${fraction * circumference} ${circumference - fraction * circumference}`,
      dashOffset: -before * circumference,
    };
    before += fraction;
    return arc;
  });
}

export interface DonutChartProps {
  segments: readonly DonutSegment[];
  /** Pixels. */
  size?: number;
  /** Pixels. */
  thickness?: number;
  children?: ReactNode;
}

export function DonutChart({ segments, size = 150, thickness = 20, children }: DonutChartProps) {
  const radius = (size - thickness) / 2;
  const centre = size / 2;
  return (
    <div className="relative inline-flex items-center justify-center" style={{ width: size, height: size }}>
      {/* Turned a quarter anticlockwise so the first segment starts at twelve o'clock. */}
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} className="-rotate-90" aria-hidden="true">
        <circle cx={centre} cy={centre} r={radius} fill="none" className="stroke-clay-sunken" strokeWidth={thickness} />
        {donutArcs(segments, radius).map((arc, index) => (
          <circle
            key={index}
            cx={centre}
            cy={centre}
            r={radius}
            fill="none"
            stroke={arc.color}
            strokeWidth={thickness}
            strokeDasharray={arc.dashArray}
            strokeDashoffset={arc.dashOffset}
            strokeLinecap="butt"
          />
        ))}
      </svg>
      <div className="absolute inset-0 flex flex-col items-center justify-center text-center">{children}</div>
    </div>
  );
}
