// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures into GIF87a files, away from the page's thread: huewiden.wasm reads what a file's
// header says and a GIF itself (its table and indices kept, as the command keeps them); any
// other picture the browser decodes (its colour profile and gamma ignored, so the pixels are the file's own, as
// huewiden reads them); then huewiden shapes it, picks its colours and writes the GIF.
//
// Message in:  { id, blob, options: { shape, colours, background } }
// Message out: { id, gif: Uint8Array, width, height } or { id, error: 'a few words' }
'use strict';

var Module = {
  print: function () {},
  printErr: function () {},
};
const ready = new Promise(function (resolve) { Module.onRuntimeInitialized = resolve; });
importScripts('huewiden.js');

function decode(blob) {
  return createImageBitmap(blob, {
    colorSpaceConversion: 'none', premultiplyAlpha: 'none', imageOrientation: 'from-image',
  });
}

function pixelsOf(bitmap) {
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  return context.getImageData(0, 0, canvas.width, canvas.height).data;
}

// The GIF huewiden made, or why it made none.
function postResult(id, made, width, height) {
  if (!made) {
    self.postMessage({ id: id, error: Module.UTF8ToString(Module._huewiden_message()) });
    return;
  }
  const at = Module._huewiden_gif();
  const gif = Module.HEAPU8.slice(at, at + Module._huewiden_gif_size());
  self.postMessage({ id: id, gif: gif, width: width, height: height }, [gif.buffer]);
}

// What the file's first bytes say, read by huewiden (huewiden_look): its kind (null for none
// huewiden knows), the size its header declares (null when it cannot be read there), and for
// a PNG where its chunks go wrong ('' when they are whole). Null when there is no memory.
function look(bytes) {
  const at = Module._malloc(Math.max(1, bytes.length));
  if (!at) return null;
  try {
    Module.HEAPU8.set(bytes, at);
    const sized = Module._huewiden_look(at, bytes.length);
    const kind = Module.UTF8ToString(Module._huewiden_kind()) || null;
    return {
      format: kind,
      size: sized ? [Module._huewiden_declared_width(), Module._huewiden_declared_height()] : null,
      pngFault: kind === 'PNG' ? Module.UTF8ToString(Module._huewiden_png_fault(at, bytes.length))
                               : '',
    };
  } finally {
    Module._free(at);
  }
}

self.onmessage = async function (event) {
  const { id, blob, options } = event.data;
  try {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    await ready;
    const header = look(bytes);
    if (!header) {
      self.postMessage({ id: id, error: 'out of memory' });
      return;
    }
    const format = header.format, size = header.size;
    if (size && !Module._huewiden_check_size(size[0], size[1])) {
      self.postMessage({ id: id, error: Module.UTF8ToString(Module._huewiden_message()) });
      return;
    }
    if (format === 'GIF') {
      const at = Module._malloc(bytes.length);
      if (!at) {
        self.postMessage({ id: id, error: 'out of memory' });
        return;
      }
      let made;
      try {
        Module.HEAPU8.set(bytes, at);
        made = Module._huewiden_convert_gif(at, bytes.length, options.shape, options.colours,
                                            options.background);
      } finally {
        Module._free(at);
      }
      postResult(id, made, size ? size[0] : 0, size ? size[1] : 0);
      return;
    }
    let bitmap;
    try {
      bitmap = await decode(blob);
    } catch (error) {
      let why = format ? 'damaged ' + format + ': the browser cannot decode it'
                       : 'not a picture this browser can decode';
      if (header.pngFault) why = 'damaged PNG: ' + header.pngFault;
      self.postMessage({ id: id, error: why });
      return;
    }
    const width = bitmap.width, height = bitmap.height;
    if (!Module._huewiden_check_size(width, height)) {
      bitmap.close();
      self.postMessage({ id: id, error: Module.UTF8ToString(Module._huewiden_message()) });
      return;
    }
    const pixels = Module._malloc(width * height * 4);
    if (!pixels) {
      bitmap.close();
      self.postMessage({ id: id, error: 'out of memory' });
      return;
    }
    let done;
    try {
      Module.HEAPU8.set(pixelsOf(bitmap), pixels);
      bitmap.close();
      done = Module._huewiden_convert(pixels, width, height, options.shape, options.colours,
                                      options.background);
    } finally {
      Module._free(pixels);
    }
    postResult(id, done, width, height);
  } catch (error) {
    self.postMessage({ id: id, error: String(error && error.message || error) });
  }
};
