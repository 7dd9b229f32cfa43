import { useId } from 'react';

/** A small shop front with its awning, a receipt that is checked off and a coin. */
export function ShopIllustration() {
  const id = useId().replace(/[^a-zA-Z0-9_-]/g, '');
  const toldo = `toldo-${id}`;
  return (
    <svg viewBox="0 0 240 180" width="240" height="180" className="h-auto w-full" aria-hidden="true">
      <defs>
        <linearGradient id={toldo} x1="0" y1="0" x2="1" y2="0">
          <stop offset="0%" stopColor="#f97066" />
          <stop offset="100%" stopColor="#f4a540" />
        </linearGradient>
      </defs>
      {/* ground shadow */}
      <ellipse cx="112" cy="164" rx="84" ry="8" fill="#000" opacity="0.08" />
      {/* shop front */}
      <rect x="40" y="62" width="144" height="98" rx="8" fill="#3a9942" />
      {/* sign */}
      <rect x="62" y="24" width="100" height="22" rx="5" fill="#1f2a22" />
      <text
        x="112"
        y="39"
        textAnchor="middle"
        fontSize="10"
        fontWeight="700"
        letterSpacing="1"
        fill="#ffffff"
        fontFamily="sans-serif"
      >
        TU NEGOCIO
      </text>
      {/* striped awning */}
      <path d="M32 48 H192 L184 70 H40 Z" fill={`url(#${toldo})`} />
      {[0, 1, 2, 3, 4, 5, 6, 7].map((i) => (
        <path key={i} d={`M${40 + i * 20} 48 h10 l-1 22 h-10 z`} fill="#ffffff" opacity="0.35" />
      ))}
      {/* two windows */}
      <rect x="52" y="86" width="36" height="30" rx="4" fill="#dff3e1" />
      <rect x="136" y="86" width="36" height="30" rx="4" fill="#dff3e1" />
      <path d="M70 86 V116 M52 101 H88 M154 86 V116 M136 101 H172" stroke="#3a9942" strokeWidth="2" />
      {/* door */}
      <rect x="98" y="98" width="28" height="62" rx="4" fill="#2b7a33" />
      <circle cx="120" cy="130" r="2" fill="#f4a540" />
      {/* tilted receipt with a check mark */}
      <g transform="rotate(12 206 112)">
        <path
          d="M190 84 H222 V138 l-4 -3 -4 3 -4 -3 -4 3 -4 -3 -4 3 -4 -3 -4 3 Z"
          fill="#ffffff"
          stroke="#e3ddd2"
          strokeWidth="1.5"
        />
        <path d="M196 94 H216 M196 102 H212 M196 110 H216" stroke="#c7bfb0" strokeWidth="2" strokeLinecap="round" />
        <circle cx="206" cy="124" r="7" fill="#3a9942" />
        <path d="M202.5 124 l2.5 2.5 l4.5 -5" stroke="#ffffff" strokeWidth="2" fill="none" strokeLinecap="round" />
      </g>
      {/* coin */}
      <circle cx="24" cy="138" r="14" fill="#f4a540" />
      <circle cx="24" cy="138" r="10" fill="none" stroke="#ffffff" strokeWidth="1.5" opacity="0.6" />
      <text x="24" y="143" textAnchor="middle" fontSize="14" fontWeight="700" fill="#ffffff" fontFamily="sans-serif">
        $
      </text>
    </svg>
  );
}
