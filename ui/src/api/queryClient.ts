import { QueryClient } from '@tanstack/react-query';

export const FRESH_MS = 300_000;
export const KEEP_UNUSED_MS = 1_800_000;

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: FRESH_MS,
        gcTime: KEEP_UNUSED_MS,
        retry: 1,
        refetchOnWindowFocus: false,
      },
      mutations: { retry: false },
    },
  });
}
