import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, fakeBridge, DOWNLOAD_DIR } from './harness.mjs';

const A = '/videos/a.mp4';
const B = '/videos/b.mkv';
const C = '/videos/c.mov';

/** A bridge whose file picker answers from a queue of prepared picks. */
function pickingBridge(picks = [], handlers = {}) {
  return fakeBridge({ pick_files: () => picks.shift() ?? [], ...handlers });
}

function rows(h) {
  return [...h.$('concat-file-list').querySelectorAll('.concat-item')].map((row) => {
    const [up, down, remove] = row.querySelectorAll('button');
    return {
      index: row.querySelector('.concat-index').textContent,
      path: row.querySelector('.concat-path').textContent,
      up, down, remove,
    };
  });
}

const paths = (h) => rows(h).map((r) => r.path);

test('the concat picker asks for several videos and appends them without duplicates', async (t) => {
  const bridge = pickingBridge([[A], [A, B, A]]);
  const h = await openPage(t, { bridge });

  await h.click('btn-add-concat-video');
  assert.deepEqual(bridge.callsOf('pick_files')[0].args, { kind: 'video', multiple: true });
  assert.deepEqual(paths(h), [A]);
  assert.equal(h.$('btn-start-concat').disabled, true, 'one video is not enough to merge');
  assert.equal(h.$('concat-empty-placeholder'), null, 'placeholder leaves the list');

  await h.click('btn-add-concat-video');
  assert.deepEqual(paths(h), [A, B]);
  assert.deepEqual(rows(h).map((r) => r.index), ['#1', '#2']);
  assert.equal(h.$('btn-start-concat').disabled, false);

  // A cancelled picker (empty array) leaves the list alone.
  await h.click('btn-add-concat-video');
  assert.deepEqual(paths(h), [A, B]);
});

test('sending from the library adds each path once and shows the studio tab', async (t) => {
  const h = await openPage(t);
  h.page.sendToStudio(A);
  h.page.sendToStudio(A);
  assert.deepEqual(paths(h), [A]);
  assert.ok(h.$('tab-studio').classList.contains('active'));
  assert.ok(h.document.querySelector('.nav-tab[data-tab="studio"]').classList.contains('active'));
});

test('▲ is disabled on the first row and ▼ on the last; moving and removing redraw the list', async (t) => {
  const h = await openPage(t, { bridge: pickingBridge([[A, B, C]]) });
  await h.click('btn-add-concat-video');

  let r = rows(h);
  assert.deepEqual(r.map((x) => [x.up.textContent, x.down.textContent, x.remove.textContent]),
    [['▲', '▼', '✕'], ['▲', '▼', '✕'], ['▲', '▼', '✕']]);
  assert.deepEqual(r.map((x) => [x.up.disabled, x.down.disabled]), [[true, false], [false, false], [false, true]]);

  await h.click(r[0].down);
  assert.deepEqual(paths(h), [B, A, C]);
  await h.click(rows(h)[2].up);
  assert.deepEqual(paths(h), [B, C, A]);

  // Out-of-range moves do nothing (the disabled buttons' functions, called directly).
  h.page.moveConcatItem(0, -1);
  h.page.moveConcatItem(2, 1);
  assert.deepEqual(paths(h), [B, C, A]);

  await h.click(rows(h)[1].remove);
  assert.deepEqual(paths(h), [B, A]);
  assert.deepEqual(rows(h).map((x) => x.index), ['#1', '#2']);
  r = rows(h);
  assert.deepEqual(r.map((x) => [x.up.disabled, x.down.disabled]), [[true, false], [false, true]]);
  assert.equal(h.$('btn-start-concat').disabled, false);

  await h.click(r[0].remove);
  assert.equal(h.$('btn-start-concat').disabled, true, 'down to one entry');
  const [only] = rows(h);
  assert.deepEqual([only.up.disabled, only.down.disabled], [true, true]);

  await h.click(only.remove);
  const placeholder = h.$('concat-empty-placeholder');
  assert.ok(placeholder, 'placeholder is back');
  assert.equal(placeholder.style.display, 'block');
  assert.equal(placeholder.parentElement, h.$('concat-file-list'));
  assert.equal(h.$('concat-file-list').children.length, 1);
  assert.equal(h.$('btn-start-concat').disabled, true);
});

