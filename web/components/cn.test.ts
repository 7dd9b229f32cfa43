import { describe, expect, it } from 'vitest';
import { cn } from './cn';

describe('cn', () => {
  it.each([
    [['px-3', 'px-5'], 'px-5'],
    [['text-caption', 'text-white'], 'text-caption text-white'],
    [['text-clay-ink text-body', 'text-white'], 'text-body text-white'],
    [['text-caption', 'text-h1'], 'text-h1'],
    [['text-micro', 'text-[10px]'], 'text-[10px]'],
    [['text-sm', 'text-body-lg'], 'text-body-lg'],
    [['hover:bg-clay-sunken', 'bg-brand-500'], 'hover:bg-clay-sunken bg-brand-500'],
    [['bg-clay-surface shadow-clay', 'bg-brand-50'], 'shadow-clay bg-brand-50'],
    [['shadow-clay', 'shadow-clay-md'], 'shadow-clay-md'],
    [['shadow-clay-brand', 'shadow-[0_4px_12px_-2px_rgba(249,112,102,0.35)]'], 'shadow-[0_4px_12px_-2px_rgba(249,112,102,0.35)]'],
    [['focus-visible:shadow-clay-focus', 'shadow-clay-lg'], 'focus-visible:shadow-clay-focus shadow-clay-lg'],
    [['rounded-clay-lg', 'rounded-clay-xl'], 'rounded-clay-xl'],
    [['rounded-t-clay-2xl', 'sm:rounded-clay-xl'], 'rounded-t-clay-2xl sm:rounded-clay-xl'],
    [['p-5', 'p-0'], 'p-0'],
    [['!shadow-[0_0_0_4px_red]', 'shadow-clay-inset-sm'], '!shadow-[0_0_0_4px_red] shadow-clay-inset-sm'],
    [['ease-clay', 'ease-in'], 'ease-in'],
  ])('%j gives "%s"', (inputs, expected) => {
    expect(cn(...inputs)).toBe(expected);
  });

  it('skips false, null, undefined, empty texts and false object keys', () => {
    expect(cn('a', false, null, undefined, '', 0, { b: false, c: true }, ['d', [false, 'e']])).toBe('a c d e');
  });

  it('keeps classes of no known group in their order', () => {
    expect(cn('print-invoice', 'px-2', 'custom-x')).toBe('print-invoice px-2 custom-x');
  });
});
