// The library list's arithmetic: which rows are drawn for where the list
// stands. jsdom lays nothing out, so only here is a scrolled list seen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { visibleRange } from '../../../ui/js/library/virtual-list.js';

const at = (changes) => ({
  count: 10000, pitch: 80, overscan: 3, laidOut: true, viewHeight: 800, listTop: 0, windowHeight: 900, ...changes,
});

test('visible rows with the overscan either side, clamped to the list', () => {
  const cases = [
    // The list's top at the scroller's top: rows 0..9 in view, 3 more below.
    [at({}), [0, 13]],
    // The list starts 200px down: fewer rows fit.
    [at({ listTop: 200 }), [0, 11]],
    // Scrolled 8000px: row 100 at the top, 3 more either side.
    [at({ listTop: -8000 }), [97, 113]],
    // Scrolled by part of a row: that row still counts as shown.
    [at({ listTop: -8040 }), [97, 114]],
    // At the very end, nothing past the last row.
    [at({ listTop: -80 * 9995 }), [9992, 10000]],
    // A short list is drawn whole.
    [at({ count: 4 }), [0, 4]],
    [at({ count: 0 }), [0, 0]],
    // Scrolled past a list that has since become shorter.
    [at({ count: 5, listTop: -8000 }), [5, 5]],
  ];
  for (const [where, expected] of cases) assert.deepEqual(visibleRange(where), expected, JSON.stringify(where));
});

test('a list not laid out draws the first screenful of the window', () => {
  assert.deepEqual(visibleRange(at({ laidOut: false, listTop: -8000 })), [0, 15]);
  assert.deepEqual(visibleRange(at({ viewHeight: 0 })), [0, 15]);
  // Without a window height, 1000px.
  assert.deepEqual(visibleRange(at({ laidOut: false, windowHeight: 0 })), [0, 16]);
  assert.deepEqual(visibleRange(at({ laidOut: false, count: 2 })), [0, 2]);
});