test('starting a merge sends the list, a timestamped output in the download folder and the mode', async (t) => {
  const h = await openPage(t, { bridge: pickingBridge([[A, B]]) });
  await h.click('btn-add-concat-video');
  h.$('concat-mode-select').value = 'direct_copy';
  const before = Date.now();
  await h.click('btn-start-concat');

  const [call] = h.bridge.callsOf('merge_videos');
  assert.deepEqual(call.args.inputs, [A, B]);
  assert.equal(call.args.mode, 'direct_copy');
  const match = call.args.outputPath.match(/^(.*)\/Tovira_Concat_(\d+)\.mp4$/);
  assert.ok(match, call.args.outputPath);
  assert.equal(match[1], DOWNLOAD_DIR);
  assert.ok(Number(match[2]) >= before && Number(match[2]) <= Date.now());

  assert.ok(h.shown('concat-progress-box'));
  assert.equal(h.$('concat-progress-box').style.display, 'flex');
  assert.equal(h.$('concat-progress-fill').style.width, '10%');
  assert.equal(h.text('concat-percent-text'), '10%');
  assert.equal(h.text('concat-status-text'), 'Đang khởi chạy ffmpeg...');
  assert.equal(h.$('btn-start-concat').disabled, true);
});

test('a merge with fewer than two videos is refused with an alert', async (t) => {
  const h = await openPage(t, { bridge: pickingBridge([[A]]) });
  await h.click('btn-add-concat-video');
  // The button is disabled; the click handler must refuse on its own too.
  h.$('btn-start-concat').disabled = false;
  await h.click('btn-start-concat');
  assert.deepEqual(h.alerts, ['Vui lòng chọn ít nhất 2 video để ghép.']);
  assert.equal(h.bridge.callsOf('merge_videos').length, 0);
});

test('a merge that cannot start alerts, says why in a red box and enables the button again', async (t) => {
  const bridge = pickingBridge([[A, B]], { merge_videos: () => Promise.reject('Không tìm thấy ffmpeg') });
  const h = await openPage(t, { bridge });
  await h.click('btn-add-concat-video');
  await h.click('btn-start-concat');
  assert.deepEqual(h.alerts, ['Lỗi ghép video: Không tìm thấy ffmpeg']);
  assert.equal(h.$('btn-start-concat').disabled, false);
  assert.equal(h.text('concat-status-text'), 'Lỗi ghép video: Không tìm thấy ffmpeg', 'not "starting" for ever');
  assert.ok(h.$('concat-progress-box').classList.contains('studio-failed'));
  assert.equal(h.$('btn-cancel-concat').style.display, 'none');
});

test('a running job shows the time left and can be cancelled by its output path', async (t) => {
  const h = await openPage(t, { bridge: pickingBridge([[A, B]], { cancel_studio_job: () => null }) });
  await h.click('btn-add-concat-video');
  await h.click('btn-start-concat');
  const output = h.bridge.callsOf('merge_videos')[0].args.outputPath;
  const box = h.$('concat-progress-box');
  assert.notEqual(h.$('btn-cancel-concat').style.display, 'none');

  const progress = (percent, eta) => h.bridge.emit('studio_progress', {
    step: 'concat', percent, message: 'Đang ghép video...', finished: false, success: false, output_path: null,
    eta_seconds: eta,
  });
  for (const [eta, text] of [[null, ''], [42.0, 'Còn lại 0:42'], [75, 'Còn lại 1:15'], [3725, 'Còn lại 1:02:05']]) {
    progress(50, eta);
    assert.equal(h.text('concat-eta-text'), text);
  }

  await h.click('btn-cancel-concat');
  assert.deepEqual(h.bridge.callsOf('cancel_studio_job').map((c) => c.args), [{ id: output }]);
  assert.equal(h.$('btn-cancel-concat').disabled, true, 'one request is enough');

  h.bridge.emit('studio_progress', {
    step: 'concat', percent: 50.0, message: 'Đã hủy', finished: true, success: false, output_path: null, cancelled: true,
  });
  assert.equal(h.text('concat-status-text'), 'Đã hủy');
  assert.equal(h.text('concat-eta-text'), '');
  assert.ok(box.classList.contains('studio-cancelled'), 'a cancelled job is greyed');
  assert.ok(!box.classList.contains('studio-failed'));
  assert.equal(h.$('btn-cancel-concat').style.display, 'none');
  assert.equal(h.$('btn-start-concat').disabled, false);
});

