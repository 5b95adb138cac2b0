// --- The player view: modules the visitor gives the page ---
// The files live in the module's in-memory file system (/songs); their facts come from kvdplay's
// own `info --json`, the sound from the module's player through the same worklet as the intro's
// (app/kvdintro_web/player_view.cpp), the downloads from the worker (worker.js), which runs
// kvdplay's render.

const KVD_MAX_MODULE_BYTES = 128 * 1024 * 1024;   // the player's own limit (PLAYER_MAX_FILE_BYTES)
const KVD_PATTERN_ROWS = 25;

const KvdPlayer = {
  songs: [],          // {name, path, bytes (Uint8Array), facts}
  current: -1,
  playing: false,
  paused: false,
  muted: 0n,          // bit c: channel c left out of the mix (a song has up to 64)
  channels: 0,
  worker: null,
  jobs: new Map(),    // worker job id -> {resolve, progress}
  nextJob: 1,
  frameMs: [],        // the last pattern view draws, for the test
  rowsShown: '',

  el(id) { return document.getElementById(id); },

  error(text) {
    const box = this.el('view-error');
    box.textContent = text;
    box.hidden = !text;
    if (text) console.log('kvdintro: ' + text);
  },

  ready() { return window.Module && Module.calledRun; },

  // kvdplay's command line in the page's module; what it printed, and its exit code.
  kvdplay(words) {
    KvdPage.printed = [];
    KvdPage.printedErrors = [];
    const line = Module.allocateUTF8(words.join('\n'));
    let code;
    try {
      code = Module._kvd_kvdplay(line);
    } finally {
      Module._free(line);
    }
    const printed = KvdPage.printed.join('\n');
    KvdPage.printed = null;
    KvdPage.printedErrors = null;
    return { code: code, text: printed };
  },

  // Files from the picker or a drop: each is read, checked and listed; the first good one plays.
  async add(fileList) {
    if (!this.ready()) {
      this.error('The page is still starting; try again in a moment.');
      return;
    }
    const files = Array.from(fileList);
    let first = -1;
    const problems = [];
    for (const file of files) {
      if (file.size > KVD_MAX_MODULE_BYTES) {
        problems.push(`"${file.name}" is ${(file.size / 1048576).toFixed(1)} MiB: larger than any module the player takes (128 MiB).`);
        continue;
      }
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (error) {
        problems.push(`"${file.name}" could not be read: ${error.message || error}.`);
        continue;
      }
      const song = this.store(file.name, bytes);
      if (!song) {
        problems.push(this.lastProblem);
        continue;
      }
      this.songs.push(song);
      if (first < 0) first = this.songs.length - 1;
    }
    this.list();
    this.error(problems.join(' '));
    if (first >= 0) {
      this.warmWorker(this.songs[first]);
      await this.play(first);
    }
  },

  // Writes the file into /songs and reads its facts; null (and lastProblem) when it is no module.
  store(name, bytes) {
    const FS = Module.FS;
    try { FS.mkdir('/songs'); } catch (error) { /* already there */ }
    const path = '/songs/' + (this.nextJob++) + '-' + name.replace(/[\/\n]/g, '_');
    FS.writeFile(path, bytes);
    const info = this.kvdplay(['info', '--json', path]);
    let facts = null;
    // info --json lists one object per file.
    try { facts = JSON.parse(info.text)[0]; } catch (error) { facts = null; }
    if (info.code !== 0 || !facts || !facts.ok) {
      FS.unlink(path);
      this.lastProblem = facts && facts.error ? facts.error.replace(path, name) + '.' : `"${name}" is not a module the player reads.`;
      return null;
    }
    return { name: name, path: path, bytes: bytes, facts: facts };
  },

  list() {
    const ul = this.el('songs');
    ul.textContent = '';
    this.songs.forEach((song, i) => {
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.textContent = song.name + (song.facts.name ? ' \u2014 ' + song.facts.name : '');
      if (i === this.current) b.setAttribute('aria-current', 'true');
      b.addEventListener('click', () => this.play(i));
      li.appendChild(b);
      ul.appendChild(li);
    });
  },

  // There is one sound device: an intro that is running ends first.
  async endIntro() {
    if (KvdPage.view !== KvdView.Intro) return;
    kvdInput(KvdInput.Close, 0, 0, 0, 0);
    const end = performance.now() + 3000;
    while (KvdPage.view === KvdView.Intro && performance.now() < end) await new Promise((r) => setTimeout(r, 20));
  },

  async play(index) {
    if (index < 0 || index >= this.songs.length) return;
    await this.endIntro();
    const song = this.songs[index];
    this.current = index;
    this.muted = 0n;
    const path = Module.allocateUTF8(song.path);
    const ok = Module._kvd_view_start(path, 0);
    Module._free(path);
    this.list();
    if (!ok) {
      this.playing = false;
      this.error(`"${song.name}" does not play: ${Module.UTF8ToString(Module._kvd_view_error())}.`);
      return;
    }
    this.error('');
    this.playing = true;
    this.paused = false;
    this.el('pause').textContent = 'pause';
    if (KvdSound.context) KvdSound.context.resume().catch(() => {});
    this.show(song);
    if (!this.looping) {
      this.looping = true;
      requestAnimationFrame((t) => this.frame(t));
    }
  },

  show(song) {
    const f = song.facts;
    this.el('song').hidden = false;
    const length = f.length_seconds == null ? 'does not end' : kvdMinutes(f.length_seconds);
    this.el('facts').textContent = `${f.name || song.name} \u2014 ${f.format}, ${f.tracker || 'tracker not named'}, ` +
      `${f.channels} channels, ${f.orders.length} orders, ${length}`;
    const seek = this.el('seek');
    seek.max = Math.max(0, f.orders.length - 1);
    seek.value = 0;
    this.channels = f.channels;
    const channels = this.el('channels');
    channels.textContent = '';
    for (let c = 0; c < f.channels; c++) {
      const b = document.createElement('button');
      b.textContent = String(c + 1);
      b.setAttribute('aria-pressed', 'false');
      b.setAttribute('aria-label', `channel ${c + 1}: mute (shift: solo)`);
      b.addEventListener('click', (event) => (event.shiftKey ? this.solo(c) : this.mute(c)));
      channels.appendChild(b);
    }
    // Module authors write their messages into the instrument and sample names; a format with a
    // song message of its own has it listed first, where kvdplay info gives one.
    const names = f.message ? [f.message, ''] : [];
    for (const i of f.instruments || []) {
      names.push(String(i.number).padStart(3) + ' ' + i.name);
      for (const s of i.samples) if (s.name) names.push('      ' + s.name);
    }
    for (const s of f.samples || []) names.push(String(s.number).padStart(3) + ' ' + s.name);
    this.el('names').textContent = names.join('\n');
  },

  isMuted(c) { return ((this.muted >> BigInt(c)) & 1n) === 1n; },

  setMuted(mask) {
    this.muted = BigInt.asUintN(64, mask);
    Module._kvd_view_mute(Number(this.muted & 0xFFFFFFFFn), Number(this.muted >> 32n));
    const buttons = this.el('channels').children;
    for (let c = 0; c < buttons.length; c++) buttons[c].setAttribute('aria-pressed', this.isMuted(c) ? 'true' : 'false');
  },

  mute(c) { if (c < this.channels) this.setMuted(this.muted ^ (1n << BigInt(c))); },

  // Solo: only that channel heard; solo again on the only one heard: all heard again.
  solo(c) {
    const all = (1n << BigInt(this.channels)) - 1n;
    const only = all & ~(1n << BigInt(c));
    this.setMuted(this.muted === only ? 0n : only);
  },

  pause() {
    if (!this.playing || !KvdSound.context) return;
    this.paused = !this.paused;
    if (this.paused) KvdSound.context.suspend();
    else KvdSound.context.resume();
    this.el('pause').textContent = this.paused ? 'play' : 'pause';
  },

  jump(order) {
    if (!this.playing) return;
    const song = this.songs[this.current];
    order = Math.max(0, Math.min(order, song.facts.orders.length - 1));
    Module._kvd_view_jump(order);
  },

  step(by) {
    if (this.songs.length) this.play((this.current + by + this.songs.length) % this.songs.length);
  },

  // One animation frame: the sound topped up, then the position and the pattern view.
  frame() {
    if (!this.playing) {
      this.looping = false;
      return;
    }
    const start = performance.now();
    Module._kvd_view_pump();
    this.draw();
    this.frameMs.push(performance.now() - start);
    if (this.frameMs.length > 240) this.frameMs.shift();
    requestAnimationFrame((t) => this.frame(t));
  },

  draw() {
    const canvas = this.el('pattern');
    const width = Math.max(200, Math.floor(canvas.clientWidth)) || 960;
    if (canvas.width !== width) canvas.width = width;
    const c = canvas.getContext('2d');
    const font = 12, line = 12;
    c.font = font + 'px monospace';
    const charWidth = c.measureText('0').width || 7;
    const columns = Math.floor(width / charWidth) - 4;
    const narrow = Math.floor(columns / 14) < this.channels ? 1 : 0;
    const cell = narrow ? 7 : 14;
    const count = Math.max(1, Math.min(this.channels, Math.floor(columns / cell)));
    const text = Module.UTF8ToString(Module._kvd_view_rows(KvdSound.played, KVD_PATTERN_ROWS, 0, count, narrow));
    // Nothing: the song was stopped from elsewhere (the intro, started from its dialog, took the
    // sound device).
    if (!text) {
      this.playing = false;
      this.el('position').textContent = 'stopped';
      return;
    }
    this.rowsShown = text;
    const lines = text.split('\n');
    const [order, row] = lines[0].split(' ').map(Number);
    const levels = lines[1].trim().split(' ').map(Number);
    const song = this.songs[this.current];
    if (order >= 0) {
      this.el('position').textContent = `order ${order}/${song.facts.orders.length - 1} pattern ${song.facts.orders[order]} row ${row}  ` +
        kvdMinutes(KvdSound.played / 44100);
      if (document.activeElement !== this.el('seek')) this.el('seek').value = order;
    }
    c.fillStyle = '#0b0e12';
    c.fillRect(0, 0, canvas.width, canvas.height);
    // Each channel's level as a bar over its column; a muted channel's in red.
    for (let k = 0; k < count; k++) {
      const x = (4 + k * cell) * charWidth;
      const muted = this.isMuted(k);
      c.fillStyle = muted ? '#803028' : '#3a7a4a';
      c.fillRect(x, 2, ((levels[k] || 0) / 255) * (cell - 2) * charWidth, 6);
    }
    const top = 14;
    c.fillStyle = '#1f3a55';
    c.fillRect(0, top + Math.floor(KVD_PATTERN_ROWS / 2) * line, canvas.width, line);
    c.textBaseline = 'top';
    c.fillStyle = '#cfd8e3';
    for (let i = 0; i < KVD_PATTERN_ROWS; i++) c.fillText(lines[2 + i] || '', 0, top + i * line);
  },

  // --- Downloads, rendered in the worker ---
  workerSource() {
    return document.getElementById('kvd-worker').textContent + '\n' + document.getElementById('kvd-module').textContent;
  },

  startWorker() {
    if (this.worker) return this.worker;
    const source = this.workerSource();
    // A blob: URL where the page has an origin; from file:// Chromium takes a data: URL.
    const urls = [() => URL.createObjectURL(new Blob([source], { type: 'text/javascript' })),
                  () => 'data:text/javascript;charset=utf-8,' + encodeURIComponent(source)];
    for (const url of urls) {
      try {
        this.worker = new Worker(url());
        break;
      } catch (error) {
        console.log('kvdintro: a worker did not start: ' + error);
      }
    }
    if (!this.worker) return null;
    this.worker.onmessage = (event) => {
      const m = event.data;
      const job = this.jobs.get(m.id);
      if (!job) return;
      if (m.progress !== undefined) {
        job.progress(m.progress);
        return;
      }
      this.jobs.delete(m.id);
      job.resolve(m);
    };
    this.worker.onerror = (event) => {
      for (const job of this.jobs.values()) job.resolve({ ok: false, error: 'the worker stopped: ' + (event.message || 'unknown error') });
      this.jobs.clear();
      this.worker = null;
    };
    return this.worker;
  },

  // The bytes of one output: the song's length at the rate and in the sample format asked for, and
  // a little over; 0 when the song does not end (the worker then grows its files as it goes).
  sizeHint(song, args) {
    const seconds = args.includes('--seconds') ? +args[args.indexOf('--seconds') + 1] : song.facts.length_seconds;
    if (seconds == null) return 0;
    const format = args[args.indexOf('--format') + 1];
    const bytesPerFrame = args.includes('--format') ? { s16: 4, s24: 6, f32: 8 }[format] || 8 : 4;
    const rate = args.includes('--rate') ? +args[args.indexOf('--rate') + 1] : 44100;
    return Math.ceil((seconds + 0.1) * rate) * bytesPerFrame + 65536;
  },

  // The worker is started with the first module, and renders a few seconds of it to nowhere:
  // the browser compiles the module's busiest code fully only once it has run for a while, and a
  // download asked for later then runs at full speed from its start.
  warmWorker(song) {
    if (this.warmed) return;
    this.warmed = true;
    this.render(song, ['--seconds', '20', '-q', '-o', '/dev/null'], false).then(() => {});
  },

  // kvdplay render of a song in the worker: {ok, bytes (an ArrayBuffer), length (its bytes that
  // count), ms} or {ok: false, error}.
  render(song, args, stems, progress) {
    const worker = this.startWorker();
    if (!worker) return Promise.resolve({ ok: false, error: 'this browser runs no worker here' });
    const id = this.nextJob++;
    return new Promise((resolve) => {
      this.jobs.set(id, { resolve: resolve, progress: progress || (() => {}) });
      worker.postMessage({ id: id, name: song.path.replace(/^.*\//, ''), bytes: song.bytes.slice().buffer, args: args, stems: stems,
                           sizeHint: this.sizeHint(song, args) });
    });
  },

  async download(stems) {
    const song = this.songs[this.current];
    if (!song) return;
    const format = this.el('sample-format').value;
    const bar = this.el('render-progress');
    const state = this.el('render-state');
    for (const id of ['download-wav', 'download-stems']) this.el(id).disabled = true;
    bar.hidden = false;
    bar.value = 0;
    state.textContent = stems ? 'rendering the stems\u2026' : 'rendering\u2026';
    const result = await this.render(song, format === 's16' ? [] : ['--format', format], stems, (p) => { bar.value = p; });
    for (const id of ['download-wav', 'download-stems']) this.el(id).disabled = false;
    bar.hidden = true;
    this.lastDownload = result;
    if (!result.ok) {
      state.textContent = '';
      this.error('The render failed: ' + result.error);
      return;
    }
    state.textContent = `rendered in ${(result.ms / 1000).toFixed(1)} s`;
    const base = song.name.replace(/\.[^.]*$/, '') || 'module';
    const name = stems ? base + '-stems.zip' : base + '.wav';
    const blob = new Blob([new Uint8Array(result.bytes, 0, result.length)], { type: stems ? 'application/zip' : 'audio/wav' });
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  },

  // The intro with this module as its tune: set, then started as the dialog's Enter starts it.
  async introWith() {
    const song = this.songs[this.current];
    if (!song) return;
    Module._kvd_view_stop();
    this.playing = false;
    await this.endIntro();
    const path = Module.allocateUTF8(song.path);
    const ok = Module._kvd_intro_music(path);
    Module._free(path);
    if (!ok) {
      this.error(`"${song.name}" could not be given to the intro.`);
      return;
    }
    this.el('intro-music-text').textContent = `The intro plays "${song.name}".`;
    this.el('intro-music').hidden = false;
    if (KvdPage.view === KvdView.Ended) Module._kvd_intro_again();
    if (KvdPage.view === KvdView.Dialog) {
      KvdPage.element('dialog').focus({ preventScroll: true });
      kvdInput(KvdInput.KeyDown, 13, 0, 0, 0);
      kvdInput(KvdInput.KeyUp, 13, 0, 0, 0);
    }
    KvdPage.element('intro-section').scrollIntoView({ block: 'start' });
  },

  ownTune() {
    Module._kvd_intro_music(0);
    this.el('intro-music').hidden = true;
  },

  listen() {
    const drop = this.el('drop');
    this.el('file').addEventListener('change', (event) => {
      this.add(event.target.files);
      event.target.value = '';
    });
    for (const type of ['dragenter', 'dragover']) {
      drop.addEventListener(type, (event) => {
        event.preventDefault();
        drop.classList.add('over');
      });
    }
    for (const type of ['dragleave', 'drop']) drop.addEventListener(type, () => drop.classList.remove('over'));
    drop.addEventListener('drop', (event) => {
      event.preventDefault();
      if (event.dataTransfer && event.dataTransfer.files.length) this.add(event.dataTransfer.files);
    });
    // Modules dropped anywhere on the page are taken as on the drop target; the browser does not
    // open them in place of the page.
    window.addEventListener('dragover', (event) => event.preventDefault());
    window.addEventListener('drop', (event) => {
      event.preventDefault();
      if (!drop.contains(event.target) && event.dataTransfer && event.dataTransfer.files.length) this.add(event.dataTransfer.files);
    });
    this.el('pause').addEventListener('click', () => this.pause());
    this.el('prev').addEventListener('click', () => this.step(-1));
    this.el('next').addEventListener('click', () => this.step(1));
    this.el('seek').addEventListener('change', (event) => this.jump(+event.target.value));
    this.el('volume').addEventListener('input', (event) => KvdSound.setVolume(+event.target.value / 100));
    KvdSound.setVolume(+this.el('volume').value / 100);
    this.el('download-wav').addEventListener('click', () => this.download(false));
    this.el('download-stems').addEventListener('click', () => this.download(true));
    this.el('intro-with').addEventListener('click', () => this.introWith());
    this.el('own-tune').addEventListener('click', () => this.ownTune());
    // The player's keys, while focus is in the player (not in a field that takes them itself).
    this.el('player').addEventListener('keydown', (event) => {
      if (event.target.tagName === 'INPUT' && event.target.type !== 'file' || event.target.tagName === 'SELECT') return;
      if (!this.playing || event.altKey || event.ctrlKey || event.metaKey) return;
      const song = this.songs[this.current];
      let done = true;
      if (event.code === 'Space' && event.target.tagName !== 'BUTTON') this.pause();
      else if (event.code === 'ArrowRight') this.jump(+this.el('seek').value + 1);
      else if (event.code === 'ArrowLeft') this.jump(+this.el('seek').value - 1);
      else if (event.code === 'KeyN') this.step(1);
      else if (event.code === 'KeyP') this.step(-1);
      else if (/^Digit[1-9]$/.test(event.code)) (event.shiftKey ? this.solo : this.mute).call(this, +event.code.slice(5) - 1);
      else done = false;
      if (done && song) event.preventDefault();
    });
  },
};

function kvdMinutes(seconds) {
  const s = Math.floor(seconds);
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}

KvdPlayer.listen();
window.kvdTest.player = {
  songs: () => KvdPlayer.songs.map((s) => s.name),
  current: () => KvdPlayer.current,
  playing: () => KvdPlayer.playing,
  error: () => KvdPlayer.el('view-error').hidden ? '' : KvdPlayer.el('view-error').textContent,
  rows: () => KvdPlayer.rowsShown,
  frameMs: () => KvdPlayer.frameMs.slice(),
  // Renders as the download buttons do; the bytes as base64, and the worker's time.
  render: async (args, stems) => {
    const r = await KvdPlayer.render(KvdPlayer.songs[KvdPlayer.current], args, stems);
    return r.ok ? { ok: true, ms: r.ms, bytes: kvdBase64(new Uint8Array(r.bytes, 0, r.length)) } : r;
  },
  download: (stems) => KvdPlayer.download(stems),
  lastDownload: () => (KvdPlayer.lastDownload ? { ok: KvdPlayer.lastDownload.ok, ms: KvdPlayer.lastDownload.ms,
    size: KvdPlayer.lastDownload.ok ? KvdPlayer.lastDownload.length : 0 } : null),
};
