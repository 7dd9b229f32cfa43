import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

// Node re-reads the zone when process.env.TZ is assigned; the module is loaded afresh for each
// zone because its formatters capture the zone they were built in, as they do in a browser.
const ORIGINAL_TZ = process.env.TZ;

const ZONES = ['America/Bogota', 'Asia/Tokyo'] as const;

const peso = new Intl.NumberFormat('es-CO', { style: 'currency', currency: 'COP', maximumFractionDigits: 0 });

describe.each(ZONES)('formatters in %s', (zone) => {
  let format: typeof import('./format');
  let day: Intl.DateTimeFormat;

  beforeAll(async () => {
    process.env.TZ = zone;
    vi.resetModules();
    format = await import('./format');
    day = new Intl.DateTimeFormat('es-CO', { day: '2-digit', month: 'short', year: 'numeric' });
  });

  afterAll(() => {
    process.env.TZ = ORIGINAL_TZ;
  });

  it('really runs in the zone', () => {
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(zone);
    const offset = new Date(Date.UTC(2024, 4, 1, 12)).getTimezoneOffset();
    expect(offset).toBe(zone === 'America/Bogota' ? 300 : -540);
  });

  it.each([
    [1234.5, 1235],
    [-1234.5, -1234],
    [2.5, 3],
    [-2.5, -2],
    [0.49999999999999994, 0],
    [1_000_000, 1_000_000],
    [1234.4, 1234],
  ])('formatCOP(%s) is the es-CO text of %s, a negative one after the minus sign', (amount, whole) => {
    expect(format.formatCOP(amount)).toBe(whole < 0 ? `\u2212${peso.format(-whole)}` : peso.format(whole));
  });

  it('shows pesos with the sign, dots between thousands and no decimals', () => {
    const text = format.formatCOP(1234567.4);
    expect(text).toMatch(/^\$\s1\.234\.567$/u);
  });

  it.each([null, undefined, Number.NaN, 0, -0, -0.4])('formatCOP(%s) is the text of 0, never "-$ 0"', (amount) => {
    const text = format.formatCOP(amount);
    expect(text).toBe(peso.format(0));
    expect(text).not.toContain('-');
  });

  it('a plain date stays the calendar date it names', () => {
    expect(format.formatDate('2024-05-01')).toBe(day.format(new Date(2024, 4, 1)));
    expect(format.formatDate('2024-05-01')).toMatch(/^01 .*2024$/u);
    expect(format.formatDate('2024-12-31')).toMatch(/^31 .*2024$/u);
  });

  it('a stored time shows the shop\'s calendar day of that instant, whatever the device zone', () => {
    // 01:00 UTC on 2 May is 20:00 on 1 May in Bogotá (and 10:00 on 2 May in Tokyo).
    expect(format.formatDate('2024-05-02 01:00:00')).toBe(format.formatDate('2024-05-01'));
    expect(format.formatDate('2024-05-02T01:00:00.000Z')).toBe(format.formatDate('2024-05-01'));
    expect(format.formatDate('2024-05-01 23:30:00')).toBe(format.formatDate('2024-05-01'));
    expect(format.formatDate('2024-05-02 05:00:00')).toBe(format.formatDate('2024-05-02'));
  });

  it('an ISO text with a zone names its instant; a Date shows the shop\'s day of it', () => {
    expect(format.formatDate('2024-05-01T03:00:00Z')).toBe(format.formatDate('2024-04-30'));
    expect(format.formatDate('2024-05-01T03:00:00-05:00')).toBe(format.formatDate('2024-05-01'));
    expect(format.formatDate(new Date(Date.UTC(2024, 0, 15, 14, 30)))).toBe(format.formatDate('2024-01-15'));
    expect(format.formatDate(new Date(Date.UTC(2024, 0, 16, 4, 30)))).toBe(format.formatDate('2024-01-15'));
  });

  it('never throws on empty or unreadable values', () => {
    expect(format.formatDate('')).toBe('');
    expect(format.formatDate(null)).toBe('');
    expect(format.formatDate('pendiente')).toBe('pendiente');
    expect(format.formatDate(new Date(Number.NaN))).toBe('');
  });
});
