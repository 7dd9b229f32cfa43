// The desktop window against a fake e-invoicing API on 127.0.0.1, for the journeys whose page
// sends documents through the window's native command:
//
//   const s = desktopWithFakeFactus({ prefix: 'qelo-nomina-', token: 'tk-nomina', answer: (reply) => reply('{…}') });
//   await s.seed([...factusSettingRows(s.api.url, 'caja@tienda.co'), tiendaRetail('Tienda Uno'), …]);
//   await s.click('Enviar DIAN');
//   s.api.requests                                   // every request: method, url, headers, body
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before } from 'node:test';
import { By } from 'selenium-webdriver';
import { makeDataDir, startDesktop } from './desktop.mjs';
import { ESPERA_MS as WAIT_MS } from './espera.mjs';

export const DB = 'sqlite:qelo.db';

/** The page a proxy answers for a path it does not serve. */
export const PROXY_404 =
  '<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n<center><h1>404 Not Found</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n';

/**
 * A fake e-invoicing API on a free port: a bearer `token` for anyone at /oauth/token; any other
 * request is answered by `answer(reply, requests, accept)`, where `reply(text)` sends the JSON text
 * with status 200 (now or later), `accept(text)` only keeps the invoice of that answer (the API took
 * it but its answer never comes back) and `requests` already holds this one.
 *
 * As the real service does, it keeps every invoice it accepted (an answer to /v1/bills/validate
 * whose status is not "ERROR"): `bills` maps each number (`reference_code`) to its `bill`; the
 * same number sent again is refused with 409, and GET /v1/bills/show/<number> answers the kept
 * invoice, or, when it does not know the number, 404 with its JSON reply record, as it words every
 * failure. While `behindProxy(true)` holds, a proxy in front of it answers every status question
 * with its own HTML "404 Not Found" page (`PROXY_404`) instead, whatever the API holds. Credit and
 * debit notes likewise: `notes` maps each accepted note's number to its `note`, and the same number
 * sent again is refused with 409 and the note it holds (there is no status question for notes). A
 * payroll document carries no number of its own, so nothing refuses a second copy: every one is
 * taken.
 *
 * `posts` counts every document posted, by document: "bill SETP1", "note NC1", and "payroll " with
 * the employee's document number and the period ("payroll 1010 2025-03-01/2025-03-31").
 */
export function startFakeFactus({ token, answer }) {
  const requests = [];
  const bills = new Map();
  const notes = new Map();
  const posts = new Map();
  const held = new Set();
  let proxy = false;
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      requests.push({ method: req.method, url: req.url, headers: req.headers, body });
      const send = (status, text) => {
        held.delete(res);
        res.writeHead(status, { 'content-type': 'application/json' });
        res.end(text);
      };
      if (req.url === '/oauth/token') return send(200, JSON.stringify({ access_token: token, expires_in: 3600 }));
      const shown = /^\/v1\/bills\/show\/(.*)$/.exec(req.url);
      if (req.method === 'GET' && shown && proxy) {
        res.writeHead(404, { 'content-type': 'text/html' });
        return res.end(PROXY_404);
      }
      if (req.method === 'GET' && shown) {
        const bill = bills.get(decodeURIComponent(shown[1]));
        return bill
          ? send(200, JSON.stringify({ status: 'OK', message: 'Solicitud exitosa', data: { bill } }))
          : send(404, JSON.stringify({ status: 'Not Found', message: 'No se encontró la factura' }));
      }
      let keep = () => {};
      const posted = (document) => posts.set(document, (posts.get(document) ?? 0) + 1);
      if (req.url === '/v1/bills/validate') {
        const number = JSON.parse(body).reference_code;
        posted(`bill ${number}`);
        if (bills.has(number)) {
          return send(409, JSON.stringify({ status: 'Conflict', message: `La factura ${number} ya existe` }));
        }
        keep = (text) => {
          const answered = JSON.parse(text);
          if (answered.status !== 'ERROR' && answered.data?.bill) bills.set(number, { number, ...answered.data.bill });
        };
      } else if (req.url === '/v1/credit-notes/validate' || req.url === '/v1/debit-notes/validate') {
        const number = JSON.parse(body).reference_code;
        posted(`note ${number}`);
        const note = notes.get(number);
        if (note) {
          return send(409, JSON.stringify({ status: 'Conflict', message: `La nota ${number} ya existe`, data: { note } }));
        }
        keep = (text) => {
          const answered = JSON.parse(text);
          if (answered.status !== 'ERROR' && answered.data?.note) notes.set(number, { number, ...answered.data.note });
        };
      } else if (req.url === '/v1/payroll/validate') {
        const payroll = JSON.parse(body);
        posted(`payroll ${payroll.empleado.numero_documento} ${payroll.periodo_inicio}/${payroll.periodo_fin}`);
      }
      held.add(res);
      answer(
        (text) => {
          keep(text);
          send(200, text);
        },
        requests,
        keep,
      );
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () =>
      resolve({
        requests,
        bills,
        notes,
        posts,
        behindProxy: (on) => (proxy = on),
        url: `http://127.0.0.1:${server.address().port}`,
        close: () =>
          new Promise((done) => {
            for (const res of held) res.destroy();
            server.close(done);
          }),
      }),
    );
  });
}

