// The page itself, loaded by the entry (main.tsx) once the gate's first check has left.
import './lib/zod';
import './lib/dayjs';

import { setNonce } from 'get-nonce';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { createQueryClient } from './api/queryClient';
import { App } from './App';
import { installOpenerLinks } from './lib/openerLinks';
import { exposePageHandle } from './lib/pageHandle';
import { styleNonce } from './lib/styleNonce';
import { useAppStore } from './state/appStore';
import { clearCacheOnLock } from './state/clearCacheOnLock';
import { readOnUnlock } from './state/readOnUnlock';
import { readFirstScreen } from './router';

// The UI kit's own style elements and those of its scroll lock (which asks get-nonce)
// carry the page's nonce, or the content security policy refuses them.
const nonce = styleNonce();
if (nonce) setNonce(nonce);

const queryClient = createQueryClient();
clearCacheOnLock(useAppStore, queryClient);
readOnUnlock(useAppStore, () => readFirstScreen(queryClient));

installOpenerLinks();
exposePageHandle();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App queryClient={queryClient} styleNonce={nonce} />
  </StrictMode>,
);
