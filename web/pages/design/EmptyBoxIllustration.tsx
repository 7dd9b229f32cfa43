import { useId } from 'react';

/** An open, empty box with three small dots above it. */
export function EmptyBoxIllustration() {
  const id = useId().replace(/[^a-zA-Z0-9_-]/g, '');
  const top = `box-top-${id}`;
  const side = `box-side-${id}`;
  return (
    <svg viewBox="0 0 160 140" width="160" height="140" className="h-auto w-full" aria-hidden="true">
      <defs>
        <linearGradient id={top} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor="#e8e3db" />
          <stop offset="100%" stopColor="#d7d0c3" />
        </linearGradient>
        <linearGradient id={side} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor="#c7bfb0" />
          <stop offset="100%" stopColor="#a39c8f" />
        </linearGradient>
      </defs>
      {/* ground shadow */}
      <ellipse cx="80" cy="124" rx="52" ry="8" fill="#000" opacity="0.08" />
      {/* back flaps, open */}
      <path d="M34 62 L52 40 L80 52 L62 74 Z" fill={`url(#${top})`} />
      <path d="M126 62 L108 40 L80 52 L98 74 Z" fill={`url(#${top})`} />
      {/* inside of the box */}
      <path d="M34 62 L80 52 L126 62 L80 74 Z" fill="#b3ab9d" />
      {/* front sides */}
      <path d="M34 62 L80 74 L80 118 L34 104 Z" fill={`url(#${side})`} />
      <path d="M126 62 L80 74 L80 118 L126 104 Z" fill={`url(#${side})`} opacity="0.85" />
      {/* front flaps, folded down */}
      <path d="M34 62 L80 74 L66 90 L22 78 Z" fill={`url(#${top})`} />
      <path d="M126 62 L80 74 L94 90 L138 78 Z" fill={`url(#${top})`} />
      {/* three dots */}
      <circle cx="62" cy="22" r="4" fill="#3a9942" />
      <circle cx="80" cy="14" r="4" fill="#f4a540" />
      <circle cx="98" cy="22" r="4" fill="#a082e3" />
    </svg>
  );
}