test('a failed job turns its bar red with the reason; the next start is clean', async (t) => {
  const h = await openPage(t, { bridge: pickingBridge([['/v/clip.mp4'], ['/a/voice.mp3']]) });
  await h.click('btn-pick-mux-video');
  await h.click('btn-pick-mux-audio');
  await h.click('btn-start-mux');
  const message = 'Xử lý âm thanh thất bại. Stream specifier \':a\' matches no streams.';
  h.bridge.emit('studio_progress', { step: 'mux', percent: 100.0, message, finished: true, success: false, output_path: null });
  assert.equal(h.text('mux-status-text'), message);
  assert.ok(h.$('mux-progress-box').classList.contains('studio-failed'));

  await h.click('btn-start-mux');
  assert.ok(!h.$('mux-progress-box').classList.contains('studio-failed'));
  assert.equal(h.text('mux-percent-text'), '15%');
});

test('a new list or a new pick hides the last job\'s end, but not a running job', async (t) => {
  const h = await openPage(t, { bridge: pickingBridge([[A, B], [C], ['/v/x.mp4'], ['/a/y.mp3'], ['/v/z.mp4']]) });
  await h.click('btn-add-concat-video');
  await h.click('btn-start-concat');
  await h.click('btn-add-concat-video'); // C, while the merge runs
  assert.equal(h.$('concat-progress-box').style.display, 'flex');
  h.bridge.emit('studio_progress', {
    step: 'concat', percent: 100.0, message: 'Ghép video hoàn tất thành công!', finished: true, success: true,
    output_path: `${DOWNLOAD_DIR}/Tovira_Concat_1.mp4`,
  });
  await h.tick(0);
  assert.equal(h.text('concat-status-text'), 'Ghép xong! Mở ngay');
  rows(h)[2].remove.click();
  assert.equal(h.$('concat-progress-box').style.display, 'none', 'the changed list is a new job');

  await h.click('btn-pick-mux-video');
  await h.click('btn-pick-mux-audio');
  await h.click('btn-start-mux');
  h.bridge.emit('studio_progress', { step: 'mux', percent: 100.0, message: 'Xử lý âm thanh thất bại.', finished: true, success: false, output_path: null });
  assert.equal(h.$('mux-progress-box').style.display, 'flex');
  await h.click('btn-pick-mux-video');
  assert.equal(h.$('mux-progress-box').style.display, 'none');
});

test('studio events: percent in its shortest form, message, and the end of the job', async (t) => {
  const h = await openPage(t, { bridge: pickingBridge([[A, B]]) });
  await h.click('btn-add-concat-video');
  await h.click('btn-start-concat');

  const cases = [
    [20.0, '20%'],
    [37.5, '37.5%'],
    [12.345, '12.345%'],
    [0, '0%'],
  ];
  for (const [percent, text] of cases) {
    h.bridge.emit('studio_progress', {
      step: 'concat', percent, message: 'Đang phân tích và xử lý danh sách video...', finished: false, success: false, output_path: null,
    });
    assert.equal(h.text('concat-percent-text'), text);
    assert.equal(h.$('concat-progress-fill').style.width, text);
  }
  assert.equal(h.text('concat-status-text'), 'Đang phân tích và xử lý danh sách video...');
  assert.equal(h.$('btn-start-concat').disabled, true, 'still running');

  const output = `${DOWNLOAD_DIR}/Tovira_Concat_1.mp4`;
  const listings = h.bridge.callsOf('get_downloads_list').length;
  h.bridge.emit('studio_progress', {
    step: 'concat', percent: 100.0, message: 'Ghép video hoàn tất thành công!', finished: true, success: true, output_path: output,
  });
  await h.tick(0);
  assert.equal(h.text('concat-percent-text'), '100%');
  assert.equal(h.$('btn-start-concat').disabled, false);
  assert.equal(h.text('concat-status-text'), 'Ghép xong! Mở ngay');
  const link = h.$('concat-status-text').querySelector('a');
  assert.equal(link.textContent, 'Mở ngay');
  assert.equal(link.style.color, 'rgb(88, 166, 255)');
  assert.equal(h.bridge.callsOf('get_downloads_list').length, listings + 1);

  const click = new h.window.MouseEvent('click', { bubbles: true, cancelable: true });
  link.dispatchEvent(click);
  await h.tick(0);
  assert.equal(click.defaultPrevented, true);
  assert.deepEqual(h.bridge.callsOf('open_file').at(-1).args, { path: output });
});

