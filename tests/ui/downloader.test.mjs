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
    item: part('dl-item-'),
    note: part('dl-note-'),
    link: part('dl-link-'),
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
  assert.equal(c.actions.textContent, 'Đang tảiHủy');
  assert.ok(h.$('btn-cancel-1700000000001').classList.contains('paste-btn'));
  assert.equal(c.note.hidden, true);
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
    { percent: 3.456, text: '3.5%', width: '3.456%' },
    { percent: 42, text: '42.0%', width: '42%' },
    { percent: 150, text: '150.0%', width: '100%' },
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
  assert.equal(c.item.hidden, true, 'no playlist: no item entry');
});

// The six old keys, then what the jobs add after them.
function progress(id, percent, extra = {}) {
  return {
    id, percent, size: '8.18MiB', speed: '192.49KiB/s', eta: '00:43', status: 'Downloading',
    downloaded_bytes: null, total_bytes: null, size_estimated: false, item: null, item_count: null, stage: null,
    ...extra,
  };
}

test('progress of every kind of stream: estimated, unknown size, playlist items and stages', async (t) => {
  const cases = [
    {
      name: 'estimated size (HLS fragments)',
      event: progress('J', 12.5, { size: '~8.18MiB', downloaded_bytes: 1072000, total_bytes: 8577351, size_estimated: true }),
      want: { percent: '12.5%', size: '~8.18MiB', speed: '192.49KiB/s', eta: 'Còn 00:43', item: null, note: null },
    },
    {
      name: 'estimated size given without its mark',
      event: progress('J', 12.5, { total_bytes: 8577351, size_estimated: true }),
      want: { percent: '12.5%', size: '~8.18MiB', speed: '192.49KiB/s', eta: 'Còn 00:43', item: null, note: null },
    },
    {
      name: 'the last event of a stream: no time left',
      event: progress('J', 100, { eta: '', downloaded_bytes: 8577351, total_bytes: 8577351 }),
      want: { percent: '100.0%', size: '8.18MiB', speed: '192.49KiB/s', eta: null, item: null, note: null },
    },
    {
      name: 'unknown size: bytes so far and the speed',
      event: progress('J', 0, { size: '', eta: '', downloaded_bytes: 3 * 1024 * 1024 + 512 * 1024 }),
      want: { percent: null, size: 'Đã tải 3.50MiB', speed: '192.49KiB/s', eta: null, item: null, note: null },
    },
    {
      name: 'playlist item',
      event: progress('J', 40, { size: '2.00MiB', downloaded_bytes: 838861, total_bytes: 2097152, item: 3, item_count: 12 }),
      want: { percent: '40.0%', size: '2.00MiB', speed: '192.49KiB/s', eta: 'Còn 00:43', item: 'mục 3/12', note: null },
    },
    ...[
      ['merging', 'Đang ghép hình và tiếng…'],
      ['extracting_audio', 'Đang tách âm thanh…'],
      ['fixing', 'Đang sửa định dạng tệp…'],
      ['post_processing', 'Đang xử lý sau khi tải…'],
    ].map(([stage, note]) => ({
      name: `stage ${stage}`,
      event: progress('J', 100, { size: '8.18MiB', downloaded_bytes: 8577351, total_bytes: 8577351, stage }),
      want: { percent: '100.0%', size: '8.18MiB', speed: null, eta: null, item: null, note },
    })),
  ];
  for (const { name, event, want } of cases) {
    await t.test(name, async (t2) => {
      const h = await openPage(t2, { bridge: fakeBridge({ start_download: () => 'J' }) });
      await startJob(h);
      h.bridge.emit('download_progress', event);
      const c = card(h, 'J');
      for (const [key, expected] of Object.entries(want)) {
        if (expected === null) assert.equal(c[key].hidden, true, `${key} hidden`);
        else assert.deepEqual([c[key].hidden, c[key].textContent], [false, expected], key);
      }
      assert.equal(c.fill.classList.contains('indeterminate'), want.percent === null);
      // The dots stand between shown entries only.
      const shown = [...c.node.querySelector('.download-meta').children].filter((n) => !n.hidden).map((n) => n.textContent);
      const entries = Object.keys(want).filter((k) => ['percent', 'size', 'speed', 'eta', 'item'].includes(k) && want[k] !== null);
      assert.deepEqual(shown, entries.flatMap((k, i) => (i === 0 ? [want[k]] : ['•', want[k]])));
    });
  }
});

