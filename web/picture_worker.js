// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures into GIF87a files, away from the page's thread: huewiden.wasm reads a GIF itself
// (its table and indices kept, as the command keeps them); any other picture the browser
// decodes (its colour profile and gamma ignored, so the pixels are the file's own, as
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

// What a file's first bytes say it is, for the message when it cannot be decoded.
function kind(bytes) {
  const text = String.fromCharCode.apply(null, bytes.subarray(0, 12));
  if (bytes[0] === 0x89 && text.substring(1, 4) === 'PNG') return 'PNG';
  if (bytes[0] === 0xFF && bytes[1] === 0xD8) return 'JPEG';
  if (text.startsWith('GIF8')) return 'GIF';
  if (text.startsWith('BM')) return 'BMP';
  if (text.startsWith('RIFF') && text.substring(8, 12) === 'WEBP') return 'WebP';
  if (text.substring(4, 8) === 'ftyp') return 'AVIF';
  return null;
}

// A PNG's chunks walked: where it is cut short or which chunk fails its CRC, for a message
// that says what is wrong rather than only that the browser gave up.
const crcTable = (function () {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();
function pngFault(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 8;
  while (at + 8 <= bytes.length) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
    if (at + 12 + length > bytes.length) return 'cut short in its ' + type + ' chunk';
    let crc = 0xFFFFFFFF;
    for (let i = at + 4; i < at + 8 + length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
    if (((crc ^ 0xFFFFFFFF) >>> 0) !== view.getUint32(at + 8 + length)) {
      return 'its ' + type + ' chunk fails its CRC check';
    }
    if (type === 'IEND') return null;
    at += 12 + length;
  }
  return 'cut short: no IEND chunk';
}

// The size a file declares, read from its header where that is simple (PNG, GIF, BMP,
// JPEG), so that a picture too large for huewiden is refused before it is decoded.
function declaredSize(bytes, format) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  try {
    if (format === 'PNG' && bytes.length >= 24) {
      return [view.getUint32(16), view.getUint32(20)];
    }
    if (format === 'GIF' && bytes.length >= 10) {
      return [view.getUint16(6, true), view.getUint16(8, true)];
    }
    if (format === 'BMP' && bytes.length >= 26) {
      return [Math.abs(view.getInt32(18, true)), Math.abs(view.getInt32(22, true))];
    }
    if (format === 'JPEG') {
      let at = 2;
      while (at + 9 <= bytes.length && bytes[at] === 0xFF) {
        const marker = bytes[at + 1];
        const length = view.getUint16(at + 2);
        if (marker >= 0xC0 && marker <= 0xCF && marker !== 0xC4 && marker !== 0xC8 &&
            marker !== 0xCC) {
          return [view.getUint16(at + 7), view.getUint16(at + 5)];
        }
        at += 2 + length;
      }
    }
  } catch (error) {
    // A header cut short: the decoder says what is wrong.
  }
  return null;
}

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

self.onmessage = async function (event) {
  const { id, blob, options } = event.data;
  try {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    const format = kind(bytes);
    const size = declaredSize(bytes, format);
    if (size) {
      await ready;
      if (!Module._huewiden_check_size(size[0], size[1])) {
        self.postMessage({ id: id, error: Module.UTF8ToString(Module._huewiden_message()) });
        return;
      }
    }
    if (format === 'GIF') {
      await ready;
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
      if (format === 'PNG') {
        const fault = pngFault(bytes);
        if (fault) why = 'damaged PNG: ' + fault;
      }
      self.postMessage({ id: id, error: why });
      return;
    }
    const width = bitmap.width, height = bitmap.height;
    await ready;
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
