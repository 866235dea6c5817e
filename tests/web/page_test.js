// The browser page in headless Chromium (Debian's), driven by playwright-core:
// what the page saves is what vesmarel-cli light writes, byte for byte; its
// pictures show the colours before and after; a damaged file shows the
// command line's message; Cancel leaves the project as it was; and nothing
// is requested from anywhere.
//
// ctest runs it with VESMAREL_PAGE (build/wasm/web/index.html), VESMAREL_CLI
// and VESMAREL_MAKE_BIG_PROJECT (from the native build) and VESMAREL_EXAMPLE.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run these tests through ctest`);
  return value;
};
const pageUrl = pathToFileURL(env('VESMAREL_PAGE')).href;
const cli = env('VESMAREL_CLI');
const makeBigProject = env('VESMAREL_MAKE_BIG_PROJECT');
const example = env('VESMAREL_EXAMPLE');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vesmarel-page-'));
let browser;
const requests = []; // every URL that the browser asked for

before(async () => {
  // A new empty profile, and nothing that Chromium would fetch by itself.
  browser = await chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    acceptDownloads: true,
    viewport: { width: 1400, height: 900 },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  browser.on('request', (request) => requests.push(request.url()));
});

after(async () => {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

function generated(name, seed, shape) {
  const file = path.join(work, name);
  execFileSync(makeBigProject, [file, String(seed), shape]);
  return file;
}

// vesmarel-cli light on a copy named as the page's download, in its folder.
function litByCli(project, args) {
  const folder = fs.mkdtempSync(path.join(work, 'cli-'));
  const input = path.join(folder, path.basename(project));
  fs.copyFileSync(project, input);
  execFileSync(cli, ['light', path.basename(input), '-o', 'lit.prj', ...args], { cwd: folder, stdio: 'pipe' });
  return fs.readFileSync(path.join(folder, 'lit.prj'));
}

// The fill of each static of room `room` as vesmarel-cli render draws it.
function renderedFills(project, room) {
  const svg = execFileSync(cli, ['render', project, '--room', String(room), '-o', '-'], {
    encoding: 'utf8',
    maxBuffer: 1 << 28,
  });
  const fills = new Map();
  for (const [, index, fill] of svg.matchAll(/data-static="(\d+)"[^>]*fill="(#[0-9a-f]{6})"/gi)) {
    fills.set(Number(index), fill.toLowerCase());
  }
  return fills;
}

async function openPage() {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(pageUrl);
  return { page, errors };
}

async function open(page, project) {
  await page.setInputFiles('#file', project);
  await page.waitForFunction((name) => document.getElementById('opened').textContent.startsWith(`${name}:`),
    path.basename(project));
}

async function lightAndWait(page) {
  await page.click('#light');
  await page.waitForSelector('#summary[data-done="yes"]', { timeout: 120000 });
}

async function saved(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
}

async function checkedRooms(page) {
  return page.$$eval('#rooms tr', (rows) =>
    rows.filter((row) => row.cells[0].firstChild.checked).map((row) => Number(row.dataset.room)));
}

function assertNoNetwork() {
  const elsewhere = requests.filter((url) => !/^(file|blob|data):/.test(url));
  assert.deepEqual(elsewhere, [], 'the page asked for something outside itself');
}

test('the example, lit with the rooms the dialog picks, saves the bytes that vesmarel-cli light writes', async () => {
  const { page, errors } = await openPage();
  await open(page, example);
  const rows = await page.$$eval('#rooms tr', (all) => all.map((row) => [...row.cells].slice(1).map((c) => c.textContent)));
  assert.deepEqual(rows[2], ['2', '<empty>', '', '', ''], 'an empty slot');
  assert.deepEqual(rows[1], ['1', 'Courtyard', 'outside', '5', '2'], 'an outside room with its counts');
  assert.deepEqual(await checkedRooms(page), [0, 1, 3, 4, 5, 6], 'named rooms picked, the empty slot not');

  await lightAndWait(page);
  const download = await saved(page);
  assert.equal(download.name, 'example.prj');
  assert.ok(download.bytes.equals(litByCli(example, [])), 'the page saved other bytes than vesmarel-cli light');

  const [report] = await Promise.all([page.waitForEvent('download'), page.click('#save-report')]);
  assert.equal(report.suggestedFilename(), 'example-report.html');
  const html = fs.readFileSync(await report.path(), 'utf8');
  assert.match(html, /<h1>Lighting of 'example\.prj'<\/h1>/);
  assert.match(html, /6 rooms lit, 36 statics lit, 36 changed colour/);
  assert.deepEqual(errors, []);
  assertNoNetwork();
  await page.close();
});

test('the picture of a lit room shows its statics in their colours before and after', async () => {
  const { page } = await openPage();
  await open(page, example);
  await lightAndWait(page);
  await page.click('#rooms tr[data-room="0"] td:nth-child(3)');
  await page.waitForSelector('#after [data-static="5"]');
  const lit = path.join(work, 'example-lit.prj');
  fs.writeFileSync(lit, litByCli(example, []));
  const [oldFills, newFills] = [renderedFills(example, 0), renderedFills(lit, 0)];
  for (const index of [0, 5]) {
    const fill = (side) => page.getAttribute(`#${side} [data-static="${index}"]`, 'fill');
    assert.notEqual(oldFills.get(index), newFills.get(index), `static ${index} keeps its colour`);
    assert.equal((await fill('before')).toLowerCase(), oldFills.get(index), `static ${index} before`);
    assert.equal((await fill('after')).toLowerCase(), newFills.get(index), `static ${index} after`);
    // Hovering shows the tooltip: the static's index and its old and new colour.
    const tooltip = await page.textContent(`#after [data-static="${index}"] title`);
    assert.match(tooltip, new RegExp(`^static ${index} .*: colour 0x[0-9A-F]{4} .* \u2192 0x[0-9A-F]{4} `));
  }
  await page.close();
});

// Generated projects, with rooms picked through the filter and the buttons.
const picks = [
  {
    name: 'rooms whose name holds "Room 1", outside rooms updated',
    project: ['mixed-7.prj', 7, 'mixed'],
    pick: async (page) => {
      await page.click('#select-none');
      await page.fill('#filter', 'Room 1');
      await page.click('#select-all');
      await page.check('#update-outside');
    },
    expected: (rooms) => rooms.filter((r) => r.inUse && r.name.toLowerCase().includes('room 1')),
    options: ['--update-outside'],
  },
  {
    name: 'the outside rooms, statics left alone',
    project: ['mixed-11.prj', 11, 'mixed'],
    pick: async (page) => {
      await page.click('#select-none');
      await page.click('#select-outside');
      await page.uncheck('#light-statics');
      await page.check('#update-outside');
    },
    expected: (rooms) => rooms.filter((r) => r.inUse && r.outside),
    options: ['--update-outside', '--no-statics'],
  },
];

for (const { name, project, pick, expected, options } of picks) {
  test(`a generated project lit with ${name} saves what vesmarel-cli light writes`, async () => {
    const file = generated(...project);
    const { page, errors } = await openPage();
    await open(page, file);
    await pick(page);
    const listed = JSON.parse(execFileSync(cli, ['list', '--json', file], { encoding: 'utf8' }));
    const rooms = expected(listed).map((r) => r.index);
    assert.ok(rooms.length > 1 && rooms.length < listed.length, 'the pick is a real part of the rooms');
    assert.deepEqual(await checkedRooms(page), rooms);

    await lightAndWait(page);
    const download = await saved(page);
    assert.equal(download.name, path.basename(file));
    const byCli = litByCli(file, ['--rooms', rooms.join(','), ...options]);
    assert.ok(download.bytes.equals(byCli), 'the page saved other bytes than vesmarel-cli light');
    assert.deepEqual(errors, []);
    assertNoNetwork();
    await page.close();
  });
}

test('a damaged file shows the command line message, and a project dropped on the page then opens', async () => {
  const damaged = path.join(work, 'damaged.prj');
  fs.writeFileSync(damaged, fs.readFileSync(example).subarray(0, 700));
  const run = spawnSync(cli, ['light', 'damaged.prj', '-o', 'out.prj'], { cwd: work, encoding: 'utf8' });
  assert.notEqual(run.status, 0);
  const message = run.stderr.trim().replace(/^vesmarel-cli: /, '');
  assert.match(message, /^'damaged\.prj'/, 'the message names the file');

  const { page } = await openPage();
  await page.setInputFiles('#file', damaged);
  await page.waitForFunction(() => document.getElementById('message').textContent !== '');
  assert.equal(await page.textContent('#message'), message);

  // The example dropped on the page, as from a file manager.
  const dropped = await page.evaluateHandle(
    ([name, bytes]) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], name));
      return transfer;
    },
    ['example.prj', [...fs.readFileSync(example)]],
  );
  await page.dispatchEvent('#drop', 'drop', { dataTransfer: dropped });
  await page.waitForFunction(() => document.getElementById('opened').textContent.startsWith('example.prj:'));
  assert.equal(await page.textContent('#message'), '');
  await lightAndWait(page);
  assert.ok((await saved(page)).bytes.equals(litByCli(example, [])));
  await page.close();
});

test('Cancel while the heavy room is lit leaves the project as it was', async () => {
  const heavy = generated('heavy.prj', 1, 'heavy-room');
  const { page, errors } = await openPage();
  await open(page, heavy);
  await page.click('#light');
  // The worker says which room it lights just before it starts on it.
  await page.waitForFunction(() => document.getElementById('progress-text').textContent.startsWith('room '));
  await page.click('#cancel');
  assert.match(await page.textContent('#summary'), /Cancelled/);
  assert.equal(await page.isEnabled('#light'), true);
  const original = fs.readFileSync(heavy);
  assert.ok((await saved(page)).bytes.equals(original), 'Cancel left the project changed');
  // The worker holds the project as it was too: a run that changes nothing
  // saves the worker's own image of it.
  await page.uncheck('#light-statics');
  await lightAndWait(page);
  assert.ok((await saved(page)).bytes.equals(original), "Cancel left the worker's project changed");
  assert.deepEqual(errors, []);
  assertNoNetwork();
  await page.close();
});
