// The page: opens a project, lists its room slots, lights the rooms picked
// in a Web Worker and saves the result as downloads. The worker holds the
// project; this script holds the bytes of the project as it stands, so
// that Cancel can stop the worker and open them again in a new one.
'use strict';

const element = (id) => document.getElementById(id);

const state = {
  worker: null,
  fileName: '', // the opened file's name, also the download's
  bytes: null, // the project as it stands: as opened, or as last lit
  rooms: [], // the room slots, as the worker lists them
  picked: new Set(), // indices of the rooms picked
  litRooms: new Set(), // rooms that the last run lit
  shownRoom: null, // the room whose picture is shown
  lighting: false,
  pending: null, // what to do with the worker's next answer besides showing it
};

function showMessage(text) {
  element('message').textContent = text;
}

// The compiled core, from the page's own text (base64): no request is made.
const coreBytes = (() => {
  const decoded = atob(element('core').textContent.trim());
  const bytes = new Uint8Array(decoded.length);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = decoded.charCodeAt(i);
  return bytes;
})();

function startWorker() {
  const source = new Blob([element('worker-source').textContent], { type: 'text/javascript' });
  const url = URL.createObjectURL(source);
  state.worker = new Worker(url);
  URL.revokeObjectURL(url);
  state.worker.onmessage = (event) => answered(event.data);
  state.worker.postMessage({ core: coreBytes.slice().buffer });
  state.worker.postMessage({ style: true });
}

function ask(message) {
  state.worker.postMessage(message);
}

// --- Opening -----------------------------------------------------------

function openFile(file) {
  if (!file || state.lighting) return;
  file.arrayBuffer().then(
    (bytes) => {
      state.pending = { opening: { name: file.name, bytes } };
      ask({ open: { name: file.name, bytes: bytes.slice(0) } });
    },
    (error) => showMessage(`'${file.name}': cannot be read: ${error.message}`),
  );
}

function opened(rooms) {
  const { name, bytes } = state.pending.opening;
  state.fileName = name;
  state.bytes = bytes;
  state.rooms = rooms;
  // As the dialog starts: every named room picked, the empty slots not.
  state.picked = new Set(rooms.filter((r) => r.inUse).map((r) => r.index));
  state.litRooms = new Set();
  state.shownRoom = null;
  element('opened').textContent = `${name}: ${rooms.length} room slots`;
  element('summary').textContent = '';
  element('pictures').replaceChildren();
  element('save').disabled = false;
  element('save-report').disabled = true;
  showMessage('');
  listRooms();
}

// --- The room list -------------------------------------------------------

function roomRow(room) {
  const row = document.createElement('tr');
  row.dataset.room = room.index;
  if (!room.inUse) row.className = 'empty';
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.checked = state.picked.has(room.index);
  box.setAttribute('aria-label', `Pick room ${room.index}`);
  box.addEventListener('change', () => {
    if (box.checked) state.picked.add(room.index);
    else state.picked.delete(room.index);
    updateButtons();
  });
  const cells = [
    box,
    String(room.index),
    room.inUse ? room.name : '<empty>',
    room.inUse && room.outside ? 'outside' : '',
    room.inUse ? room.statics.toLocaleString('en') : '',
    room.inUse ? String(room.lights) : '',
  ];
  cells.forEach((content, column) => {
    const cell = document.createElement('td');
    if (column >= 4) cell.className = 'count';
    cell.append(content);
    row.append(cell);
  });
  row.addEventListener('click', (event) => {
    if (event.target !== box) showRoom(room.index);
  });
  return row;
}

function listRooms() {
  element('rooms').replaceChildren(...state.rooms.map(roomRow));
  filterRooms();
}

function matchesFilter(room, filter) {
  if (!filter) return true;
  const name = room.inUse ? room.name : '<empty>';
  return String(room.index) === filter || name.toLowerCase().includes(filter.toLowerCase());
}

function filterRooms() {
  const filter = element('filter').value.trim();
  for (const row of element('rooms').rows) {
    row.hidden = !matchesFilter(state.rooms[Number(row.dataset.room)], filter);
  }
  updateButtons();
}

// Select all, none and outside rooms act on the rooms that the filter shows.
function pickShown(which) {
  for (const row of element('rooms').rows) {
    if (row.hidden) continue;
    const room = state.rooms[Number(row.dataset.room)];
    const pick = which(room);
    if (pick) state.picked.add(room.index);
    else state.picked.delete(room.index);
    row.cells[0].firstChild.checked = pick;
  }
  updateButtons();
}

function updateButtons() {
  element('light').disabled = state.lighting || state.picked.size === 0;
}

// --- Lighting --------------------------------------------------------------

