// @ts-check
// A list that holds only the cards on screen (and a few either side); its
// padding stands in for the rest, so drawing costs the same for 10 rows or
// 10,000. Every card has the same height, which makes the arithmetic exact.

/**
 * The rows [first, last) to draw: those in the visible part of the scroller,
 * with `overscan` more either side. While the list is not laid out (its tab
 * hidden, or nothing to measure), the first screenful of the window.
 * @param {{ count: number, pitch: number, overscan: number, laidOut: boolean,
 *   viewHeight: number, listTop: number, windowHeight: number }} at
 *   `listTop` is the list's top below the scroller's top (negative once
 *   scrolled past); `windowHeight` 0 when unknown
 * @returns {[number, number]}
 */
export function visibleRange({ count, pitch, overscan, laidOut, viewHeight, listTop, windowHeight }) {
  if (!laidOut || viewHeight === 0) {
    const rows = Math.ceil((windowHeight || 1000) / pitch) + overscan;
    return [0, Math.min(count, rows)];
  }
  // Row i starts i pitches below the list's top, whatever is drawn.
  const first = Math.floor(-listTop / pitch) - overscan;
  const last = Math.ceil((viewHeight - listTop) / pitch) + overscan;
  return [Math.max(0, Math.min(count, first)), Math.max(0, Math.min(count, last))];
}

/**
 * @template Row
 * @param {{
 *   window: Window,
 *   list: HTMLElement,
 *   scroller: HTMLElement,
 *   makeCard: (row: Row) => HTMLElement,
 *   cardHeight: number,
 *   overscan: number,
 * }} options `cardHeight` is used until a card on screen has been measured
 */
export function createVirtualList({ window, list, scroller, makeCard, cardHeight, overscan }) {
  /** @type {Row[]} */
  let rows = [];
  /** @type {Map<Row, HTMLElement>} */
  let cards = new Map();
  let measuredHeight = 0;

  function pitch() {
    const gap = parseFloat(window.getComputedStyle(list).rowGap) || 0;
    return (measuredHeight || cardHeight) + gap;
  }

  /**
   * Puts the cards of the visible rows in the list. Cards that stay keep
   * their element, so a focused button keeps its focus while the list
   * scrolls.
   * @param {boolean} [measure]
   */
  function draw(measure = true) {
    const count = rows.length;
    const rowPitch = pitch();
    const laidOut = list.getClientRects().length > 0;
    const viewHeight = scroller.clientHeight;
    const listTop = laidOut && viewHeight !== 0
      ? list.getBoundingClientRect().top - scroller.getBoundingClientRect().top
      : 0;
    const [first, last] = visibleRange({
      count, pitch: rowPitch, overscan, laidOut, viewHeight, listTop, windowHeight: window.innerHeight,
    });

    /** @type {Map<Row, HTMLElement>} */
    const next = new Map();
    for (const row of rows.slice(first, last)) {
      next.set(row, cards.get(row) ?? makeCard(row));
    }
    for (const [row, card] of cards) {
      if (!next.has(row)) card.remove();
    }
    let at = list.firstElementChild;
    for (const card of next.values()) {
      if (card === at) {
        at = at.nextElementSibling;
      } else {
        list.insertBefore(card, at);
      }
    }
    cards = next;
    list.style.paddingTop = `${first * rowPitch}px`;
    list.style.paddingBottom = `${(count - last) * rowPitch}px`;

    // The first card drawn in view gives the real height (fonts, zoom).
    if (!measure || !list.getClientRects().length) return;
    const measured = list.firstElementChild?.getBoundingClientRect().height;
    if (measured && Math.abs(measured - measuredHeight) > 0.01) {
      measuredHeight = measured;
      draw(false);
    }
  }

  /**
   * Shows `shown` (drawn at once).
   * @param {Row[]} shown
   */
  function show(shown) {
    rows = shown;
    draw();
  }

  // A new listing: no card of the last one is kept.
  function clear() {
    cards = new Map();
    list.replaceChildren();
  }

  return { draw, show, clear };
}
