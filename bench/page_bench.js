// Times the browser page in headless Chromium (Debian's) and sizes its core:
//   the heavy room (32,767 statics under 32,767 cone lights) lit in the page,
//     against vesmarel_bench_lighting's heavyConeRoom on one native thread;
//   the 250-room mixed project opened, lit and its first room shown;
//   the .wasm and the page, compressed with gzip -9.
// Goals: at most 4 times the native time; at most 2 s; at most 1 MB.
// usage (make bench-web): node bench/page_bench.js WASM_BUILD NATIVE_BUILD
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const zlib = require('node:zlib');
const { chromium } = require(path.join(__dirname, '../tests/web/node_modules/playwright-core'));

const [wasmBuild, nativeBuild] = process.argv.slice(2);
const page = path.join(wasmBuild, 'web/index.html');
const core = path.join(wasmBuild, 'web/vesmarel_page_core.wasm');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vesmarel-page-bench-'));

function project(name, shape) {
  const file = path.join(work, name);
  execFileSync(path.join(nativeBuild, 'bench/make_big_project'), [file, '1', shape]);
  return file;
}

function nativeHeavyRoomSeconds() {
  const json = execFileSync(path.join(nativeBuild, 'bench/vesmarel_bench_lighting'), [
    '--benchmark_filter=heavyConeRoom/threads:1',
    '--benchmark_format=json',
  ]);
  const [run] = JSON.parse(json).benchmarks;
  return { real: run.real_time, cpu: run.cpu_time }; // seconds, as the benchmark's unit
}

// Seconds from choosing the file to the first lit room's pictures, and from
// Light to the end of the run.
async function timeInPage(context, file) {
  const tab = await context.newPage();
  await tab.goto(pathToFileURL(page).href);
  const start = Date.now();
  await tab.setInputFiles('#file', file);
  await tab.waitForFunction((name) => document.getElementById('opened').textContent.startsWith(`${name}:`),
    path.basename(file));
  const lightStart = Date.now();
  await tab.click('#light');
  await tab.waitForSelector('#summary[data-done="yes"]', { timeout: 1800000 });
  const lit = (Date.now() - lightStart) / 1000;
  await tab.waitForSelector('#after .static');
  const whole = (Date.now() - start) / 1000;
  await tab.close();
  return { lit, whole };
}

function gzipped(file) {
  return zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;
}

(async () => {
  const context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const mixed = await timeInPage(context, project('mixed.prj', 'mixed'));
    console.log(`mixed project (250 rooms): opened, lit and shown in ${mixed.whole.toFixed(2)} s ` +
      `(lighting ${mixed.lit.toFixed(2)} s; goal at most 2 s)`);
    const heavy = await timeInPage(context, project('heavy.prj', 'heavy-room'));
    const native = nativeHeavyRoomSeconds();
    console.log(`heavy room: ${heavy.lit.toFixed(1)} s in the page, ${native.real.toFixed(1)} s native on one thread ` +
      `(${native.cpu.toFixed(1)} s of processor): ${(heavy.lit / native.real).toFixed(1)} times (goal at most 4)`);
  } finally {
    await context.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  const kb = (bytes) => `${(bytes / 1024).toFixed(0)} KiB`;
  console.log(`${path.basename(core)}: ${kb(fs.statSync(core).size)}, ${kb(gzipped(core))} with gzip -9 (goal at most 1 MB); ` +
    `index.html: ${kb(fs.statSync(page).size)}, ${kb(gzipped(page))} with gzip -9`);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
