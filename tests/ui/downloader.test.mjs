import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, fakeBridge, deferred, settle } from './harness.mjs';

const LINK = 'https://www.youtube.com/watch?v=abc123';

function card(h, id) {
  const part = (prefix) => h.$(`${prefix}${id}`);
  return {
    node: part('dl-card-'),
    title: part('dl-title-'),
    fill: part('dl-fill-'),
    percent: part('dl-percent-'),
    size: part('dl-size-'),
    speed: part('dl-speed-'),
    eta: part('dl-eta-'),
    actions: part('dl-actions-'),
  };
}

async function startJob(h, url = LINK) {
  h.$('url-input').value = url;
  await h.click('btn-start-dl');
}

test('a blank link field only takes the focus; no command is sent', async (t) => {
  const h = await openPage(t);
  h.bridge.calls.length = 0;
  h.$('url-input').value = '   \t ';
  await h.pressEnter('url-input');
  assert.equal(h.document.activeElement, h.$('url-input'));
  await h.click('btn-start-dl');
  assert.deepEqual(h.bridge.calls, []);
  assert.equal(h.text('status-text'), 'Sẵn sàng nhận link');
});

test('Enter starts a download with the trimmed link and the chosen quality, and the card goes on top', async (t) => {
  const bridge = fakeBridge({ start_download: () => '1700000000001' });
  const h = await openPage(t, { bridge });
  h.$('format-select').value = 'audio_m4a';
  h.$('url-input').value = `  ${LINK}  `;
  await h.pressEnter('url-input');

  assert.deepEqual(bridge.callsOf('start_download')[0].args, { url: LINK, quality: 'audio_m4a', downloadDir: null });
  const c = card(h, '1700000000001');
  assert.ok(c.node.classList.contains('download-card'));
  assert.equal(h.$('queue-container').firstElementChild, c.node);
  assert.equal(c.title.textContent, LINK);
  assert.equal(c.fill.style.width, '2%');
  assert.equal(c.percent.textContent, '0%');
  assert.equal(c.size.textContent, 'Đang kết nối');
  assert.equal(c.speed.textContent, '-- MB/s');
  assert.equal(c.eta.textContent, '--:--');
  assert.equal(c.actions.textContent, 'Đang tải');
  assert.ok(c.node.querySelector('.download-thumb i.ph-bold.ph-video'));
  assert.equal(h.$('url-input').value, '');
  assert.equal(h.text('status-text'), 'Đang bóc tách & tải luồng video...');
});

test('the same link started twice makes two cards, newest first', async (t) => {
  const h = await openPage(t);
  await startJob(h);
  await startJob(h);
  // The fake bridge hands out job ids 1700000000000, 1700000000001, ...
  const ids = [...h.$('queue-container').children].map((n) => n.id);
  assert.deepEqual(ids, ['dl-card-1700000000001', 'dl-card-1700000000000']);
});

test('a refused start shows the alert, puts the status back and keeps the link', async (t) => {
  const bridge = fakeBridge({ start_download: () => Promise.reject('Không tìm thấy yt-dlp') });
  const h = await openPage(t, { bridge });
  await startJob(h, LINK);
  assert.deepEqual(h.alerts, ['Không thể bắt đầu tải: Không tìm thấy yt-dlp']);
  assert.equal(h.text('status-text'), 'Sẵn sàng nhận link');
  assert.equal(h.$('queue-container').children.length, 0);
  assert.equal(h.$('url-input').value, LINK);
  assert.equal(h.consoleError.mock.calls.at(-1).arguments.at(-1), 'Không tìm thấy yt-dlp');
});

test('progress events: one decimal in the text, the bar capped at 100, eta prefixed', async (t) => {
  const h = await openPage(t);
  await startJob(h);
  const id = '1700000000000';
  const cases = [
    { percent: 42, text: '42.0%', width: '42%' },
    { percent: 3.456, text: '3.5%', width: '3.456%' },
    { percent: 0, text: '0.0%', width: '0%' },
    { percent: 150, text: '150.0%', width: '100%' },
    { percent: 100, text: '100.0%', width: '100%' },
  ];
  for (const { percent, text, width } of cases) {
    h.bridge.emit('download_progress', {
      id, percent, size: '35.42MiB', speed: '2.10MiB/s', eta: '00:12', status: 'Downloading',
    });
    const c = card(h, id);
    assert.equal(c.percent.textContent, text, `percent ${percent}`);
    assert.equal(c.fill.style.width, width, `width for ${percent}`);
  }
  const c = card(h, id);
  assert.equal(c.size.textContent, '35.42MiB');
  assert.equal(c.speed.textContent, '2.10MiB/s');
  assert.equal(c.eta.textContent, 'Còn 00:12');
});

