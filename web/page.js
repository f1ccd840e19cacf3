// SPDX-License-Identifier: GPL-3.0-or-later
// The page around the PC: the canvas, the keys, the sound, the files and the test view.
// The converter runs in mode13.js / mode13.wasm; it calls back into the functions set on
// Module here (mode13ShowFrame, mode13Tone, mode13HostLine, mode13Ended) and takes its keys
// from Module.mode13Keys.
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
  }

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

  Module.mode13HostLine = function (line) {
    hostLine.textContent = line;
    window.mode13.hostLines.push(line);
  };

  // The keys: every key event goes to the PC as it comes; the keys the PC uses do nothing
  // else on the page (no scrolling with the arrows, no going back with Backspace).
  const pcKeys = new Set(['Enter', 'Escape', 'Backspace', 'Tab', 'ArrowUp', 'ArrowDown',
    'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown', 'Insert', 'Delete',
    'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10']);
  function onKey(event) {
    wakeAudio();
    if (!running) return;
    if (event.target && event.target.tagName === 'INPUT') return;
    const mods = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
      (event.getModifierState && event.getModifierState('NumLock') ? 8 : 0);
    if (event.key.length === 1 || pcKeys.has(event.key) || event.code.startsWith('Numpad')) {
      // Let the browser keep its own shortcuts (Ctrl+R, Ctrl+W...) unless the PC uses them.
      if (!(event.ctrlKey && event.key.length === 1 && !/[a-z]/i.test(event.key))) {
        event.preventDefault();
      }
      Module.mode13Keys.push({ key: event.key, code: event.code, mods: mods });
    }
  }
  document.addEventListener('keydown', onKey);
  canvas.addEventListener('click', function () { canvas.focus(); wakeAudio(); });

  // Files: GIFs come in by the picker and by dropping; every file in the program's directory
  // is listed with a download link, and each picture pair with a preview.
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

  async function takeFiles(files) {
    for (const file of files) {
      addFile(file.name, new Uint8Array(await file.arrayBuffer()));
    }
  }
  document.getElementById('picker').addEventListener('change', function (event) {
    takeFiles(event.target.files).then(function () { event.target.value = ''; canvas.focus(); });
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

  // A picture pair drawn as the VGA shows it: 7-byte headers, 64,000 indices, 768 6-bit
  // colour components.
  function preview(bld, plt) {
    if (bld.length !== 64007 || plt.length !== 775) return null;
    const c = document.createElement('canvas');
    c.width = 320;
    c.height = 200;
    const image = c.getContext('2d').createImageData(320, 200);
    for (let i = 0; i < 64000; i++) {
      const p = 7 + 3 * bld[7 + i];
      for (let k = 0; k < 3; k++) {
        const v = plt[p + k] & 63;
        image.data[4 * i + k] = (v << 2) | (v >> 4);
      }
      image.data[4 * i + 3] = 255;
    }
    c.getContext('2d').putImageData(image, 0, 0);
    return c;
  }
  let listed = '';
  function refreshFiles() {
    if (typeof FS === 'undefined') return;
    const names = listFiles();
    const sizes = names.map(function (n) { return n + ':' + FS.stat(DIR + '/' + n).size + ':' +
      FS.stat(DIR + '/' + n).mtime; }).join('|');
    if (sizes === listed) return;
    listed = sizes;
    fileList.textContent = '';
    const upper = new Map(names.map(function (n) { return [n.toUpperCase(), n]; }));
    for (const name of names) {
      const item = document.createElement('li');
      const link = document.createElement('a');
      const bytes = readFile(name);
      link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      link.download = name;
      link.textContent = name + ' (' + bytes.length.toLocaleString('en') + ' bytes)';
      item.appendChild(link);
      const match = /^(.*)\.BLD$/i.exec(name);
      if (match && upper.has((match[1] + '.PLT').toUpperCase())) {
        const picture = preview(bytes, readFile(upper.get((match[1] + '.PLT').toUpperCase())));
        if (picture) item.appendChild(picture);
      }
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

  Module.onRuntimeInitialized = function () {
    FS.mkdirTree(DIR);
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
    restart: start,
    // The PC's text screen as 25 lines of 80 characters (code page 437 shown as Unicode), as
    // the program last showed it.
    textScreen: function () { return Module.mode13TextScreen || ''; },
    frames: 0,
    hostLines: [],
    ready: false,
    ended: null,
  };
})();