test('the percent never goes back within a stream; a new stream or playlist item starts again', async (t) => {
  const h = await openPage(t, { bridge: fakeBridge({ start_download: () => 'J' }) });
  await startJob(h);
  const MiB = 1024 * 1024;
  const steps = [
    // [event, percent shown]
    [progress('J', 30, { downloaded_bytes: 3 * MiB, total_bytes: 10 * MiB, size_estimated: true }), '30.0%'],
    // The estimate grows: yt-dlp's percent drops, the card holds.
    [progress('J', 25, { downloaded_bytes: 4 * MiB, total_bytes: 16 * MiB, size_estimated: true }), '30.0%'],
    [progress('J', 60, { downloaded_bytes: 9.6 * MiB, total_bytes: 16 * MiB, size_estimated: true }), '60.0%'],
    // A stage repeats the last numbers.
    [progress('J', 60, { downloaded_bytes: 9.6 * MiB, total_bytes: 16 * MiB, size_estimated: true, stage: 'fixing' }), '60.0%'],
    // The audio after the video: its bytes start again from nothing.
    [progress('J', 5, { size: '3.00MiB', downloaded_bytes: 0.15 * MiB, total_bytes: 3 * MiB }), '5.0%'],
    [progress('J', 80, { size: '3.00MiB', downloaded_bytes: 2.4 * MiB, total_bytes: 3 * MiB }), '80.0%'],
    // The next playlist item.
    [progress('J', 10, { size: '3.00MiB', downloaded_bytes: 2.9 * MiB, total_bytes: 3 * MiB, item: 2, item_count: 3 }), '10.0%'],
    // Old six-key lines: the same total holds, another total is a new stream.
    [progress('J', 50, { size: '1.00MiB' }), '50.0%'],
    [progress('J', 20, { size: '1.00MiB' }), '50.0%'],
    [progress('J', 20, { size: '2.00MiB' }), '20.0%'],
  ];
  for (const [index, [event, shown]] of steps.entries()) {
    h.bridge.emit('download_progress', event);
    assert.equal(card(h, 'J').percent.textContent, shown, `step ${index}`);
    assert.equal(card(h, 'J').fill.style.width, shown.replace('.0', ''), `bar at step ${index}`);
  }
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

test('a finished card tells the final truth: 100%, the final size, no speed, no time left, no stage', async (t) => {
  const cases = [
    { name: 'the size text of the file', extra: { size_bytes: 3301234, size: '3.1 MB' }, size: '3.1 MB' },
    { name: 'only the byte count', extra: { size_bytes: 3 * 1024 * 1024, size: null }, size: '3.00MiB' },
    { name: 'no size given (an older job)', extra: {}, size: '~8.18MiB' },
  ];
  for (const { name, extra, size } of cases) {
    await t.test(name, async (t2) => {
      const h = await openPage(t2, { bridge: fakeBridge({ start_download: () => 'J' }) });
      await startJob(h);
      h.bridge.emit('download_progress', progress('J', 97, { size: '~8.18MiB', size_estimated: true, item: 2, item_count: 2, stage: 'merging' }));
      h.bridge.emit('download_completed', {
        id: 'J', title: 'a.m4a', file_path: '/d/a.m4a', success: true, error: null, cancelled: false, ...extra,
      });
      const c = card(h, 'J');
      assert.equal(c.percent.textContent, '100%');
      assert.equal(c.size.textContent, size);
      for (const gone of ['speed', 'eta', 'note']) assert.equal(c[gone].hidden, true, `${gone} hidden`);
      assert.equal(c.item.textContent, 'mục 2/2');
      const shown = [...c.node.querySelector('.download-meta').children].filter((n) => !n.hidden).map((n) => n.textContent);
      assert.deepEqual(shown, ['100%', '•', size, '•', 'mục 2/2']);
      assert.equal(c.node.querySelector('#btn-cancel-J'), null, 'nothing left to cancel');
    });
  }
});

test('a failed completion turns the card red with the reason, keeps the bar where it was and offers "Thử lại"', async (t) => {
  const reason = 'Tải video không thành công hoặc đã bị hủy. Unable to download webpage: HTTP Error 404: Not Found';
  const cases = [
    { error: reason, shown: reason },
    { error: 'Tải video không thành công hoặc đã bị hủy.', shown: 'Tải video không thành công hoặc đã bị hủy.' },
    { error: null, shown: 'Tải video thất bại.' },
    { error: '', shown: 'Tải video thất bại.' },
  ];
  for (const { error, shown } of cases) {
    await t.test(`error ${JSON.stringify(error)}`, async (t2) => {
      const h = await openPage(t2);
      await startJob(h);
      const id = '1700000000000';
      h.bridge.emit('download_progress', { id, percent: 37.5, size: '9MiB', speed: '1MiB/s', eta: '00:09', status: 'Downloading' });
      h.bridge.emit('download_completed', { id, title: LINK, file_path: '', success: false, error, cancelled: false });
      await h.tick(0);

      const c = card(h, id);
      assert.equal(c.fill.style.width, '37.5%');
      assert.equal(c.fill.style.background, 'rgb(248, 81, 73)');
      assert.equal(c.actions.textContent, 'Thất bạiThử lại');
      assert.deepEqual([...c.actions.querySelectorAll('button')].map((b) => b.id), [`btn-retry-${id}`]);
      assert.equal(c.size.textContent, '9MiB');
      assert.equal(c.percent.textContent, '37.5%');
      assert.deepEqual([c.speed.hidden, c.eta.hidden], [true, true], 'no stale speed or time left');
      assert.deepEqual([c.note.hidden, c.note.textContent], [false, shown]);
      assert.ok(c.note.classList.contains('download-error'));
      assert.equal(c.link.hidden, true, 'the title is the link already');
      assert.equal(h.text('status-text'), shown);
    });
  }
});

test('a failed card whose title came from yt-dlp shows its link too', async (t) => {
  const h = await openPage(t, { bridge: fakeBridge({ start_download: () => 'J' }) });
  await startJob(h);
  h.bridge.emit('download_completed', { id: 'J', title: 'Clip.mp4', file_path: '', success: false, error: 'x', cancelled: false });
  const c = card(h, 'J');
  assert.equal(c.title.textContent, 'Clip.mp4');
  assert.deepEqual([c.link.hidden, c.link.textContent], [false, LINK]);
  // It ended before any progress: no "0%", no "Đang kết nối".
  assert.deepEqual([...c.node.querySelector('.download-meta').children].filter((n) => !n.hidden), []);
});

test('"Hủy" asks the job to stop; its cancelled end turns the card grey "Đã hủy" with "Thử lại"', async (t) => {
  const refuse = { on: false };
  const bridge = fakeBridge({
    start_download: () => 'J',
    cancel_download: () => {
      if (refuse.on) throw 'Không có tác vụ tải nào như vậy đang chạy';
      return null;
    },
  });
  const h = await openPage(t, { bridge });
  await startJob(h);
  h.bridge.emit('download_progress', progress('J', 20, { total_bytes: 100, downloaded_bytes: 20 }));

  refuse.on = true;
  await h.click('btn-cancel-J');
  assert.equal(h.$('btn-cancel-J').disabled, false, 'a refused cancel can be tried again');
  refuse.on = false;
  await h.click('btn-cancel-J');
  assert.deepEqual(bridge.callsOf('cancel_download').map((c) => c.args), [{ id: 'J' }, { id: 'J' }]);
  assert.equal(h.$('btn-cancel-J').disabled, true, 'one request is enough');

  bridge.emit('download_completed', { id: 'J', title: LINK, file_path: '', success: false, error: 'Đã hủy', cancelled: true });
  await settle();
  const c = card(h, 'J');
  assert.equal(c.fill.style.background, 'rgb(139, 148, 158)');
  assert.ok(c.node.classList.contains('download-card-cancelled'));
  assert.equal(c.actions.textContent, 'Đã hủyThử lại');
  assert.equal(c.note.hidden, true);
  assert.deepEqual([c.speed.hidden, c.eta.hidden], [true, true]);
  assert.equal(h.text('status-text'), 'Đã hủy tải video.');
});

test('"Thử lại" starts the same link and quality again on the same card under the new job', async (t) => {
  const ids = ['A', 'B'];
  const answers = [];
  const bridge = fakeBridge({
    start_download: () => {
      const next = answers.shift();
      if (next) return next;
      return ids.shift();
    },
  });
  const h = await openPage(t, { bridge });
  h.$('format-select').value = 'audio_m4a';
  await startJob(h);
  await startJob(h, 'https://youtu.be/other');
  const cardNode = h.$('dl-card-A');
  bridge.emit('download_progress', progress('A', 40, { size: '2.00MiB', total_bytes: 2097152, downloaded_bytes: 838861 }));
  bridge.emit('download_completed', { id: 'A', title: 'Clip.m4a', file_path: '', success: false, error: 'lỗi', cancelled: false });

  answers.push(Promise.reject('Không tìm thấy yt-dlp'));
  await h.click('btn-retry-A');
  assert.deepEqual(h.alerts, ['Không thể bắt đầu tải: Không tìm thấy yt-dlp']);
  assert.equal(card(h, 'A').actions.textContent, 'Thất bạiThử lại', 'a refused retry leaves the card failed');
  assert.equal(h.$('btn-retry-A').disabled, false);

  answers.push('C');
  await h.click('btn-retry-A');
  assert.deepEqual(bridge.callsOf('start_download').at(-1).args, { url: LINK, quality: 'audio_m4a', downloadDir: null });
  assert.equal(h.$('dl-card-A'), null);
  assert.equal(h.$('dl-card-C'), cardNode, 'the same card, under the new job');
  assert.equal(h.$('queue-container').children.length, 2);
  assert.equal(h.$('queue-container').lastElementChild, cardNode, 'it keeps its place');
  const c = card(h, 'C');
  for (const [key, value] of Object.entries(c)) assert.ok(value, `${key} re-keyed`);
  assert.equal(c.title.textContent, 'Clip.m4a');
  assert.equal(c.fill.style.width, '2%');
  assert.equal(c.fill.style.background, '');
  assert.equal(c.percent.textContent, '0%');
  assert.equal(c.size.textContent, 'Đang kết nối');
  assert.equal(c.actions.textContent, 'Đang tảiHủy');
  assert.deepEqual([c.note.hidden, c.link.hidden], [true, true]);
  assert.equal(h.text('status-text'), 'Đang bóc tách & tải luồng video...');

  // Late words of the old job change nothing; the new job's reach the card,
  // and its percent may start below where the old one stopped.
  bridge.emit('download_completed', { id: 'A', title: 'x', file_path: '', success: false, error: 'late', cancelled: false });
  bridge.emit('download_progress', progress('C', 10, { size: '2.00MiB', total_bytes: 2097152, downloaded_bytes: 209715 }));
  assert.equal(c.percent.textContent, '10.0%');
  bridge.emit('download_completed', { id: 'C', title: 'Clip.m4a', file_path: '/d/Clip.m4a', success: true, error: null, cancelled: false, size: '2.0 MB' });
  assert.deepEqual([c.percent.textContent, c.size.textContent, c.actions.textContent], ['100%', '2.0 MB', 'MởThư mục']);

  // A cancelled card retries the same way.
  await h.click('btn-cancel-B');
  bridge.emit('download_completed', { id: 'B', title: '', file_path: '', success: false, error: 'Đã hủy', cancelled: true });
  answers.push('D');
  await h.click('btn-retry-B');
  assert.deepEqual(bridge.callsOf('start_download').at(-1).args, { url: 'https://youtu.be/other', quality: 'audio_m4a', downloadDir: null });
  assert.equal(card(h, 'D').actions.textContent, 'Đang tảiHủy');
  assert.equal(card(h, 'D').node.classList.contains('download-card-cancelled'), false);
});

test('the end of a download or a studio job is told to the desktop; a cancel is not', async (t) => {
  const bridge = fakeBridge();
  const h = await openPage(t, { bridge });
  await startJob(h);
  await startJob(h);
  await startJob(h);
  const [a, b, c] = ['1700000000000', '1700000000001', '1700000000002'];
  bridge.emit('download_completed', { id: a, title: 'Clip.mp4', file_path: '/d/Clip.mp4', success: true, error: null, cancelled: false });
  bridge.emit('download_completed', { id: b, title: LINK, file_path: '', success: false, error: 'Tải video không thành công hoặc đã bị hủy. Unsupported URL', cancelled: false });
  bridge.emit('download_completed', { id: c, title: LINK, file_path: '', success: false, error: 'Đã hủy', cancelled: true });
  bridge.emit('studio_progress', { step: 'concat', percent: 100, message: 'Hoàn tất', finished: true, success: true, output_path: '/d/Tovira_Concat_1.mp4' });
  bridge.emit('studio_progress', { step: 'mux', percent: 100, message: 'Lỗi ffmpeg', finished: true, success: false, output_path: null });
  bridge.emit('studio_progress', { step: 'mux', percent: 40, message: 'Đang xử lý', finished: false, success: false, output_path: null });
  await settle();
  assert.deepEqual(bridge.callsOf('notify').map((call) => call.args), [
    { title: 'Tải video hoàn tất', body: 'Clip.mp4' },
    { title: 'Tải video không thành công', body: 'Tải video không thành công hoặc đã bị hủy. Unsupported URL' },
    { title: 'Ghép video hoàn tất', body: 'Tovira_Concat_1.mp4' },
    { title: 'Chèn âm thanh không thành công', body: 'Lỗi ffmpeg' },
  ]);
});

test('a desktop without the notify command still finishes the card', async (t) => {
  const bridge = fakeBridge({ notify: () => Promise.reject('Command notify not found') });
  const h = await openPage(t, { bridge });
  await startJob(h);
  bridge.emit('download_completed', { id: '1700000000000', title: 'Clip.mp4', file_path: '/d/Clip.mp4', success: true, error: null });
  await settle();
  assert.equal(card(h, '1700000000000').actions.textContent, 'MởThư mục');
  assert.equal(h.text('status-text'), 'Tải video hoàn tất thành công!');
});

test('a success without a checked file is green with nothing to open', async (t) => {
  const h = await openPage(t);
  await startJob(h);
  h.bridge.emit('download_completed', {
    id: '1700000000000', title: LINK, file_path: '', success: true, error: null, size_bytes: null, size: null, cancelled: false,
  });
  const c = card(h, '1700000000000');
  assert.equal(c.fill.style.background, 'rgb(46, 160, 67)');
  assert.equal(c.actions.textContent, 'Hoàn tất');
  assert.equal(c.actions.querySelector('button'), null);
  assert.equal(c.title.textContent, LINK);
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
  assert.equal(c.actions.textContent, 'Thất bạiThử lại');
  assert.equal(c.note.textContent, 'Bad (os error 20)');
  assert.equal(c.fill.style.width, '37.5%');
});
