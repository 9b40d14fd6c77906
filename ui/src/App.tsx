import { MantineProvider } from '@mantine/core';
import { DatesProvider } from '@mantine/dates';
import { ModalsProvider } from '@mantine/modals';
import { Notifications } from '@mantine/notifications';
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { RouterProvider } from 'react-router';

import { DatabaseGate } from './gate/DatabaseGate';
import { useAutoLock } from './gate/useAutoLock';
import { appRouter, preloadFirstScreen } from './router';
import { cssVariablesResolver, theme } from './theme';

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
    <MantineProvider theme={theme} cssVariablesResolver={cssVariablesResolver} getStyleNonce={styleNonce ? () => styleNonce : undefined}>
      <DatesProvider settings={{ locale: 'de', firstDayOfWeek: 1 }}>
        <QueryClientProvider client={queryClient}>
          <ModalsProvider>
            {/* Bottom right: the header and every screen's title row keep their controls at the top. */}
            <Notifications position="bottom-right" limit={5} autoClose={4000} pauseResetOnHover="notification" />
            <DatabaseGate whileLocked={preloadFirstScreen}>
              <AutoLock>
                <AppRoutes />
              </AutoLock>
            </DatabaseGate>
          </ModalsProvider>
        </QueryClientProvider>
      </DatesProvider>
    </MantineProvider>
  );
}
