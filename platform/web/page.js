// The page around the WebAssembly module: its views and canvases, keys and mouse, fullscreen,
// the sound device (an AudioContext at the intro's rate and the worklet that plays the ring),
// and what a capture or a benchmark leaves for the test (window.kvdTest).
'use strict';

// The page's query as the module's arguments:
//   ?capture&seconds=S&fps=F[&rate=R][&mute][&keep=I,J]   ?bench
function kvdArguments(search) {
  const query = new URLSearchParams(search);
  const args = [];
  if (query.has('bench')) args.push('--bench');
  if (query.has('capture')) args.push('--capture');
  if (query.has('mute')) args.push('--mute');
  for (const name of ['seconds', 'fps', 'rate', 'keep']) {
    if (query.has(name)) args.push('--' + name, query.get(name));
  }
  return args;
}

const KvdView = { Nothing: 0, Dialog: 1, Intro: 2, Ended: 3 };
const KvdInput = { KeyDown: 0, KeyUp: 1, MouseDown: 2, MouseMove: 3, MouseUp: 4, Close: 5 };

const KvdPage = {
  args: kvdArguments(location.search),
  capturing: false,
  view: KvdView.Nothing,
  wantFullscreen: false,
  dialogFont: '8pt Tahoma, "DejaVu Sans", "Liberation Sans", Arial, sans-serif',
  frames: new Map(),   // capture: frame index -> RGB565 pixels, for the frames asked for
  digests: [],         // capture: every frame's CRC-32 as 8-bit RGB
  done: null,          // capture: {ok, frames, soundFrames} once it has ended
  reportText: '',

  element(id) { return document.getElementById(id); },

  showView(view) {
    this.view = view;
    this.element('dialog').hidden = view !== KvdView.Dialog;
    this.element('stage').hidden = view !== KvdView.Intro;
    this.element('ended').hidden = view !== KvdView.Ended;
    if (view === KvdView.Dialog) this.element('dialog').focus({ preventScroll: true });
    if (view === KvdView.Intro) this.fitIntro();
    if (view === KvdView.Ended) this.element('again').focus({ preventScroll: true });
  },

  // The intro's 640x480 in the space the page has: a whole multiple with sharp pixels when at
  // least the picture's own size fits, scaled smoothly to fit (aspect kept) when it does not.
  fitIntro() {
    const canvas = this.element('intro');
    const room = this.element('intro-area').clientWidth;
    const height = Math.max(120, window.innerHeight - 24);
    const fit = Math.min(room / 640, height / 480);
    const scale = fit >= 1 ? Math.floor(fit) : fit;
    canvas.classList.toggle('sharp', fit >= 1);
    canvas.style.width = Math.floor(640 * scale) + 'px';
    canvas.style.height = Math.floor(480 * scale) + 'px';
  },

  message(text, caption) {
    const box = this.element('message');
    box.textContent = caption + ': ' + text;
    box.hidden = false;
    console.warn('kvdintro: [' + caption + '] ' + text);
  },

  report(text) {
    this.reportText = text;
    this.element('report').textContent = text;
  },

  present(rgba, width, height) {
    if (!this.introContext) this.introContext = this.element('intro').getContext('2d');
    if (!this.introImage) this.introImage = this.introContext.createImageData(width, height);
    this.introImage.data.set(rgba);
    this.introContext.putImageData(this.introImage, 0, 0);
  },

  cursor(visible) { this.element('stage').classList.toggle('nocursor', !visible); },

  // Refused (no gesture, or not allowed here), the picture stays in the page.
  fullscreen(on) {
    const stage = this.element('stage');
    this.wantFullscreen = on;
    if (on) {
      if (!stage.requestFullscreen) return false;
      stage.requestFullscreen({ navigationUI: 'hide' }).catch(() => {
        this.wantFullscreen = false;
        console.log('kvdintro: fullscreen was refused; the intro stays in the page');
      });
      return true;
    }
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    return true;
  },

  exit(code) {
    this.showView(KvdView.Ended);
    console.log('kvdintro: ended with code ' + code);
  },

  keepFrame(index, digest, pixels) {
    this.digests[index] = digest;
    if (pixels) this.frames.set(index, pixels);
  },

  captureDone(ok, frames, soundFrames) {
    this.done = { ok: ok, frames: frames, soundFrames: soundFrames };
    this.report('capture ' + (ok ? 'done' : 'FAILED') + ': ' + frames + ' frames, ' + soundFrames + ' sound frames');
  },

  // --- The dialog's canvas ---
  dialogBegin(width, height) {
    const canvas = this.element('dialog');
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const c = canvas.getContext('2d');
    this.dialogContext = c;
    c.font = this.dialogFont;
    if ('fontStretch' in c) c.fontStretch = 'condensed';
    c.textBaseline = 'top';
    c.fillStyle = '#fff';
    c.fillRect(0, 0, width, height);
  },

  colour(argb) { return '#' + (argb & 0xFFFFFF).toString(16).padStart(6, '0'); },

  dialogFill(x, y, w, h, colour) {
    const c = this.dialogContext;
    c.fillStyle = this.colour(colour);
    c.fillRect(x, y, w, h);
  },

  dialogText(text, x, y, clipX, clipY, clipW, clipH) {
    const c = this.dialogContext;
    c.save();
    c.beginPath();
    c.rect(clipX, clipY, clipW, clipH);
    c.clip();
    c.fillStyle = '#000';
    c.fillText(text, x, y);
    c.restore();
  },

  dialogTextWidth(text) { return Math.round(this.dialogContext.measureText(text).width); },

  dialogFontHeight() {
    const m = this.dialogContext.measureText('Mg');
    return Math.round(m.fontBoundingBoxAscent + m.fontBoundingBoxDescent);
  },

  dialogLineSkip() { return this.dialogFontHeight() + 1; },

  dialogImage(rgba, width, height, x, y) {
    const image = new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, width * height * 4), width, height);
    this.dialogContext.putImageData(image, x, y);
  },
};

