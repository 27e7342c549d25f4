"use strict";
// The saved picture as a PNG file: the core's pixels of the map and its
// legend, the legend's texts drawn over them in the page's own font, the
// browser's own PNG encoder, and the view's link spliced in as a tEXt chunk.
// Written as one function so that the workers can be given its source text.
function pelnoroMapPicture() {
  const encoder = new TextEncoder();
  // The end of a PNG's signature and IHDR chunk, where the link goes in.
  const kAfterHeader = 8 + 12 + 13;

  // CRC-32 of the PNG chunks (ISO 3309), a byte at a time from a table.
  const kCrcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  function crc32(bytes) {
    let c = 0xffffffff;
    for (const byte of bytes) c = kCrcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  // The PNG with a tEXt chunk of keyword and text after its header.
  function withText(png, keyword, text) {
    const body = Uint8Array.from([...encoder.encode(keyword), 0, ...encoder.encode(text)]);
    const chunk = new Uint8Array(12 + body.length);
    const view = new DataView(chunk.buffer);
    view.setUint32(0, body.length);
    chunk.set(encoder.encode("tEXt"), 4);
    chunk.set(body, 8);
    view.setUint32(8 + body.length, crc32(chunk.subarray(4, 8 + body.length)));
    const out = new Uint8Array(png.length + chunk.length);
    out.set(png.subarray(0, kAfterHeader), 0);
    out.set(chunk, kAfterHeader);
    out.set(png.subarray(kAfterHeader), kAfterHeader + chunk.length);
    return out;
  }

  // picture: {width, height, rgba, texts: [{x, baseline, px, align, text}]}
  // as the core gives it; fontFamily: the page's legend's. Resolves with the
  // PNG's bytes.
  async function png(picture, fontFamily, keyword, link) {
    const canvas = new OffscreenCanvas(picture.width, picture.height);
    const g = canvas.getContext("2d");
    g.putImageData(new ImageData(new Uint8ClampedArray(picture.rgba.buffer), picture.width, picture.height), 0, 0);
    g.fillStyle = "#000";
    g.textBaseline = "alphabetic";
    for (const t of picture.texts) {
      g.font = `${t.px}px ${fontFamily}`;
      g.textAlign = t.align;
      g.fillText(t.text, t.x, t.baseline);
    }
    const blob = await canvas.convertToBlob({ type: "image/png" });
    return withText(new Uint8Array(await blob.arrayBuffer()), keyword, link);
  }

  return { png, withText, crc32 };
}
const PelnoroMapPicture = pelnoroMapPicture();