test('events of several jobs reach their own cards; events of unknown jobs change nothing', async (t) => {
  const h = await openPage(t);
  await startJob(h);
  await startJob(h);
  const [a, b] = ['1700000000000', '1700000000001'];
  const progress = (id, percent) => ({ id, percent, size: '1MiB', speed: '1MiB/s', eta: '00:01', status: 'Downloading' });
  const queueBefore = h.$('queue-container').innerHTML;

  h.bridge.emit('download_progress', progress('999', 77));
  assert.equal(h.$('queue-container').innerHTML, queueBefore);

  h.bridge.emit('download_progress', progress(a, 10));
  h.bridge.emit('download_progress', progress(b, 60));
  assert.equal(card(h, a).percent.textContent, '10.0%');
  assert.equal(card(h, b).percent.textContent, '60.0%');
});

test('a successful completion turns the card green with working "Mở" and "Thư mục" buttons', async (t) => {
  const h = await openPage(t);
  await startJob(h);
  const id = '1700000000000';
  const file = '/home/user/Downloads/Tovira/Clip [abc].mp4';
  const listingsBefore = h.bridge.callsOf('get_downloads_list').length;

  h.bridge.emit('download_completed', { id, title: 'Clip [abc].mp4', file_path: file, success: true, error: null });
  await h.tick(0);

  const c = card(h, id);
  assert.equal(c.title.textContent, 'Clip [abc].mp4');
  assert.equal(c.fill.style.width, '100%');
  assert.equal(c.fill.style.background, 'rgb(46, 160, 67)');
  const buttons = [...c.actions.querySelectorAll('button.paste-btn')];
  assert.deepEqual(buttons.map((b) => b.textContent), ['Mở', 'Thư mục']);
  assert.ok(buttons[0].querySelector('i.ph-play'));
  assert.ok(buttons[1].querySelector('i.ph-folder'));
  assert.equal(h.text('status-text'), 'Tải video hoàn tất thành công!');
  assert.equal(h.bridge.callsOf('get_downloads_list').length, listingsBefore + 1);

  h.bridge.calls.length = 0;
  await h.click(buttons[0]);
  await h.click(buttons[1]);
  assert.deepEqual(h.bridge.calls, [
    { name: 'open_file', args: { path: file } },
    { name: 'reveal_in_folder', args: { path: file } },
  ]);
});

test('a failed completion turns the card red, keeps the bar where it was and reports the error', async (t) => {
  const cases = [
    { error: 'Tải video không thành công hoặc đã bị hủy.', status: 'Tải video không thành công hoặc đã bị hủy.' },
    { error: null, status: 'Tải video thất bại.' },
    { error: '', status: 'Tải video thất bại.' },
  ];
  for (const { error, status } of cases) {
    await t.test(`error ${JSON.stringify(error)}`, async (t2) => {
      const h = await openPage(t2);
      await startJob(h);
      const id = '1700000000000';
      h.bridge.emit('download_progress', { id, percent: 37.5, size: '9MiB', speed: '1MiB/s', eta: '00:09', status: 'Downloading' });
      h.bridge.emit('download_completed', { id, title: LINK, file_path: '', success: false, error });
      await h.tick(0);

      const c = card(h, id);
      assert.equal(c.fill.style.width, '37.5%');
      assert.equal(c.fill.style.background, 'rgb(248, 81, 73)');
      assert.equal(c.actions.textContent, 'Thất bại');
      assert.equal(c.actions.querySelector('button'), null);
      assert.equal(c.size.textContent, '9MiB');
      assert.equal(h.text('status-text'), status);
    });
  }
});

test('a completion with an empty title keeps the link as the card title', async (t) => {
  const h = await openPage(t);
  await startJob(h);
  h.bridge.emit('download_completed', { id: '1700000000000', title: '', file_path: '/d/x.mp4', success: true, error: null });
  assert.equal(card(h, '1700000000000').title.textContent, LINK);
});

test('a completion for a job without a card still sets the status and lists the library', async (t) => {
  const h = await openPage(t);
  const before = h.bridge.callsOf('get_downloads_list').length;
  h.bridge.emit('download_completed', { id: 'gone', title: 't', file_path: '', success: false, error: 'lỗi' });
  await h.tick(0);
  assert.equal(h.text('status-text'), 'lỗi');
  assert.equal(h.bridge.callsOf('get_downloads_list').length, before + 1);
});