// The sound device. An AudioContext at the intro's own rate, so nothing in our code resamples,
// and an AudioWorkletNode that plays what the module hands over. In a capture the device is
// virtual: what the module hands over is kept for the test instead.
const KvdSound = {
  context: null,
  node: null,
  pending: [],        // chunks handed over before the worklet is ready
  generation: 0,
  played: 0,          // frames played, as the worklet last reported
  record: [],         // capture (or keep): every chunk handed over
  keep: false,        // the player view's test: keep what is handed over while it plays too
  volume: 1,          // the page's volume, after the worklet (what it is handed stays as rendered)
  gain: null,

  // The worklet's script comes from the page itself, as a data: URL: a blob: URL would not do
  // from file://, where the page's origin is opaque.
  workletUrl() {
    if (!this.url) {
      const source = document.getElementById('kvd-worklet').textContent;
      this.url = 'data:text/javascript;charset=utf-8,' + encodeURIComponent(source);
    }
    return this.url;
  },

  open(rate) {
    this.close();
    this.record = [];
    if (KvdPage.capturing) return true;
    if (!window.AudioContext || !window.AudioWorkletNode) return false;
    let context;
    try {
      context = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
    } catch (error) {
      console.warn('kvdintro: no AudioContext at ' + rate + ' Hz: ' + error);
      return false;
    }
    this.context = context;
    context.audioWorklet.addModule(this.workletUrl()).then(() => {
      if (this.context !== context) return;
      const node = new AudioWorkletNode(context, 'kvd-ring',
        { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
      node.port.onmessage = (event) => {
        if (event.data[0] !== this.generation) return;
        this.played = event.data[1];
        Module._kvd_web_pump();
      };
      const gain = context.createGain();
      gain.gain.value = this.volume;
      node.connect(gain).connect(context.destination);
      this.gain = gain;
      this.node = node;
      node.port.postMessage({ generation: this.generation });
      for (const chunk of this.pending) node.port.postMessage(chunk, [chunk.buffer]);
      this.pending = [];
    }).catch((error) => console.warn('kvdintro: the sound worklet did not start: ' + error));
    context.resume().catch(() => {});
    return true;
  },

  // A new stream starts as a reset one: the worklet drops what it holds and counts from 0.
  play() { this.reset(); },

  setVolume(volume) {
    this.volume = volume;
    if (this.gain) this.gain.gain.value = volume;
  },

  handOver(samples) {
    if (KvdPage.capturing || this.keep) this.record.push(KvdPage.capturing ? samples : samples.slice());
    if (KvdPage.capturing) return;
    if (this.node) this.node.port.postMessage(samples, [samples.buffer]);
    else if (this.context) this.pending.push(samples);
  },

  playedFrames() { return this.played >>> 0; },

  reset() {
    this.generation++;
    this.played = 0;
    this.pending = [];
    if (this.node) this.node.port.postMessage({ generation: this.generation });
  },

  close() {
    if (this.node) this.node.disconnect();
    if (this.gain) this.gain.disconnect();
    this.gain = null;
    if (this.context) this.context.close().catch(() => {});
    this.node = null;
    this.context = null;
    this.pending = [];
  },
};

// --- Keys and mouse, handed to the module as Windows virtual-key codes ---
function kvdVirtualKey(event) {
  const named = {
    Escape: 27, Enter: 13, NumpadEnter: 13, Space: 32, Tab: 9, Backspace: 8,
    ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40,
  };
  if (event.code in named) return named[event.code];
  let m = /^Key([A-Z])$/.exec(event.code);
  if (m) return m[1].charCodeAt(0);
  m = /^Digit([0-9])$/.exec(event.code);
  if (m) return m[1].charCodeAt(0);
  m = /^F([0-9]+)$/.exec(event.code);
  if (m && +m[1] >= 1 && +m[1] <= 12) return 111 + +m[1];
  return 0;
}

function kvdModifiers(event) { return (event.shiftKey ? 1 : 0) | (event.altKey ? 2 : 0); }

// "exit" ends the program the way a C program ends, with an ExitStatus thrown out of it: here
// that is the normal end, not an error.
function kvdInput(kind, key, x, y, modifiers) {
  if (!window.Module || !Module.calledRun || KvdPage.view === KvdView.Ended) return;
  try {
    Module._kvd_web_input(kind, key, x, y, modifiers);
  } catch (error) {
    if (!error || error.name !== 'ExitStatus') throw error;
  }
}

function kvdDialogPoint(event) {
  const canvas = KvdPage.element('dialog');
  const box = canvas.getBoundingClientRect();
  return [Math.floor((event.clientX - box.left) * canvas.width / box.width),
          Math.floor((event.clientY - box.top) * canvas.height / box.height)];
}

// Keys go to the module unless one of the page's own controls has them: the dialog's canvas,
// the intro and the page with nothing focused pass them on. F6 leaves the dialog (whose Tab
// moves among its own controls) for the page's.
function kvdKeysForModule(event) {
  const target = event.target;
  if (!target || target === document.body || target === document.documentElement) return true;
  return target.id === 'dialog' || target.id === 'stage' || target.id === 'intro';
}

function kvdListen() {
  for (const [type, kind] of [['keydown', KvdInput.KeyDown], ['keyup', KvdInput.KeyUp]]) {
    window.addEventListener(type, (event) => {
      if (!kvdKeysForModule(event) && KvdPage.view !== KvdView.Intro) return;
      if (event.code === 'F6' && KvdPage.view === KvdView.Dialog) {
        if (type === 'keydown') {
          event.preventDefault();
          KvdPage.element('file').focus();
        }
        return;
      }
      const key = kvdVirtualKey(event);
      if (key === 0 || KvdPage.view === KvdView.Nothing || KvdPage.view === KvdView.Ended) return;
      // The page's own keys (reload, developer tools) stay the browser's.
      if (key !== 27 && (key < 112 || key > 123)) event.preventDefault();
      kvdInput(kind, key, 0, 0, kvdModifiers(event));
    });
  }
  const dialog = KvdPage.element('dialog');
  dialog.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    dialog.focus({ preventScroll: true });
    kvdInput(KvdInput.MouseDown, 0, ...kvdDialogPoint(event), kvdModifiers(event));
  });
  window.addEventListener('mousemove', (event) => {
    if (KvdPage.view === KvdView.Dialog) kvdInput(KvdInput.MouseMove, 0, ...kvdDialogPoint(event), kvdModifiers(event));
  });
  window.addEventListener('mouseup', (event) => {
    if (event.button === 0 && KvdPage.view === KvdView.Dialog)
      kvdInput(KvdInput.MouseUp, 0, ...kvdDialogPoint(event), kvdModifiers(event));
  });
  // The browser's own Escape leaves fullscreen without telling the page of the key: the intro
  // ends then, as Escape ends it.
  KvdPage.element('again').addEventListener('click', () => {
    if (!window.Module || !Module.calledRun) return;
    Module._kvd_intro_again();
  });
  window.addEventListener('resize', () => { if (KvdPage.view === KvdView.Intro) KvdPage.fitIntro(); });
  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement && KvdPage.wantFullscreen) {
      KvdPage.wantFullscreen = false;
      kvdInput(KvdInput.Close, 0, 0, 0, 0);
    }
  });
}

