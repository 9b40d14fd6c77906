import { configure } from '@testing-library/react';

// Waiting for a screen or a query ends with the event it waits for; the limit
// only ends a test that hangs, and a loaded machine may be slow.
configure({ asyncUtilTimeout: 60_000 });