test('dropping text on the drop zone starts a download; a drop without text only clears the highlight', async (t) => {
  const h = await openPage(t);
  const zone = h.$('drop-zone');

  const over = await h.drag('dragover', zone);
  assert.equal(over.defaultPrevented, true);
  assert.ok(zone.classList.contains('drag-over'));
  await h.drag('dragleave', zone);
  assert.equal(zone.classList.contains('drag-over'), false);

  await h.drag('dragover', zone);
  const empty = await h.drag('drop', zone, {});
  assert.equal(empty.defaultPrevented, true);
  assert.equal(zone.classList.contains('drag-over'), false);
  assert.equal(h.bridge.callsOf('start_download').length, 0);

  const drops = [
    [{ 'text/plain': `  ${LINK}\n` }, LINK],
    [{ text: 'https://vimeo.com/1' }, 'https://vimeo.com/1'],
    [{ 'text/uri-list': '# dragged from a browser\r\nhttps://youtu.be/zz\r\n' }, 'https://youtu.be/zz'],
  ];
  for (const [data, url] of drops) {
    await h.drag('drop', zone, data);
    assert.equal(h.bridge.callsOf('start_download').at(-1).args.url, url);
  }
  assert.equal(h.$('queue-container').children.length, 3);
});

test('clicking the drop zone focuses the link field', async (t) => {
  const h = await openPage(t);
  await h.click('drop-zone');
  assert.equal(h.document.activeElement, h.$('url-input'));
});

test('the paste button fills the field and focuses it without starting; a refused read focuses it too', async (t) => {
  const h = await openPage(t, { clipboard: `  ${LINK}  ` });
  await h.click('btn-paste');
  assert.equal(h.$('url-input').value, LINK);
  assert.equal(h.document.activeElement, h.$('url-input'), 'Enter in the field starts it');
  assert.equal(h.bridge.callsOf('start_download').length, 0);

  h.$('url-input').value = 'kept';
  h.$('url-input').blur();
  h.clip.failing = true;
  await h.click('btn-paste');
  assert.equal(h.$('url-input').value, 'kept');
  assert.equal(h.document.activeElement, h.$('url-input'));
});

test('isVideoUrl: site names followed by "/", or a file ending, anywhere in the lower-cased text', async (t) => {
  const { page } = await openPage(t, { start: false });
  const cases = [
    ['https://www.youtube.com/watch?v=1', true],
    ['https://youtu.be/abc', true],
    ['https://www.tiktok.com/@a/video/1', true],
    ['https://www.facebook.com/watch/?v=1', true],
    ['https://fb.watch/abc/', true],
    ['https://drive.google.com/file/d/1/view', true],
    ['https://www.bilibili.com/video/BV1', true],
    ['https://www.capcut.com/t/abc', true],
    ['https://www.instagram.com/reel/abc', true],
    ['https://twitter.com/u/status/1', true],
    ['https://x.com/u/status/1', true],
    ['HTTPS://WWW.YOUTUBE.COM/WATCH?V=1', true],
    ['http://127.0.0.1:8000/clip.MP4', true],
    ['https://cdn.example.org/live/index.m3u8', true],
    ['see netflix.com/title', true], // plain substring test: "x.com/" is in it
    ['https://example.com/clip.mp4?token=1', false],
    ['https://youtube.com', false],
    ['youtube', false],
    ['just some words', false],
    ['', false],
    [undefined, false],
    [null, false],
  ];
  for (const [url, expected] of cases) {
    assert.equal(page.isVideoUrl(url), expected, String(url));
  }
});

test('clipboard watcher offers each new video link once', async (t) => {
  const h = await openPage(t);
  const banner = h.$('clipboard-banner');

  await h.tick(2500);
  assert.equal(h.clip.reads, 1);
  assert.equal(h.shown(banner), false, 'empty clipboard offers nothing');

  h.clip.text = 'hello world';
  await h.tick(2500);
  assert.equal(h.shown(banner), false, 'not a video link');

  h.clip.text = LINK;
  await h.tick(2499);
  assert.equal(h.shown(banner), false, 'not before the period');
  await h.tick(1);
  assert.equal(h.shown(banner), true);
  assert.equal(banner.style.display, 'flex');
  assert.equal(h.text('clipboard-url'), LINK);

  await h.click('btn-clipboard-dismiss');
  await h.tick(2500 * 3);
  assert.equal(h.shown(banner), false, 'a dismissed link is not offered again');

  const other = 'https://youtu.be/other';
  h.clip.text = other;
  await h.tick(2500);
  assert.equal(h.text('clipboard-url'), other);
  await h.click('btn-clipboard-dismiss');

  h.clip.text = LINK;
  await h.tick(2500);
  assert.equal(h.shown(banner), true, 'offered again once another link came in between');
  assert.equal(h.text('clipboard-url'), LINK);
});