/** The statements that finish onboarding, make company 1 the active one and turn e-invoicing on against `url`. */
export function factusSettingRows(url, email) {
  const upsert = 'INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ($1, $2)';
  return [
    ['onboarding_completo', '1'],
    ['empresa_activa_id', '1'],
    ['factus_enabled', '1'],
    ['factus_base_url', url],
    ['factus_client_id', 'cliente-e2e'],
    ['factus_client_secret', 'secreto'],
    ['factus_email', email],
    ['factus_password', 'clave'],
  ].map((valores) => [upsert, valores]);
}

/** Company 1: a retail shop named `nombre` (legal name "`nombre` SAS") that sells and invoices. */
export function tiendaRetail(nombre) {
  return [
    `INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, tipo_negocio, subtipo_negocio, modulos)
     VALUES ('900123456', '7', $1, $2, 'comun', 'retail', 'retail', '["pos","facturas"]')`,
    [`${nombre} SAS`, nombre],
  ];
}

// What an invoice whose sending was cut off says once its claim is released.
const ENVIO_INTERRUMPIDO =
  'El envío anterior se interrumpió sin respuesta. Al reintentar se pregunta primero al proveedor si ya tiene la factura.';

/**
 * Registers the file's start and end hooks: the fake API (`startFakeFactus` options), then the
 * window on its own data folders (`data`, which a test may change before the start). The returned
 * session's `app` and `api` exist once started; its helpers drive the window.
 */
export function desktopWithFakeFactus({ prefix, token, answer }) {
  const session = {
    data: makeDataDir(prefix),
    app: undefined,
    api: undefined,
    sql: (query, values = []) => session.app.invoke('plugin:sql|execute', { db: DB, query, values }),
    rows: (query, values = []) => session.app.invoke('plugin:sql|select', { db: DB, query, values }),
    /** Runs each [query, values] in order. */
    async seed(statements) {
      for (const [query, values] of statements) await session.sql(query, values);
    },
    /** The element (`tag`, any by default) whose whole text is `text`. */
    byText: (text, tag = '*') => By.xpath(`//${tag}[normalize-space()=${JSON.stringify(text)}]`),
    visible: (locator) => session.app.visible(locator),
    click: async (text) => (await session.visible(session.byText(text, 'button'))).click(),
    /**
     * Once `llego()` holds of what the API received (`que` names it), the window sent it and waits
     * for the answer: kills the window there and starts it again on the same data, as a shop whose
     * computer went off mid-send.
     */
    async matarTrasEnvio(llego, que) {
      await session.app.driver.wait(llego, WAIT_MS, `${que} never reached the API`);
      const proceso = await session.app.invoke('factus_proceso', {});
      process.kill(Number(proceso.split(':')[0]), 'SIGKILL');
      // A killed process can take a while to be gone on a busy machine (a write to disk finishing,
      // its memory given back); until then the next start sees its owner alive and keeps the claim.
      assert.notEqual(await session.app.exitCode(), null, 'the killed window never ended');
      await session.app.stop();
      session.app = await startDesktop({ data: session.data });
      await session.app.ready();
    },
    /**
     * Waits until invoice `numero`, left claimed by a window killed mid-send, is released by the
     * window started again: its error then says the sending was cut off.
     */
    envioInterrumpido: (numero) =>
      session.app.driver.wait(
        async () => (await session.rows('SELECT error_dian FROM factura WHERE numero = $1', [numero]))[0].error_dian === ENVIO_INTERRUMPIDO,
        WAIT_MS,
        `the gone window's claim on ${numero} was not released`,
      ),
    /** Answers the server chooser (this installation keeps its data here) and opens `path`. */
    openLocal: (path) => session.app.openLocal(path),
  };
  before(async () => {
    session.api = await startFakeFactus({ token, answer });
    session.app = await startDesktop({ data: session.data });
    await session.app.ready();
  });
  after(async () => {
    await session.app?.stop();
    await session.api?.close();
    await session.data.remove();
  });
  return session;
}