function light() {
  const rooms = [...state.picked];
  const statics = rooms.reduce((sum, r) => sum + (state.rooms[r].inUse ? state.rooms[r].statics : 0), 0);
  state.lighting = true;
  state.pending = { lighting: true };
  for (const id of ['progress', 'cancel']) element(id).hidden = false;
  for (const id of ['save', 'save-report']) element(id).disabled = true;
  element('progress').value = 0;
  element('summary').textContent = '';
  delete element('summary').dataset.done;
  showMessage('');
  updateButtons();
  ask({
    light: {
      rooms,
      statics,
      lightStatics: element('light-statics').checked,
      updateOutside: element('update-outside').checked,
    },
  });
}

function progressed({ room, roomsDone, rooms, staticsDone, statics }) {
  element('progress').value = statics > 0 ? staticsDone / statics : roomsDone / rooms;
  element('progress-text').textContent = `room ${room}, ${roomsDone + 1} of ${rooms}`;
}

function lightingEnded() {
  state.lighting = false;
  state.pending = null;
  for (const id of ['progress', 'cancel']) element(id).hidden = true;
  element('progress-text').textContent = '';
  element('save').disabled = false;
  updateButtons();
}

function lit({ summary, rooms, litRooms }) {
  state.rooms = rooms;
  state.litRooms = new Set(litRooms);
  element('summary').textContent = summary;
  // The project as it now stands, kept here for Cancel and Save.
  state.pending = { keeping: true };
  ask({ image: true });
  if (state.shownRoom === null || !state.litRooms.has(state.shownRoom)) state.shownRoom = litRooms[0];
  showRoom(state.shownRoom);
}

function kept(image) {
  state.bytes = image;
  lightingEnded();
  element('save-report').disabled = false;
  element('summary').dataset.done = 'yes';
}

// Stops the worker where it is and opens the project as it stood before the
// run in a new one: nothing of the run is kept.
function cancel() {
  state.worker.terminate();
  startWorker();
  state.pending = { reopening: true };
  ask({ open: { name: state.fileName, bytes: state.bytes.slice(0) } });
  state.litRooms = new Set();
  lightingEnded();
  element('summary').textContent = 'Cancelled: the project is as it was.';
  if (state.shownRoom !== null) showRoom(state.shownRoom);
}

// --- Pictures --------------------------------------------------------------

function showRoom(index) {
  state.shownRoom = index;
  for (const row of element('rooms').rows) row.classList.toggle('shown-room', Number(row.dataset.room) === index);
  ask({ pictures: { index, lit: state.litRooms.has(index) } });
}

function figure(id, svg) {
  const holder = document.createElement('figure');
  holder.id = id;
  holder.innerHTML = svg;
  return holder;
}

function pictured({ index, now, before, after }) {
  if (index !== state.shownRoom) return;
  const figures = now !== undefined ? [figure('now', now)] : [figure('before', before), figure('after', after)];
  element('pictures').replaceChildren(...figures);
}

// --- Saving ----------------------------------------------------------------

function download(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

function reportName() {
  const dot = state.fileName.lastIndexOf('.');
  return `${dot > 0 ? state.fileName.slice(0, dot) : state.fileName}-report.html`;
}

// --- The worker's answers --------------------------------------------------

function answered(answer) {
  const pending = state.pending;
  if (answer.progress) return progressed(answer.progress);
  if (answer.style !== undefined) {
    element('picture-style').textContent = answer.style;
    return;
  }
  if (answer.pictures) return pictured(answer.pictures);
  if (answer.report !== undefined) return download(reportName(), answer.report, 'text/html');
  if (answer.opened) {
    if (pending && pending.opening) opened(answer.opened);
    state.pending = null;
    return;
  }
  if (answer.lit) return lit(answer.lit);
  if (answer.image) return kept(answer.image);
  if (answer.failed !== undefined) {
    showMessage(answer.failed);
    if (pending && pending.lighting) lightingEnded();
    state.pending = null;
  }
}

// --- Wiring ------------------------------------------------------------------

element('file').addEventListener('change', (event) => {
  openFile(event.target.files[0]);
  event.target.value = ''; // the same file chosen again opens again
});
const drop = element('drop');
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', () => drop.classList.remove('over'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  openFile(event.dataTransfer.files[0]);
});
element('filter').addEventListener('input', filterRooms);
element('select-all').addEventListener('click', () => pickShown(() => true));
element('select-none').addEventListener('click', () => pickShown(() => false));
element('select-outside').addEventListener('click', () => pickShown((r) => r.inUse && r.outside));
element('light').addEventListener('click', light);
element('cancel').addEventListener('click', cancel);
element('save').addEventListener('click', () => download(state.fileName, state.bytes, 'application/octet-stream'));
element('save-report').addEventListener('click', () => ask({ report: true }));

startWorker();