// --- For the browser test: what a capture kept, as base64 of little-endian bytes ---
function kvdBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

window.kvdTest = {
  done: () => KvdPage.done,
  report: () => KvdPage.reportText,
  view: () => KvdPage.view,
  keptFrames: () => Array.from(KvdPage.frames.keys()),
  digests: () => KvdPage.digests,
  frame: (index) => {
    const pixels = KvdPage.frames.get(index);
    return pixels ? kvdBase64(new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength)) : null;
  },
  pcm: () => {
    const total = KvdSound.record.reduce((n, chunk) => n + chunk.length, 0);
    const all = new Int16Array(total);
    let at = 0;
    for (const chunk of KvdSound.record) {
      all.set(chunk, at);
      at += chunk.length;
    }
    return kvdBase64(new Uint8Array(all.buffer));
  },
  soundState: () => ({
    context: KvdSound.context ? KvdSound.context.state : null,
    rate: KvdSound.context ? KvdSound.context.sampleRate : 0,
    worklet: !!KvdSound.node,
    played: KvdSound.played,
  }),
  fullscreen: () => !!document.fullscreenElement,
  keepSound: (on) => {
    KvdSound.keep = on;
    KvdSound.record = [];
  },
  keptFrames16: () => KvdSound.record.reduce((n, chunk) => n + chunk.length, 0) / 2,
};

KvdPage.capturing = KvdPage.args.includes('--capture');
// What the module prints goes to the console, or to KvdPage.printed while the page reads
// kvdplay's output (player_view.js).
var Module = {
  arguments: KvdPage.args,
  print: (text) => (KvdPage.printed ? KvdPage.printed.push(text) : console.log(text)),
  printErr: (text) => (KvdPage.printedErrors ? KvdPage.printedErrors.push(text) : console.warn(text)),
  onAbort: (what) => console.error('kvdintro: aborted: ' + what),
};
kvdListen();
// Offline and installable: the manifest and the service worker, which keeps the site. From
// file:// neither can be had (the browser refuses the manifest there), and the page is already on
// the disk.
if (/^https?:$/.test(location.protocol)) {
  const manifest = document.createElement('link');
  manifest.rel = 'manifest';
  manifest.href = 'manifest.webmanifest';
  document.head.appendChild(manifest);
}
if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol)) {
  window.addEventListener('load', () => {
    navigator.serviceWorker.register('sw.js').catch((error) => console.log('kvdintro: no offline copy: ' + error));
  });
}