test('a finished studio event without an output, or unsuccessful, shows the message and no link', async (t) => {
  const cases = [
    { success: true, output_path: null, message: 'Ghép video hoàn tất thành công!' },
    { success: true, output_path: '', message: 'Ghép video hoàn tất thành công!' },
    { success: false, output_path: null, message: 'Ghép video thất bại.' },
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c), async (t2) => {
      const h = await openPage(t2, { bridge: pickingBridge([[A, B]]) });
      await h.click('btn-add-concat-video');
      await h.click('btn-start-concat');
      const listings = h.bridge.callsOf('get_downloads_list').length;
      h.bridge.emit('studio_progress', { step: 'concat', percent: 100.0, finished: true, ...c });
      await h.tick(0);
      assert.equal(h.text('concat-status-text'), c.message);
      assert.equal(h.$('concat-status-text').querySelector('a'), null);
      assert.equal(h.$('btn-start-concat').disabled, false);
      assert.equal(h.bridge.callsOf('get_downloads_list').length, listings);
    });
  }
});

test('studio events go to their own panel by step; other steps are ignored', async (t) => {
  const h = await openPage(t);
  const panels = () => ['concat', 'mux'].map((p) => [h.text(`${p}-percent-text`), h.text(`${p}-status-text`)]);
  const opening = panels();

  h.bridge.emit('studio_progress', { step: 'trim', percent: 50.0, message: 'x', finished: true, success: true, output_path: '/o' });
  assert.deepEqual(panels(), opening);

  h.bridge.emit('studio_progress', { step: 'mux', percent: 25.0, message: 'Đang chèn âm thanh vào video...', finished: false, success: false, output_path: null });
  assert.deepEqual(panels(), [opening[0], ['25%', 'Đang chèn âm thanh vào video...']]);
});

test('the mux button waits for both a video and an audio file; a cancelled pick changes nothing', async (t) => {
  const bridge = pickingBridge([['/v/clip.mp4'], [], ['/a/voice.mp3']]);
  const h = await openPage(t, { bridge });
  const start = h.$('btn-start-mux');

  await h.click('btn-pick-mux-video');
  assert.deepEqual(bridge.callsOf('pick_files')[0].args, { kind: 'video', multiple: false });
  assert.equal(h.$('mux-video-input').value, '/v/clip.mp4');
  assert.equal(start.disabled, true);

  await h.click('btn-pick-mux-audio'); // cancelled
  assert.equal(h.$('mux-audio-input').value, '');
  assert.equal(start.disabled, true);

  await h.click('btn-pick-mux-audio');
  assert.deepEqual(bridge.callsOf('pick_files')[2].args, { kind: 'audio', multiple: false });
  assert.equal(h.$('mux-audio-input').value, '/a/voice.mp3');
  assert.equal(start.disabled, false);
});

test('starting a mux sends both paths, a timestamped output and replace from the radio group', async (t) => {
  const cases = [['replace', true], ['blend', false]];
  for (const [mode, replace] of cases) {
    await t.test(mode, async (t2) => {
      const h = await openPage(t2, { bridge: pickingBridge([['/v/clip.mp4'], ['/a/voice.mp3']]) });
      await h.click('btn-pick-mux-video');
      await h.click('btn-pick-mux-audio');
      h.document.querySelector(`input[name="mux-mode"][value="${mode}"]`).checked = true;
      await h.click('btn-start-mux');

      const [call] = h.bridge.callsOf('mux_audio');
      assert.equal(call.args.videoPath, '/v/clip.mp4');
      assert.equal(call.args.audioPath, '/a/voice.mp3');
      assert.equal(call.args.replace, replace);
      assert.match(call.args.outputPath, new RegExp(`^${DOWNLOAD_DIR}/Tovira_Mux_\\d+\\.mp4$`));
      assert.equal(h.$('mux-progress-box').style.display, 'flex');
      assert.equal(h.$('mux-progress-fill').style.width, '15%');
      assert.equal(h.text('mux-percent-text'), '15%');
      assert.equal(h.text('mux-status-text'), 'Đang xử lý lồng tiếng...');
      assert.equal(h.$('btn-start-mux').disabled, true);
    });
  }
});

