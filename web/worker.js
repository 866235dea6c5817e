// The page's Web Worker, after the compiled core: holds the project and
// answers the page's messages one at a time, in the order they come. The
// page never waits on it, and stops it (worker.terminate) to cancel a run.
'use strict';

const ready = new Promise((resolve) => {
  Module.onRuntimeInitialized = resolve;
});

// The compiled core comes from the page in the first message, as the page
// holds it: the worker fetches nothing.
let giveCore;
const core = new Promise((resolve) => {
  giveCore = resolve;
});
Module.instantiateWasm = (imports, receive) => {
  core
    .then((bytes) => WebAssembly.instantiate(bytes, imports))
    .then((result) => receive(result.instance));
  return {};
};

// A text that the core hands out, read before the next call replaces it.
function text(name, ...args) {
  const types = args.map(() => 'number');
  return UTF8ToString(Module.ccall(name, 'number', types, args));
}

function open({ name, bytes }) {
  const data = new Uint8Array(bytes);
  const start = Module._malloc(Math.max(data.length, 1));
  HEAPU8.set(data, start);
  const nameBytes = lengthBytesUTF8(name) + 1;
  const namePlace = Module._malloc(nameBytes);
  stringToUTF8(name, namePlace, nameBytes);
  try {
    const answer = JSON.parse(UTF8ToString(Module._vm_open(start, data.length, namePlace)));
    return answer.error !== undefined ? { failed: answer.error } : { opened: answer.rooms };
  } finally {
    Module._free(start);
    Module._free(namePlace);
  }
}

// Lights `rooms` in ascending order, telling the page after each room.
function light({ rooms, lightStatics, updateOutside, statics }) {
  const sorted = [...rooms].sort((a, b) => a - b);
  Module._vm_light_begin(lightStatics ? 1 : 0, updateOutside ? 1 : 0);
  let staticsDone = 0;
  sorted.forEach((index, done) => {
    postMessage({ progress: { room: index, roomsDone: done, rooms: sorted.length, staticsDone, statics } });
    staticsDone += Module._vm_light_room(index);
  });
  const answer = JSON.parse(text('vm_light_end'));
  return { lit: { summary: answer.summary, rooms: answer.rooms, litRooms: sorted } };
}

function image() {
  const start = Module._vm_image();
  const bytes = HEAPU8.slice(start, start + Module._vm_image_size());
  return { image: bytes.buffer };
}

function pictures({ index, lit }) {
  if (!lit) return { pictures: { index, now: text('vm_room_svg', index, 0) } };
  return { pictures: { index, before: text('vm_room_svg', index, 1), after: text('vm_room_svg', index, 2) } };
}

const answers = {
  open,
  light,
  image,
  pictures,
  report: () => ({ report: text('vm_report_html') }),
  style: () => ({ style: UTF8ToString(Module._vm_picture_style()) }),
};

// Messages are answered in turn, never two at once.
let queue = Promise.resolve();
self.onmessage = (event) => {
  const [what, argument] = Object.entries(event.data)[0];
  if (what === 'core') {
    giveCore(argument);
    return;
  }
  queue = queue
    .then(() => ready)
    .then(() => {
      const answer = answers[what](argument);
      postMessage(answer, answer.image ? [answer.image] : []);
    })
    .catch((error) => postMessage({ failed: String(error) }));
};
