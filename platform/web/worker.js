// The page's Web Worker: takes a module and renders the downloads with kvdplay's own render
// command (the same module as the page's, run here without its main), so that the bytes are
// those `kvdplay render` writes with the same options. Stems come back as one stored zip.
// This text comes first in the worker; the module's script follows it.
'use strict';

var Module = {
  noInitialRun: true,
  print: () => {},
  printErr: (text) => kvdWorker.lines.push(text),
  onRuntimeInitialized: () => kvdWorker.ready(),
};

const kvdWorker = {
  lines: [],        // what kvdplay said on stderr, for an error
  queue: [],        // jobs that came before the runtime was ready
  started: false,
  job: null,

  ready() {
    this.started = true;
    this.watchProgress();
    this.growFilesAtOnce();
    for (const job of this.queue) this.run(job);
    this.queue = [];
  },

  // kvdplay draws its progress bar on a terminal with carriage returns; the worker's standard
  // error is such a terminal, and each redrawn line gives the percentage.
  watchProgress() {
    const tty = Module.FS.getStream(2).tty;
    const ops = tty.ops;
    let line = '';
    let last = -1;
    tty.ops = Object.assign({}, ops, {
      put_char: (t, c) => {
        if (c === 13 || c === 10) {
          const m = / (\d+)%/.exec(line);
          if (m && +m[1] !== last && this.job) {
            last = +m[1];
            postMessage({ id: this.job.id, progress: last });
          }
          if (c === 10 && line.trim()) this.lines.push(line);
          line = '';
          if (c === 13) return;
          last = -1;
          return;
        }
        line += String.fromCharCode(c);
      },
      fsync: () => {},
    });
  },

  // The in-memory file system grows a file past 1 MiB by an eighth at a time, copying it each
  // time, and a large allocation is slow in itself: for the tens of megabytes of a WAV that took
  // several times as long as the render. A file here is given the size the job expects for each
  // output at once (sizeHint, from the song's length), and doubles past it.
  growFilesAtOnce() {
    const MEMFS = Module.FS.filesystems.MEMFS;
    const expand = MEMFS.expandFileStorage;
    MEMFS.expandFileStorage = (node, capacity) => {
      const had = node.contents ? node.contents.length : 0;
      if (had >= capacity) return;
      const hint = this.job ? this.job.sizeHint || 0 : 0;
      expand(node, Math.max(capacity, had * 2, hint));
    };
  },

  // job: {id, name, bytes, args (kvdplay render's options), stems}
  run(job) {
    if (!this.started) {
      this.queue.push(job);
      return;
    }
    const FS = Module.FS;
    this.job = job;
    this.lines = [];
    const work = '/job' + job.id;
    FS.mkdir(work);
    const input = work + '/' + job.name;
    const out = job.stems ? work + '/stems' : work + '/out.wav';
    try {
      FS.writeFile(input, new Uint8Array(job.bytes));
      // A job that names its output itself (the warm-up's /dev/null) gets no other.
      const target = job.args.includes('-o') ? [] : job.stems ? ['--stems', out] : ['-o', out];
      const words = ['render', input].concat(job.args, target);
      const start = performance.now();
      const code = Module.ccallKvdplay(words);
      const ms = performance.now() - start;
      if (code !== 0) {
        postMessage({ id: job.id, ok: false, error: this.lines.join('\n').replace(/^kvdplay: /gm, '') || 'kvdplay render failed' });
        return;
      }
      // The file's own storage goes to the page, not a copy of it.
      const contents = (path) => {
        const node = FS.lookupPath(path).node;
        return node.contents.subarray(0, node.usedBytes);
      };
      let bytes;
      if (target.length === 0) {
        postMessage({ id: job.id, ok: true, bytes: null, length: 0, ms: ms });
        return;
      }
      if (job.stems) {
        const names = FS.readdir(out).filter((n) => n !== '.' && n !== '..').sort();
        bytes = kvdStoredZip(names.map((n) => ({ name: n, bytes: contents(out + '/' + n) })));
      } else {
        bytes = contents(out);
      }
      postMessage({ id: job.id, ok: true, bytes: bytes.buffer, length: bytes.length, ms: ms }, [bytes.buffer]);
    } finally {
      this.job = null;
      kvdRemoveTree(FS, work);
    }
  },
};

Module.ccallKvdplay = (words) => {
  const line = Module.allocateUTF8(words.join('\n'));
  try {
    return Module._kvd_kvdplay(line);
  } finally {
    Module._free(line);
  }
};

function kvdRemoveTree(FS, path) {
  let stat;
  try { stat = FS.stat(path); } catch (error) { return; }
  if (FS.isDir(stat.mode)) {
    for (const name of FS.readdir(path)) if (name !== '.' && name !== '..') kvdRemoveTree(FS, path + '/' + name);
    FS.rmdir(path);
  } else {
    FS.unlink(path);
  }
}

// --- A stored zip (no compression): local headers, the files, the central directory ---
const kvdCrcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function kvdCrc32(bytes) {
  let c = 0xFFFFFFFF;
  for (let i = 0; i < bytes.length; i++) c = kvdCrcTable[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

// files: [{name, bytes}]; names are ASCII (kvdplay's stem names). Sizes stay below 4 GiB (the
// WAV files' own limit), so no zip64 records are needed.
function kvdStoredZip(files) {
  const encoder = new TextEncoder();
  const entries = files.map((f) => ({ name: encoder.encode(f.name), bytes: f.bytes, crc: kvdCrc32(f.bytes) }));
  let size = 22;
  for (const e of entries) size += 30 + e.name.length + e.bytes.length + 46 + e.name.length;
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  let at = 0;
  const u16 = (v) => { view.setUint16(at, v, true); at += 2; };
  const u32 = (v) => { view.setUint32(at, v >>> 0, true); at += 4; };
  // 1980-01-01 00:00, the earliest a zip can say: the archive does not depend on the clock.
  const TIME = 0, DATE = (1 << 5) | 1;
  for (const e of entries) {
    e.offset = at;
    u32(0x04034B50); u16(10); u16(0); u16(0); u16(TIME); u16(DATE);
    u32(e.crc); u32(e.bytes.length); u32(e.bytes.length); u16(e.name.length); u16(0);
    out.set(e.name, at); at += e.name.length;
    out.set(e.bytes, at); at += e.bytes.length;
  }
  const directory = at;
  for (const e of entries) {
    u32(0x02014B50); u16(20); u16(10); u16(0); u16(0); u16(TIME); u16(DATE);
    u32(e.crc); u32(e.bytes.length); u32(e.bytes.length); u16(e.name.length); u16(0); u16(0);
    u16(0); u16(0); u32(0); u32(e.offset);
    out.set(e.name, at); at += e.name.length;
  }
  const directoryBytes = at - directory;
  u32(0x06054B50); u16(0); u16(0); u16(entries.length); u16(entries.length);
  u32(directoryBytes); u32(directory); u16(0);
  return out;
}

onmessage = (event) => kvdWorker.run(event.data);
