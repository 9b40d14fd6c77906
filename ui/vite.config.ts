import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// The built files are embedded into the program and served from its own scheme,
// so every reference stays relative and nothing is inlined as a data: URL (fonts
// from data: URLs would be refused by the page's content security policy).
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
  },
});
