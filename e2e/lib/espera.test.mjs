// The waits of the journeys: what a wait that failed records of that moment is in what it prints.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { inspect } from 'node:util';
import { conLoQueSeVe } from './espera.mjs';

const VISTO = 'pestaña 1 (visible: Inicializando QELO App…)\narriendo: {"pestana":"a1"}';

/** The error `conLoQueSeVe` fails with when `wait` fails with `error` and the pages show `describir()`. */
async function falla(error, describir = async () => VISTO) {
  return conLoQueSeVe(Promise.reject(error), describir).then(
    () => assert.fail('the wait failed, and so must this'),
    (failure) => failure,
  );
}

describe('a wait that fails', () => {
  const made = [
    // Playwright writes the stack of its errors as it makes them, before anyone adds to the message.
    ['whose stack was written at once', () => {
      const error = new Error('locator.waitFor: Timeout 600000ms exceeded.');
      error.name = 'TimeoutError';
      void error.stack;
      return error;
    }],
    ['whose stack was never read', () => new Error('locator.waitFor: Timeout 600000ms exceeded.')],
  ];
  for (const [how, make] of made) {
    it(`${how} prints what the pages showed then, after its own message, and is the same error`, async () => {
      const error = make();
      const failure = await falla(error);
      assert.equal(failure, error);
      const printed = inspect(failure);
      assert.ok(printed.includes(`locator.waitFor: Timeout 600000ms exceeded.\n${VISTO}\n`), printed);
      assert.equal(printed.split('Timeout 600000ms').length, 2, printed);
      assert.match(printed, /\n\s+at /);
    });
  }

  it('that was no error, or whose pages could not be read, still says so', async () => {
    assert.ok(inspect(await falla('cerrada')).includes(`cerrada\n${VISTO}`));
    const printed = inspect(await falla(new Error('se acabó'), async () => {
      throw new Error('Target page, context or browser has been closed');
    }));
    assert.ok(printed.includes('se acabó\nno se pudo ver qué había: Target page, context or browser has been closed'), printed);
  });

  it('that did not fail gives what it waited for, looking at nothing', async () => {
    let looked = false;
    assert.equal(await conLoQueSeVe(Promise.resolve(7), async () => (looked = true)), 7);
    assert.equal(looked, false);
  });
});
