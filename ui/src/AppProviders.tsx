import { MantineProvider } from '@mantine/core';
import { DatesProvider } from '@mantine/dates';
import { ModalsProvider } from '@mantine/modals';
import { Notifications, notificationsStore, type NotificationsStore } from '@mantine/notifications';
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import type { ReactNode } from 'react';

import { useNoticePlace } from './lib/noticePlace';
import { NOTICE_MS, NOTICES_AT_ONCE } from './lib/notify';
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
            {apart ? <Notifications {...NOTICES} store={apart.notices} withinPortal={false} /> : <PageNotices />}
            {children}
          </ModalsProvider>
        </QueryClientProvider>
      </DatesProvider>
    </MantineProvider>
  );
}

/**
 * The page's notices: at the top right over the page (lib/noticePlace.ts keeps them off an open
 * dialog), each with its whole text, every one counting down on its own and held while the
 * pointer is over it. They come and go without moving: without a GPU each frame of a slide is
 * composited in software (the first screen's frame waited for them).
 */
const NOTICES = {
  position: 'top-right',
  limit: NOTICES_AT_ONCE,
  transitionDuration: 0,
  autoClose: NOTICE_MS,
  pauseResetOnHover: 'notification',
  notificationMaxHeight: 'none',
} as const;

function PageNotices() {
  const place = useNoticePlace(notificationsStore);
  return <Notifications {...NOTICES} style={place} />;
}
