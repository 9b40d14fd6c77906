import { MantineProvider } from '@mantine/core';
import { QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { createMemoryRouter, RouterProvider } from 'react-router';

import { createQueryClient } from '../src/api/queryClient';

/** One screen under its route at `address`, with the style kit and a fresh query cache around it. */
export function renderRoute(path: string, element: ReactElement, address: string) {
  const router = createMemoryRouter([{ path, element }], { initialEntries: [address] });
  render(
    <MantineProvider>
      <QueryClientProvider client={createQueryClient()}>
        <RouterProvider router={router} />
      </QueryClientProvider>
    </MantineProvider>,
  );
  return router;
}