test('"Tải ngay" downloads the captured link as captured and hides the banner', async (t) => {
  const captured = ` ${LINK}\n`;
  const h = await openPage(t, { clipboard: captured });
  await h.tick(2500);
  await h.click('btn-clipboard-dl');
  assert.equal(h.shown('clipboard-banner'), false);
  assert.equal(h.bridge.callsOf('start_download')[0].args.url, LINK);
  assert.equal(h.$('queue-container').children.length, 1);
});

test('the banner goes once its link is downloaded, however it reached the field; another link keeps it', async (t) => {
  const captured = ` ${LINK}\n`;
  const other = 'https://www.youtube.com/watch?v=other';
  const typed = (start) => async (h, link) => {
    h.$('url-input').value = link;
    await start(h);
  };
  for (const [how, start] of [
    ['Enter', typed((h) => h.pressEnter('url-input'))],
    ['the start button', typed((h) => h.click('btn-start-dl'))],
    ['a drop', (h, link) => h.drag('drop', 'drop-zone', { 'text/plain': link })],
  ]) {
    await t.test(how, async (t2) => {
      const h = await openPage(t2, { clipboard: captured });
      await h.tick(2500);
      assert.equal(h.shown('clipboard-banner'), true);
      await start(h, other);
      assert.equal(h.shown('clipboard-banner'), true, 'a different link leaves the offer standing');
      await start(h, LINK);
      assert.equal(h.shown('clipboard-banner'), false);
      assert.equal(h.bridge.callsOf('start_download').length, 2);
    });
  }
});

test('a started download brings its new card into view', async (t) => {
  const h = await openPage(t);
  const scrolled = [];
  h.window.HTMLElement.prototype.scrollIntoView = function scrollIntoView(options) {
    scrolled.push([this.id, options]);
  };
  await startJob(h);
  await startJob(h);
  assert.deepEqual(scrolled, [
    ['dl-card-1700000000000', { block: 'nearest' }],
    ['dl-card-1700000000001', { block: 'nearest' }],
  ]);
});

test('the watcher does not read the clipboard while auto-capture is off or the page is hidden', async (t) => {
  const h = await openPage(t, { clipboard: LINK });

  await h.click('toggle-autocapture');
  await h.tick(2500 * 2);
  assert.equal(h.clip.reads, 0);
  await h.click('toggle-autocapture');

  h.setHidden(true);
  await h.tick(2500 * 2);
  assert.equal(h.clip.reads, 0);
  assert.equal(h.shown('clipboard-banner'), false);

  h.setHidden(false);
  await h.tick(2500);
  assert.equal(h.clip.reads, 1);
  assert.equal(h.shown('clipboard-banner'), true);
});

test('a refused clipboard read is ignored and the next tick tries again', async (t) => {
  const h = await openPage(t, { clipboard: LINK });
  h.clip.failing = true;
  await h.tick(2500);
  assert.equal(h.shown('clipboard-banner'), false);
  h.clip.failing = false;
  await h.tick(2500);
  assert.equal(h.shown('clipboard-banner'), true);
  assert.equal(h.clip.reads, 2);
});

test('links typed, pasted or dropped do not count as captured', async (t) => {
  const h = await openPage(t, { clipboard: LINK });
  await h.click('btn-paste');
  await h.drag('drop', 'drop-zone', { 'text/plain': LINK });
  await h.tick(2500);
  assert.equal(h.shown('clipboard-banner'), true);
});

test('events that arrive before the start answer are put on the card once it is made', async (t) => {
  const answer = deferred();
  const bridge = fakeBridge({ start_download: () => answer.promise });
  const h = await openPage(t, { bridge });
  h.$('url-input').value = LINK;
  const started = h.click('btn-start-dl');
  await settle();
  const id = '1700000000042';
  bridge.emit('download_progress', { id, percent: 37.5, size: '9MiB', speed: '1MiB/s', eta: '00:05', status: 'Downloading' });
  bridge.emit('download_completed', { id, title: 'Clip.mp4', file_path: '/d/Clip.mp4', success: false, error: 'Bad (os error 20)' });
  assert.equal(h.text('status-text'), 'Bad (os error 20)');

  answer.resolve(id);
  await started;
  await settle();
  const c = card(h, id);
  assert.equal(c.percent.textContent, '37.5%');
  assert.equal(c.title.textContent, 'Clip.mp4');
  assert.equal(c.actions.textContent, 'Thất bại');
  assert.equal(c.fill.style.width, '37.5%');
});
