// The playground's build: the page and its worker from src/, the
// WebAssembly modules from the `web` preset's build (build/web/wasm, or
// FERN_WASM_DIR), the site into build/web/site/.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const here = (p) => fileURLToPath(new URL(p, import.meta.url));
const wasmDir = process.env.FERN_WASM_DIR ?? here('../build/web/wasm');

export default defineConfig({
  base: './',
  // The compiler's nesting budget in this build, for the page's help.
  define: { __FERN_NESTING_UNITS__: JSON.stringify(Number(process.env.FERN_NESTING_UNITS ?? 400)) },
  resolve: { alias: { '@wasm': wasmDir } },
  build: { outDir: process.env.FERN_SITE_DIR ?? here('../build/web/site'), emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 2000 },
  worker: { format: 'es' },
  server: { fs: { allow: [here('..'), wasmDir] } },
  preview: { port: 4173, strictPort: false },
});
