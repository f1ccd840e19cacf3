// SPDX-License-Identifier: GPL-3.0-or-later
// The page around the PC: the canvas, the keys (the keyboard's and the on-screen ones), the
// sound, the pictures that come in, the files and the test view.
// The converter runs in mode13.js / mode13.wasm; it calls back into the functions set on
// Module here (mode13ShowFrame, mode13Tone, mode13HostLine, mode13Ended) and takes its keys
// from Module.mode13Keys. Pictures become GIFs in picture_worker.js (huewiden.wasm).
'use strict';

var Module = {
  mode13Keys: [],
  noInitialRun: true,
  print: function (text) { console.log(text); },
  printErr: function (text) { console.warn(text); },
};

(function () {
  const DIR = '/c';
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const hostLine = document.getElementById('host-line');
  const stateText = document.getElementById('state');
  const restart = document.getElementById('restart');
  const fileList = document.getElementById('files');
  let pendingFrame = null;
  let running = false;
  let runs = 0;

  // The screen: the newest frame goes onto the canvas at the next animation frame, so it is
  // drawn at most once a frame however often the program shows it.
  Module.mode13ShowFrame = function (rgba, width, height) {
    const copy = new Uint8ClampedArray(rgba);
    const first = pendingFrame === null;
    pendingFrame = { pixels: copy, width: width, height: height };
    if (first) requestAnimationFrame(drawFrame);
  };
  function drawFrame() {
    const frame = pendingFrame;
    pendingFrame = null;
    if (!frame) return;
    if (canvas.width !== frame.width || canvas.height !== frame.height) {
      canvas.width = frame.width;
      canvas.height = frame.height;
    }
    context.putImageData(new ImageData(frame.pixels, frame.width, frame.height), 0, 0);
    window.mode13.frames++;
    showScreenText();
  }

  // The text screen as text, for screen readers (it describes the canvas) and for copying.
  const screenText = document.getElementById('screen-text');
  const screenTextBox = document.getElementById('screen-text-box');
  function showScreenText() {
    const text = window.mode13.textScreen().replace(/ +$/gm, '');
    if (screenText.textContent !== text) screenText.textContent = text;
  }
  screenTextBox.addEventListener('toggle', showScreenText);

  // The speaker, through Web Audio once the page has had a key (browsers start sound only
  // after the user has done something).
  let audio = null;
  function wakeAudio() {
    if (!audio && window.AudioContext) audio = new AudioContext();
    if (audio && audio.state === 'suspended') audio.resume();
  }
  Module.mode13Tone = function (hertz, seconds) {
    if (!audio || audio.state !== 'running' || hertz <= 0 || seconds <= 0) return;
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.type = 'square';
    oscillator.frequency.value = hertz;
    gain.gain.value = 0.08;
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start();
    oscillator.stop(audio.currentTime + seconds);
  };

  Module.mode13HostLine = function (line) { say(line); };

  // The keys: a key pressed on the screen goes to the PC as it comes; the keys the PC uses do
  // nothing else on the page (no scrolling with the arrows, no going back with Backspace).
  // Tab and Shift+Tab are the page's, as everywhere: the PC never needs them (its one-key
  // questions take any key and its names have no tabs), so they move the focus out of the
  // screen to the controls and back.
  const pcKeys = new Set(['Enter', 'Escape', 'Backspace', 'ArrowUp', 'ArrowDown',
    'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown', 'Insert', 'Delete',
    'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10']);
  function sendKey(key, code, mods) {
    if (running) Module.mode13Keys.push({ key: key, code: code || '', mods: mods || 0 });
  }
  function onKey(event) {
    wakeAudio();
    if (!running || event.target !== canvas) return;
    const mods = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
      (event.getModifierState && event.getModifierState('NumLock') ? 8 : 0);
    if (event.key.length === 1 || pcKeys.has(event.key) || event.code.startsWith('Numpad')) {
      // Let the browser keep its own shortcuts (Ctrl+R, Ctrl+W...) unless the PC uses them.
      if (!(event.ctrlKey && event.key.length === 1 && !/[a-z]/i.test(event.key))) {
        event.preventDefault();
      }
      sendKey(event.key, event.code, mods);
    }
  }
  document.addEventListener('keydown', onKey);
  canvas.addEventListener('click', function () { canvas.focus(); wakeAudio(); });

  // On-screen keys, for touch screens (shown at the first touch, or by their button): the
  // letters, Return and Esc of the dialogue and the zoom, the arrows with a Shift that holds
  // for one key, + and -. Names are typed into a text field, which brings up the phone's
  // keyboard, and go to the PC with Return.
  const touch = document.getElementById('touch');
  const showKeys = document.getElementById('show-keys');
  const shift = document.getElementById('shift');
  const typed = document.getElementById('type');
  function setKeysShown(shown) {
    touch.hidden = !shown;
    showKeys.setAttribute('aria-pressed', String(shown));
  }
  showKeys.addEventListener('click', function () { setKeysShown(touch.hidden); });
  if (window.matchMedia && matchMedia('(pointer: coarse)').matches) setKeysShown(true);
  window.addEventListener('touchstart', function () { setKeysShown(true); },
    { once: true, passive: true });
  function sendTyped() {
    for (const c of typed.value) sendKey(c, '', 0);
    typed.value = '';
  }
  shift.addEventListener('click', function () {
    shift.setAttribute('aria-pressed', String(shift.getAttribute('aria-pressed') !== 'true'));
  });
  document.getElementById('keys').addEventListener('click', function (event) {
    const button = event.target.closest('button[data-key]');
    if (!button) return;
    wakeAudio();
    const key = button.dataset.key;
    if (key === 'Enter') sendTyped();
    const shifted = shift.getAttribute('aria-pressed') === 'true' && key.startsWith('Arrow');
    sendKey(key, key.length === 1 ? '' : key, shifted ? 1 : 0);
    shift.setAttribute('aria-pressed', 'false');
  });
  typed.addEventListener('keydown', function (event) {
    if (event.key === 'Enter') {
      event.preventDefault();
      wakeAudio();
      sendTyped();
      sendKey('Enter', 'Enter', 0);
    }
  });

  // Files: pictures come in by the picker, by dropping and by pasting, and become GIFs in
  // the program's directory; every file there is listed with a download link, and each
  // picture pair with a preview.
  function addFile(name, bytes) {
    const base = String(name).split(/[\\/]/).pop();
    if (!base) throw new Error('a file needs a name');
    FS.writeFile(DIR + '/' + base, bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
    refreshFiles();
    return base;
  }
  function listFiles() {
    return FS.readdir(DIR).filter(function (n) {
      return n !== '.' && n !== '..' && FS.isFile(FS.stat(DIR + '/' + n).mode);
    }).sort();
  }
  function readFile(name) { return FS.readFile(DIR + '/' + name); }

  // The name a picture's GIF takes, by the suite's own rule (mode13_gif_name): the
  // picture's own name when the converter takes it, else the short name DOS would make, the
  // first not taken by another picture's GIF. A picture of the same name as before takes
  // the same name again, so dropping it anew replaces its GIF.
  function gifNameFor(pictureName) {
    // Called directly: a run waiting for a key would make ccall wait for the run.
    Module.mode13GifPicture = pictureName;
    Module._mode13_gif_name();
    return Module.mode13GifName;
  }

  const worker = new Worker('picture_worker.js');
  const waiting = new Map();
  let nextJob = 0;
  worker.onmessage = function (event) {
    const done = waiting.get(event.data.id);
    waiting.delete(event.data.id);
    if (done) done(event.data);
  };
  // A worker that could not start (its script or huewiden.wasm not loaded) fails every
  // picture waiting for it, each with the reason, rather than leaving them waiting.
  worker.onerror = function (event) {
    const why = 'the picture converter could not start (' +
      (event.message || 'huewiden.wasm not loaded') + ')';
    for (const [id, done] of waiting) done({ id: id, error: why });
    waiting.clear();
  };
  function options() {
    const colours = parseInt(document.getElementById('colours').value, 10);
    return {
      shape: parseInt(document.getElementById('shape').value, 10),
      colours: Number.isFinite(colours) ? Math.min(256, Math.max(32, colours)) : 256,
      background: parseInt(document.getElementById('background').value, 10),
    };
  }
  function convert(file) {
    return new Promise(function (resolve) {
      const id = nextJob++;
      waiting.set(id, resolve);
      worker.postMessage({ id: id, blob: file, options: options() });
    });
  }
  function say(line) {
    hostLine.textContent = line;
    window.mode13.hostLines.push(line);
  }
  let moduleReady;
  const ready = new Promise(function (resolve) { moduleReady = resolve; });
  let converting = Promise.resolve();
  // One picture after another, each reported on the host line; a failure with one (even
  // one of the page's own) is said and the next still comes in.
  async function takePicture(picture) {
    const name = String(picture.name || 'picture').split(/[\\/]/).pop();
    try {
      say(name + ': making a GIF…');
      const result = await convert(picture);
      if (result.error) {
        say(name + ': ' + result.error);
        window.mode13.pictures.push({ from: name, error: result.error });
        return;
      }
      await ready;
      const gif = gifNameFor(name);
      const placed = addFile(gif + '.gif', result.gif);
      const size = result.width ? ' (' + result.width + ' × ' + result.height + ')' : '';
      say(name + size + ' is ' + placed + ': type ' + gif + ' at "INPUT FILEname".');
      window.mode13.pictures.push({ from: name, name: placed });
    } catch (error) {
      const why = String(error && error.message || error);
      say(name + ': ' + why);
      window.mode13.pictures.push({ from: name, error: why });
    }
  }
  function takeFiles(files) {
    const list = Array.from(files);
    converting = converting.then(async function () {
      for (const picture of list) await takePicture(picture);
    });
    return converting;
  }
  const picker = document.getElementById('picker');
  picker.addEventListener('change', function () {
    const files = Array.from(picker.files);
    picker.value = '';
    takeFiles(files);
  });
  document.addEventListener('dragover', function (event) {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', function () { document.body.classList.remove('dragging'); });
  document.addEventListener('drop', function (event) {
    event.preventDefault();
    document.body.classList.remove('dragging');
    takeFiles(event.dataTransfer.files).then(function () { canvas.focus(); });
  });
  document.addEventListener('paste', function (event) {
    const files = event.clipboardData && event.clipboardData.files;
    if (files && files.length) {
      event.preventDefault();
      takeFiles(files);
    }
  });

  // A picture pair drawn as the VGA shows it, by the module (mode13_pair_preview): for the
  // .BLD of a pair whose .PLT is beside it, a canvas labelled with the pair's name; else null.
  function preview(name) {
    Module.mode13Preview = null;
    Module.mode13PreviewName = name;
    Module._mode13_pair_preview();
    const shown = Module.mode13Preview;
    Module.mode13Preview = null;
    if (!shown) return null;
    const c = document.createElement('canvas');
    c.width = shown.width;
    c.height = shown.height;
    c.setAttribute('role', 'img');
    c.setAttribute('aria-label', 'The picture ' + shown.base + ' as the VGA shows it');
    c.getContext('2d').putImageData(new ImageData(shown.pixels, shown.width, shown.height), 0, 0);
    return c;
  }
  let listed = '';
  const fileLinks = [];
  function refreshFiles() {
    if (typeof FS === 'undefined') return;
    const names = listFiles();
    const sizes = names.map(function (n) { return n + ':' + FS.stat(DIR + '/' + n).size + ':' +
      FS.stat(DIR + '/' + n).mtime; }).join('|');
    if (sizes === listed) return;
    listed = sizes;
    // The links' copies of the files go with the list they were made for.
    for (const url of fileLinks) URL.revokeObjectURL(url);
    fileLinks.length = 0;
    fileList.textContent = '';
    for (const name of names) {
      const item = document.createElement('li');
      const link = document.createElement('a');
      const bytes = readFile(name);
      link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      fileLinks.push(link.href);
      link.download = name;
      link.textContent = name + ' (' + bytes.length.toLocaleString('en') + ' bytes)';
      item.appendChild(link);
      const picture = preview(name);
      if (picture) item.appendChild(picture);
      fileList.appendChild(item);
    }
  }

  document.getElementById('fullscreen').addEventListener('click', function () {
    const pc = document.getElementById('pc');
    if (document.fullscreenElement) document.exitFullscreen();
    else if (pc.requestFullscreen) pc.requestFullscreen();
    canvas.focus();
  });

  function start() {
    running = true;
    runs++;
    Module.mode13Keys.length = 0;
    hostLine.textContent = '';
    restart.hidden = true;
    stateText.textContent = 'Running';
    window.mode13.ended = null;
    canvas.focus();
    Module.ccall('mode13_run', 'number', [], [], { async: true });
  }
  Module.mode13Ended = function (status, report) {
    running = false;
    window.mode13.ended = { status: status, report: report, run: runs };
    stateText.textContent = 'The program has ended (exit status ' + status + ').';
    if (report) hostLine.textContent = report;
    restart.hidden = false;
    refreshFiles();
  };
  restart.addEventListener('click', start);

  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('service_worker.js').catch(function () {});
  }

  Module.onRuntimeInitialized = function () {
    FS.mkdirTree(DIR);
    moduleReady();
    window.mode13.ready = true;
    refreshFiles();
    setInterval(refreshFiles, 500);
    start();
  };

  // For scripts and tests.
  window.mode13 = {
    listFiles: listFiles,
    readFile: readFile,
    addFile: addFile,
    // Pictures as if dropped: each becomes a GIF in the directory; resolves when all have.
    takePictures: takeFiles,
    restart: start,
    // The PC's text screen as 25 lines of 80 characters (code page 437 shown as Unicode), as
    // the program last showed it.
    textScreen: function () { return Module.mode13TextScreen || ''; },
    frames: 0,
    hostLines: [],
    pictures: [],
    ready: false,
    ended: null,
  };
})();
