import type { ReactNode } from 'react';

import { getErrorMessage, getErrorTitle } from '../lib/errors';
import { ErrorView } from './ErrorView';
import { LoadingState } from './LoadingState';

/** What a read shows of itself; a list read's stand-in empty list is never taken for an answer. */
export interface ReadState {
  isPending: boolean;
  isError: boolean;
  isFetching: boolean;
  error: unknown;
  refetch: () => unknown;
}

export interface QueryViewProps {
  query: ReadState;
  loadingText?: string;
  /** Shown instead of the children once the read answered with nothing. */
  empty?: ReactNode;
  isEmpty?: boolean;
  children: ReactNode | (() => ReactNode);
}

/**
 * A read's content only once it answered: the loading state while it loads, the
 * error with "Erneut versuchen" when it failed, so neither looks like empty data.
 */
export function QueryView({ query, loadingText, empty, isEmpty = false, children }: QueryViewProps) {
  if (query.isError)
    return (
      <ErrorView
        title={getErrorTitle(query.error)}
        message={getErrorMessage(query.error)}
        actionLabel="Erneut versuchen"
        onAction={() => void query.refetch()}
        busy={query.isFetching}
      />
    );
  if (query.isPending) return <LoadingState text={loadingText} />;
  if (isEmpty && empty !== undefined) return <>{empty}</>;
  return <>{typeof children === 'function' ? children() : children}</>;
}

/**
 * Several reads shown as one: loading while any loads, failed with the first
 * failure while any failed; "Erneut versuchen" reads again only what failed.
 */
export function combineReads(...reads: ReadState[]): ReadState {
  const failed = reads.filter((r) => r.isError);
  return {
    isPending: reads.some((r) => r.isPending),
    isError: failed.length > 0,
    isFetching: reads.some((r) => r.isFetching),
    error: failed[0]?.error ?? null,
    refetch: () => Promise.all(failed.map((r) => r.refetch())),
  };
}
