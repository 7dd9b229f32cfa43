// The reads of a page of the built app held back, as a database slow to answer holds them (the LAN
// server busy with a long write, years of rows read at once), for as long as the journey says:
// what the screen shows meanwhile is checked while it is so, not guessed at with a pause.
//
//   const lecturas = await retenerLecturas(page, { nunca: [/Cocina al día/] });
//   await page.getByRole('link', { name: 'Cocina' }).click();   // its reads wait
//   ...                                                         // what it shows while they wait
//   await lecturas.soltar();                                    // they answer
//   assert.deepEqual(await lecturas.vistos(), []);              // `nunca` was never on screen
//
// Every read the page sends to its database worker from then on waits in the page until
// `soltar()`; writes go as ever. From the call on, every change of the page is looked at, and
// what it shows that matches one of `nunca` is kept, so a state drawn for a moment is caught too.

/** Holds the page's reads from now on and watches its text for `nunca` (regular expressions). */
export async function retenerLecturas(page, { nunca = [] } = {}) {
  await page.evaluate(
    (patrones) => {
      const enviar = Worker.prototype.postMessage;
      const retenidas = [];
      const vistos = new Set();
      const expresiones = patrones.map(({ source, flags }) => new RegExp(source, flags));
      const mirar = () => {
        const texto = document.body.innerText;
        for (const expresion of expresiones) {
          const hallado = expresion.exec(texto);
          if (hallado) vistos.add(hallado[0].replace(/\s+/g, ' '));
        }
      };
      const observador = new MutationObserver(mirar);
      observador.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      mirar();
      Worker.prototype.postMessage = function (mensaje, ...resto) {
        if (mensaje?.t !== 'select') return enviar.call(this, mensaje, ...resto);
        retenidas.push(() => enviar.call(this, mensaje, ...resto));
      };
      window.__lecturasRetenidas = {
        cuantas: () => retenidas.length,
        soltar: () => {
          Worker.prototype.postMessage = enviar;
          for (const seguir of retenidas.splice(0)) seguir();
        },
        vistos: () => {
          observador.disconnect();
          mirar();
          return [...vistos];
        },
      };
    },
    nunca.map(({ source, flags }) => ({ source, flags })),
  );
  return {
    /** How many reads are waiting now. */
    cuantas: () => page.evaluate(() => window.__lecturasRetenidas.cuantas()),
    /** Sends every held read, and lets the next ones go at once. */
    soltar: () => page.evaluate(() => window.__lecturasRetenidas.soltar()),
    /** Stops watching and gives what of `nunca` the page showed since the hold began. */
    vistos: () => page.evaluate(() => window.__lecturasRetenidas.vistos()),
  };
}
