import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{ts,tsx}', 'src/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/setup.ts'],
    // Limits only for a test that hangs: a loaded machine may be slow, never wrong.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