test('a mux that cannot start alerts and enables the button again; its end shows "Xử lý xong!"', async (t) => {
  const failures = ['Không tìm thấy ffmpeg'];
  const bridge = pickingBridge([['/v/clip.mp4'], ['/a/voice.mp3']], {
    mux_audio: (args) => (failures.length ? Promise.reject(failures.shift()) : args.outputPath),
  });
  const h = await openPage(t, { bridge });
  await h.click('btn-pick-mux-video');
  await h.click('btn-pick-mux-audio');

  await h.click('btn-start-mux');
  assert.deepEqual(h.alerts, ['Lỗi chèn âm thanh: Không tìm thấy ffmpeg']);
  assert.equal(h.$('btn-start-mux').disabled, false);

  await h.click('btn-start-mux');
  const output = bridge.callsOf('mux_audio').at(-1).args.outputPath;
  h.bridge.emit('studio_progress', {
    step: 'mux', percent: 100.0, message: 'Lồng tiếng / Chèn âm thanh thành công!', finished: true, success: true, output_path: output,
  });
  assert.equal(h.text('mux-status-text'), 'Xử lý xong! Mở ngay');
  assert.equal(h.$('mux-status-text').querySelector('a').style.color, 'rgb(46, 160, 67)');
  assert.equal(h.$('btn-start-mux').disabled, false);
});

test('subtabs switch the panels; sending from the library shows the concat subtab with the row marked', async (t) => {
  const h = await openPage(t);
  const [concatTab, muxTab] = h.document.querySelectorAll('.studio-subtabs .nav-tab');

  await h.click(muxTab);
  assert.ok(muxTab.classList.contains('active'));
  assert.equal(concatTab.classList.contains('active'), false);
  assert.equal(h.$('subtab-mux-panel').style.display, 'flex');
  assert.equal(h.$('subtab-concat-panel').style.display, 'none');

  const marked = () => [...h.$('concat-file-list').children].map((row) => row.classList.contains('concat-item-added'));
  for (const [sent, expected] of [[A, [true]], [B, [false, true]], [A, [true, false]]]) {
    h.page.sendToStudio(sent);
    assert.ok(h.$('tab-studio').classList.contains('active'));
    assert.ok(concatTab.classList.contains('active'));
    assert.equal(muxTab.classList.contains('active'), false);
    assert.equal(h.$('subtab-concat-panel').style.display, 'flex');
    assert.equal(h.$('subtab-mux-panel').style.display, 'none');
    assert.deepEqual(marked(), expected, `the row of ${sent}, also when it was in the list already`);
    await h.click(muxTab);
  }
  assert.deepEqual(paths(h), [A, B]);
  assert.equal(h.text('status-text'), `Đã thêm vào danh sách ghép: ${A.split('/').pop()}`);
});

test('the status text follows studio jobs: started, refused, done or failed', async (t) => {
  const jobs = {
    concat: { picks: [[A, B]], pick: ['btn-add-concat-video'], start: 'btn-start-concat', command: 'merge_videos',
      started: 'Đang ghép video...', refused: 'Lỗi ghép video: ', done: 'Ghép video hoàn tất!', failed: 'Ghép video thất bại.' },
    mux: { picks: [['/v/clip.mp4'], ['/a/voice.mp3']], pick: ['btn-pick-mux-video', 'btn-pick-mux-audio'],
      start: 'btn-start-mux', command: 'mux_audio',
      started: 'Đang lồng tiếng vào video...', refused: 'Lỗi chèn âm thanh: ', done: 'Lồng tiếng hoàn tất!', failed: 'Lồng tiếng thất bại.' },
  };
  for (const [step, job] of Object.entries(jobs)) {
    await t.test(step, async (t2) => {
      const refusals = ['Không tìm thấy ffmpeg'];
      const bridge = pickingBridge(job.picks, {
        [job.command]: (args) => (refusals.length ? Promise.reject(refusals.shift()) : args.outputPath),
      });
      const h = await openPage(t2, { bridge });
      for (const id of job.pick) await h.click(id);
      await h.click(job.start);
      assert.equal(h.text('status-text'), `${job.refused}Không tìm thấy ffmpeg`);

      const ends = [
        [{ success: true, message: 'x', output_path: '/o.mp4' }, job.done],
        [{ success: false, message: 'ffmpeg: Invalid data found when processing input' }, 'ffmpeg: Invalid data found when processing input'],
        [{ success: false, message: '' }, job.failed],
      ];
      for (const [end, status] of ends) {
        await h.click(job.start);
        assert.equal(h.text('status-text'), job.started);
        h.bridge.emit('studio_progress', { step, percent: 100, finished: true, output_path: null, ...end });
        assert.equal(h.text('status-text'), status);
      }
      // Progress along the way leaves the status text to the panel.
      h.bridge.emit('studio_progress', { step, percent: 40, message: 'Đang xử lý', finished: false, success: false, output_path: null });
      assert.equal(h.text('status-text'), job.failed);
    });
  }
});
