import type { Config } from 'tailwindcss';
import plugin from 'tailwindcss/plugin';

// Every colour token is a bare "r g b" triplet on :root (see web/styles/tokens.css), so the
// utilities can add the opacity modifier themselves (`bg-clay-base/85`).
const token = (name: string) => `rgb(var(--${name}) / <alpha-value>)`;

const brandSteps = [50, 100, 200, 300, 400, 500, 600, 700, 800, 900] as const;

const bodyFamily = ['"Plus Jakarta Sans Variable"', 'system-ui', '-apple-system', 'sans-serif'];
const displayFamily = ['"Bricolage Grotesque Variable"', '"Plus Jakarta Sans Variable"', 'system-ui', 'sans-serif'];

// Black layers follow --shadow-opacity (light .06, dark .5); the white inner highlight follows
// --highlight-opacity, so one class reads right in both appearances.
const black = (extra = 0) =>
  extra === 0 ? 'rgb(0 0 0 / var(--shadow-opacity))' : `rgb(0 0 0 / calc(var(--shadow-opacity) + ${extra}))`;
const highlight = 'rgb(255 255 255 / var(--highlight-opacity))';

export default {
  content: { relative: true, files: ['./web/**/*.{html,ts,tsx}'] },
  darkMode: 'class',
  // Tailwind's defaults for its transform, ring, shadow and filter variables go only on the
  // elements whose classes use them, not on every element and pseudo-element: some forty custom
  // properties on each node made every style recalculation of a full screen (the point of sale's
  // hundreds of cards) several times dearer.
  experimental: { optimizeUniversalDefaults: true },
  theme: {
    extend: {
      colors: {
        clay: {
          base: token('clay-base'),
          surface: token('clay-surface'),
          sunken: token('clay-sunken'),
          line: token('clay-line'),
          ink: token('clay-ink'),
          muted: token('clay-muted'),
          soft: token('clay-soft'),
        },
        brand: Object.fromEntries(brandSteps.map((step) => [step, token(`brand-${step}`)])),
        accent: {
          coral: token('accent-coral'),
          amber: token('accent-amber'),
          violet: token('accent-violet'),
          sky: token('accent-sky'),
        },
      },
      borderRadius: {
        'clay-sm': '0.625rem',
        'clay-md': '0.875rem',
        'clay-lg': '1.25rem',
        'clay-xl': '1.75rem',
        'clay-2xl': '2.25rem',
      },
      fontFamily: {
        sans: bodyFamily,
        display: displayFamily,
        mono: ['"Plus Jakarta Sans Variable"', 'ui-monospace', 'monospace'],
      },
      fontSize: {
        'display-lg': ['2.5rem', { lineHeight: '1.1', letterSpacing: '-0.02em', fontWeight: '700' }],
        display: ['2rem', { lineHeight: '1.15', letterSpacing: '-0.02em', fontWeight: '700' }],
        h1: ['1.5rem', { lineHeight: '1.25', letterSpacing: '-0.01em', fontWeight: '600' }],
        h2: ['1.25rem', { lineHeight: '1.3', letterSpacing: '-0.01em', fontWeight: '600' }],
        'body-lg': ['1.0625rem', { lineHeight: '1.5' }],
        body: ['0.9375rem', { lineHeight: '1.5' }],
        caption: ['0.8125rem', { lineHeight: '1.4' }],
        micro: ['0.6875rem', { lineHeight: '1.4', letterSpacing: '0.04em' }],
      },
      boxShadow: {
        'clay-sm': `0 1px 2px 0 ${black()}, inset 0 1px 1px 0 ${highlight}`,
        clay: `0 2px 4px -1px ${black(0.02)}, 0 4px 12px -2px ${black()}, inset 0 1px 1px 0 ${highlight}`,
        'clay-md': `0 4px 8px -2px ${black(0.04)}, 0 8px 24px -4px ${black(0.02)}, inset 0 1px 2px 0 ${highlight}`,
        'clay-lg': `0 8px 16px -4px ${black(0.06)}, 0 16px 40px -8px ${black(0.04)}, inset 0 1px 2px 0 ${highlight}`,
        'clay-inset-sm': `inset 0 1px 2px 0 ${black()}`,
        'clay-brand': '0 4px 14px -2px rgb(var(--brand-500) / 0.4), 0 2px 4px -1px rgb(var(--brand-500) / 0.2)',
        'clay-focus': '0 0 0 4px rgb(var(--brand-500) / 0.22)',
      },
      transitionTimingFunction: {
        clay: 'cubic-bezier(.32, .72, 0, 1)',
      },
      zIndex: {
        15: '15',
      },
      keyframes: {
        'fade-in': { from: { opacity: '0' }, to: { opacity: '1' } },
        'toast-in': {
          from: { opacity: '0', transform: 'translateY(0.5rem)' },
          to: { opacity: '1', transform: 'translateY(0)' },
        },
      },
      animation: {
        'fade-in': 'fade-in 150ms ease-out both',
        'toast-in': 'toast-in 200ms ease-out both',
      },
    },
  },
  plugins: [
    // The four display steps use the display family with tabular figures; font sizes alone
    // cannot carry a family, so the same class names get this second rule.
    plugin(({ addUtilities }) => {
      const display = { fontFamily: displayFamily.join(', '), fontVariantNumeric: 'tabular-nums' };
      addUtilities({
        '.text-display-lg': display,
        '.text-display': display,
        '.text-h1': display,
        '.text-h2': display,
        // The body family stands in for monospace; figures line up in columns.
        '.font-mono': { fontVariantNumeric: 'tabular-nums' },
      });
    }),
  ],
} satisfies Config;
