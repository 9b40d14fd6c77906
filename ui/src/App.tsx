import type { QueryClient } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { RouterProvider } from 'react-router';

import { AppProviders } from './AppProviders';
import { DatabaseGate } from './gate/DatabaseGate';
import { useAutoLock } from './gate/useAutoLock';
import { appRouter, preloadFirstScreen } from './router';

// The router starts loading its first route's screens when it is made: once the
// gate asks for the password (or opens), not while the page is still finding out
// whether to ask.
function AppRoutes() {
  return <RouterProvider router={appRouter()} />;
}

function AutoLock({ children }: { children: ReactNode }) {
  useAutoLock();
  return <>{children}</>;
}

export function App({ queryClient, styleNonce }: { queryClient: QueryClient; styleNonce?: string }) {
  return (
    <AppProviders queryClient={queryClient} styleNonce={styleNonce}>
      <DatabaseGate whileLocked={preloadFirstScreen}>
        <AutoLock>
          <AppRoutes />
        </AutoLock>
      </DatabaseGate>
    </AppProviders>
  );
}
