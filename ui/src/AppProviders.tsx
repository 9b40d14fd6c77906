import { MantineProvider } from '@mantine/core';
import { DatesProvider } from '@mantine/dates';
import { ModalsProvider } from '@mantine/modals';
import { Notifications, type NotificationsStore } from '@mantine/notifications';
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import type { ReactNode } from 'react';

import { NOTICES_AT_ONCE } from './lib/notify';
import { cssVariablesResolver, theme } from './theme';

/**
 * A render apart from the page (the first screen's rehearsal): into `place`, with notices of
 * its own drawn in place (a portal would mount them only in a later render). The page's own
 * providers have set the style variables and the global classes.
 */
export interface Apart {
  place: HTMLElement;
  notices: NotificationsStore;
}

const DATE_SETTINGS = { locale: 'de', firstDayOfWeek: 1 } as const;

/** The providers every screen lives in, the page's and a render apart from it alike. */
export function AppProviders({
  queryClient,
  styleNonce,
  apart,
  children,
}: {
  queryClient: QueryClient;
  styleNonce?: string;
  apart?: Apart;
  children: ReactNode;
}) {
  return (
    <MantineProvider
      theme={theme}
      cssVariablesResolver={cssVariablesResolver}
      getStyleNonce={styleNonce ? () => styleNonce : undefined}
      {...(apart && { withCssVariables: false, withGlobalClasses: false, getRootElement: () => apart.place })}
    >
      <DatesProvider settings={DATE_SETTINGS}>
        <QueryClientProvider client={queryClient}>
          <ModalsProvider>
            {/* Bottom right, in the strip the shell keeps for them (AppLayout), the kit's gap from the edges. They come and
                go without moving: a pile's cards move by the kit's own transition, not a notice's style, and without a GPU
                each frame of a move is composited in software (the first screen's frame waited for them). */}
            <Notifications
              position="bottom-right"
              layout="stacked"
              limit={NOTICES_AT_ONCE}
              transitionDuration={0}
              autoClose={4000}
              pauseResetOnHover="notification"
              store={apart?.notices}
              withinPortal={!apart}
            />
            {children}
          </ModalsProvider>
        </QueryClientProvider>
      </DatesProvider>
    </MantineProvider>
  );
}
