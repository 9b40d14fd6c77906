import './lib/zod';
import '@mantine/core/styles.css';
import './styles/fonts.css';

import { createTheme, MantineProvider } from '@mantine/core';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { App } from './App';
import { installOpenerLinks } from './lib/openerLinks';
import { exposePageHandle } from './lib/pageHandle';
import { styleNonce } from './lib/styleNonce';

const theme = createTheme({
  fontFamily: 'Poppins, system-ui, sans-serif',
  headings: { fontFamily: 'Poppins, system-ui, sans-serif' },
});

const nonce = styleNonce();

installOpenerLinks();
exposePageHandle();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <MantineProvider theme={theme} getStyleNonce={nonce ? () => nonce : undefined}>
      <App />
    </MantineProvider>
  </StrictMode>,
);
