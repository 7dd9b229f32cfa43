// A page for browser tests of the data layer: the app's own modules, handed to the test.
import * as dataLayer from '../../../web/lib/db';

declare global {
  interface Window {
    qelo: typeof dataLayer;
  }
}

window.qelo = dataLayer;
document.body.dataset.listo = '1';
