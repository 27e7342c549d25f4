"use strict";
// The PC text screen as text in the page: rows of characters in runs of one
// attribute, so it can be selected, copied and read aloud.
const PelnoroScreen = (() => {
  // Bytes a cell of the core's screen: its character, then its attribute.
  const cellBytes = PelnoroCore.cellBytes;

  // The PC's character set for bytes 128-255 and the glyphs it shows for
  // control bytes; 32-126 are ASCII.
  const kLow =
    "\u0020\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C" +
    "\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC";
  const kHigh =
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»" +
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀" +
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

  function glyph(byte) {
    if (byte < 32) return kLow[byte];
    if (byte < 127) return String.fromCharCode(byte);
    if (byte === 127) return "\u2302";
    return kHigh[byte - 128];
  }

  function classOf(attr) {
    return `f${attr & 0x0f} b${(attr >> 4) & 0x07}${attr & 0x80 ? " blink" : ""}`;
  }

  // Draws screen (from the core) into element, a <pre>. Blank cells at the
  // end of a row on black are left out, so copied lines carry no spaces.
  function show(element, screen) {
    const fragment = document.createDocumentFragment();
    const { columns, rows, cells } = screen;
    for (let row = 0; row < rows; ++row) {
      let end = columns;
      while (end > 0 && cells[cellBytes * (row * columns + end - 1)] === 0x20 &&
             (cells[cellBytes * (row * columns + end - 1) + 1] & 0x70) === 0 &&
             !(row === screen.cursorRow && end - 1 === screen.cursorColumn)) {
        --end;
      }
      let column = 0;
      while (column < end) {
        const attr = cells[cellBytes * (row * columns + column) + 1];
        const atCursor = row === screen.cursorRow && column === screen.cursorColumn;
        let stop = column + 1;
        if (!atCursor) {
          while (stop < end && cells[cellBytes * (row * columns + stop) + 1] === attr &&
                 !(row === screen.cursorRow && stop === screen.cursorColumn)) {
            ++stop;
          }
        }
        let text = "";
        for (let k = column; k < stop; ++k) text += glyph(cells[cellBytes * (row * columns + k)]);
        const span = document.createElement("span");
        span.className = classOf(attr) + (atCursor ? " cursor" : "");
        span.dataset.attr = attr.toString(16).padStart(2, "0");
        span.textContent = text;
        fragment.append(span);
        column = stop;
      }
      if (row + 1 < rows) fragment.append("\n");
    }
    element.replaceChildren(fragment);
  }

  // A cleared screen in grey on black, the cursor at the top left.
  function blank(columns, rows) {
    const cells = new Uint8Array(columns * rows * cellBytes);
    for (let k = 0; k < cells.length; k += cellBytes) {
      cells[k] = 0x20;
      cells[k + 1] = 0x07;
    }
    return { columns, rows, cells, cursorRow: 0, cursorColumn: 0 };
  }

  // A tap on the screen, or the button, toggles it between fitting the
  // width and a readable size scrolled inside its frame. A click that ends
  // a selection leaves it as it is.
  function zoomable(element, button) {
    const toggle = () => {
      const readable = element.classList.toggle("readable");
      button.setAttribute("aria-pressed", String(readable));
    };
    button.addEventListener("click", toggle);
    element.addEventListener("click", () => {
      if (String(getSelection()).length === 0 && getComputedStyle(button).display !== "none") toggle();
    });
  }

  // The font comes as a style sheet of its own, added when the page asks
  // (the text shows in the browser's own monospace font until it comes).
  // Settles once the font is in place, or could not be had.
  function loadFont() {
    const link = document.createElement("link");
    link.rel = "stylesheet";
    link.href = "font.css";
    const loaded = new Promise((resolve) => {
      link.onload = () => document.fonts.ready.then(resolve);
      link.onerror = resolve;
    });
    document.head.append(link);
    return loaded;
  }

  return { show, blank, glyph, zoomable, loadFont };
})();
