// Titles, links, file names, paths and error texts come from outside the page.
// They must show as plain text, create no element, and reach commands unchanged.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, fakeBridge } from './harness.mjs';

const NAME = `<img src=x onerror=alert(1)> "q'.mp4`;
const PATH = `/home/user/Downloads/Tovira/${NAME}`;
const WIN_PATH = `C:\\Users\\me\\Videos\\it's <b>bold</b>.mp4`;
const LINK = `https://www.youtube.com/watch?v=1&x=<script>alert(1)</script>"'`;

/** The only picture on the page is the avatar, and no element carries a handler attribute. */
function assertNoInjectedMarkup(h) {
  const imgs = [...h.document.querySelectorAll('img')];
  assert.deepEqual(imgs.map((i) => i.getAttribute('src')), ['assets/app_avatar.png']);
  assert.equal(h.document.body.querySelectorAll('script').length, 0);
  const bold = [...h.document.body.querySelectorAll('b')].filter((b) => !b.closest('#toggle-autocapture'));
  assert.deepEqual(bold, []);
  const withHandlers = [...h.document.querySelectorAll('*')]
    .filter((node) => [...node.attributes].some((a) => a.name.startsWith('on')));
  assert.deepEqual(withHandlers.map((n) => n.outerHTML), []);
}

test('a download card shows a hostile link and title as text and passes the path on unchanged', async (t) => {
  const h = await openPage(t);
  h.$('url-input').value = LINK;
  await h.click('btn-start-dl');
  const id = '1700000000000';
  assert.equal(h.text(`dl-title-${id}`), LINK);
  assertNoInjectedMarkup(h);

  h.bridge.emit('download_progress', { id, percent: 5, size: '<i>1</i>', speed: '<u>s</u>', eta: '<b>x</b>', status: 'Downloading' });
  assert.equal(h.text(`dl-size-${id}`), '<i>1</i>');
  assert.equal(h.text(`dl-eta-${id}`), 'Còn <b>x</b>');

  h.bridge.emit('download_completed', { id, title: NAME, file_path: PATH, success: true, error: null });
  assert.equal(h.text(`dl-title-${id}`), NAME);
  assertNoInjectedMarkup(h);

  const [open, reveal] = h.$(`dl-actions-${id}`).querySelectorAll('button');
  h.bridge.calls.length = 0;
  await h.click(open);
  await h.click(reveal);
  assert.deepEqual(h.bridge.calls.map((c) => c.args.path), [PATH, PATH]);
});

test('a hostile error text and a hostile captured link show as text', async (t) => {
  const h = await openPage(t, { clipboard: LINK });
  h.$('url-input').value = 'https://youtu.be/a';
  await h.click('btn-start-dl');
  h.bridge.emit('download_completed', { id: '1700000000000', title: '', file_path: '', success: false, error: NAME });
  assert.equal(h.text('status-text'), NAME);

  await h.tick(2500);
  assert.equal(h.text('clipboard-url'), LINK);
  assertNoInjectedMarkup(h);
});

test('a hostile file name in the library shows as text and every button gets the exact path', async (t) => {
  const files = [
    { name: NAME, path: PATH, size_bytes: 1, size_formatted: '<b>1 B</b>', modified: '<i>now</i>', ext: 'mp4' },
    { name: `it's <b>bold</b>.mp4`, path: WIN_PATH, size_bytes: 1, size_formatted: '1 B', modified: 'x', ext: 'mp4' },
  ];
  const h = await openPage(t, { bridge: fakeBridge({ get_downloads_list: () => files }) });
  const cards = h.$('library-list').querySelectorAll('.download-card');
  const title = cards[0].querySelector('.download-title');
  assert.equal(title.textContent, NAME);
  assert.equal(title.title, NAME);
  assert.equal(cards[0].querySelector('.download-meta').textContent, '<b>1 B</b>•MP4•<i>now</i>');
  assertNoInjectedMarkup(h);

  for (const [card, path] of [[cards[0], PATH], [cards[1], WIN_PATH]]) {
    const [open, reveal, send] = card.querySelectorAll('button');
    h.bridge.calls.length = 0;
    await h.click(open);
    await h.click(reveal);
    assert.deepEqual(h.bridge.calls.map((c) => c.args.path), [path, path]);
    await h.click(send);
  }

  // Both reached the concat list unchanged (backslashes and quotes intact)...
  const rows = [...h.$('concat-file-list').querySelectorAll('.concat-path')].map((n) => n.textContent);
  assert.deepEqual(rows, [PATH, WIN_PATH]);
  assertNoInjectedMarkup(h);

  // ...and go to the merge exactly as listed.
  await h.click('btn-start-concat');
  assert.deepEqual(h.bridge.callsOf('merge_videos')[0].args.inputs, [PATH, WIN_PATH]);
});

test('a hostile output path and message in the studio show as text and open unchanged', async (t) => {
  const h = await openPage(t);
  h.bridge.emit('studio_progress', { step: 'mux', percent: 25.0, message: NAME, finished: false, success: false, output_path: null });
  assert.equal(h.text('mux-status-text'), NAME);
  assertNoInjectedMarkup(h);

  h.bridge.emit('studio_progress', { step: 'mux', percent: 100.0, message: 'ok', finished: true, success: true, output_path: WIN_PATH });
  const link = h.$('mux-status-text').querySelector('a');
  await h.click(link);
  assert.deepEqual(h.bridge.callsOf('open_file').at(-1).args, { path: WIN_PATH });
  assertNoInjectedMarkup(h);
});

test('hostile picked paths fill the mux fields as values and reach the command unchanged', async (t) => {
  const picks = [[PATH], [WIN_PATH]];
  const h = await openPage(t, { bridge: fakeBridge({ pick_files: () => picks.shift() }) });
  await h.click('btn-pick-mux-video');
  await h.click('btn-pick-mux-audio');
  assert.equal(h.$('mux-video-input').value, PATH);
  await h.click('btn-start-mux');
  const { args } = h.bridge.callsOf('mux_audio')[0];
  assert.deepEqual([args.videoPath, args.audioPath], [PATH, WIN_PATH]);
  assertNoInjectedMarkup(h);
});

test('a failed start shows the hostile error text in the alert unchanged', async (t) => {
  const bridge = fakeBridge({ start_download: () => Promise.reject(NAME) });
  const h = await openPage(t, { bridge });
  h.$('url-input').value = LINK;
  await h.click('btn-start-dl');
  assert.deepEqual(h.alerts, [`Không thể bắt đầu tải: ${NAME}`]);
  assertNoInjectedMarkup(h);
});
