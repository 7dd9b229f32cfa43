import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { initTheme } from '../lib/theme';
import '../styles/index.css';

// The first frame must already have the right appearance.
initTheme();

const container = document.getElementById('root');
if (!container) throw new Error('Falta el contenedor #root en index.html');

createRoot(container).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
