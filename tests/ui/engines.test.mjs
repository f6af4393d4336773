import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, fakeBridge, deferred, settle, READY_ENGINES } from './harness.mjs';

const GREEN = 'rgb(46, 160, 67)';
const RED = 'rgb(248, 81, 73)';
const AMBER = 'rgb(227, 179, 65)';

function look(h, id) {
  const indicator = h.$(id);
  return { text: indicator.textContent, dot: indicator.querySelector('.engine-dot').style.background };
}

const engines = (changes) => () => ({ ...READY_ENGINES, ...changes });
const NO_YTDLP = { ytdlp_ready: false, ytdlp_path: '', ytdlp_version: null, ytdlp_source: '' };
const NO_JS = { js_ready: false, js_name: '', js_path: '', js_version: '', js_source: '' };
// What the bridge rejects with: an Error of the native text, with its code.
const failure = (text, code) => Object.assign(new Error(text), { code });
const OFFLINE_TEXT = 'Failed to download yt-dlp: Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused';
const OFFLINE = failure(OFFLINE_TEXT, 'network_failed');

test('a missing yt-dlp is fetched before the library is listed', async (t) => {
  const fetch = deferred();
  const bridge = fakeBridge({ check_binaries: engines(NO_YTDLP), download_ytdlp: () => fetch.promise });
  const h = await openPage(t, { bridge });

  assert.deepEqual(bridge.names(), ['get_preferences', 'check_binaries', 'download_ytdlp']);
  assert.deepEqual(look(h, 'engine-ytdlp'), { text: 'yt-dlp Đang tải...', dot: AMBER });
  assert.equal(h.text('status-text'), 'Đang tự động tải engine yt-dlp...');
  // Controls work while the fetch runs.
  await h.click(h.document.querySelector('[data-tab="studio"]'));
  assert.ok(h.$('tab-studio').classList.contains('active'));

  bridge.handlers.check_binaries = engines({ ytdlp_version: '2025.12.01' });
  fetch.resolve('/t/yt-dlp');
  await settle();
  assert.deepEqual(bridge.names(), ['get_preferences', 'check_binaries', 'download_ytdlp', 'check_binaries', 'get_downloads_list']);
  assert.deepEqual(look(h, 'engine-ytdlp'), { text: 'yt-dlp Ready', dot: GREEN });
  assert.equal(h.text('status-text'), 'Engine yt-dlp đã sẵn sàng!');
  assert.match(h.$('engine-ytdlp').title, /^yt-dlp 2025\.12\.01\ntrong thư mục công cụ: \/t\/yt-dlp\n/);
});

test('a failed fetch turns the indicator red with the reason, and a click on it tries again', async (t) => {
  const answers = [OFFLINE, failure('Download failed with status: 503 Service Unavailable', 'http_status')];
  const bridge = fakeBridge({
    check_binaries: engines(NO_YTDLP),
    download_ytdlp: () => Promise.reject(answers.shift()),
    get_downloads_list: () => [{ name: 'a.mp4', path: '/d/a.mp4', ext: 'mp4', size_formatted: '1 MB', modified: 'x', kind: 'video' }],
  });
  const h = await openPage(t, { bridge });

  assert.deepEqual(look(h, 'engine-ytdlp'), { text: 'yt-dlp Lỗi', dot: RED });
  assert.equal(h.text('status-text'),
    'Không tải được yt-dlp: không kết nối được máy chủ phát hành (kiểm tra kết nối mạng). Nhấn "yt-dlp Lỗi" để thử lại.');
  assert.match(h.$('engine-ytdlp').title, /^Thử lại: /);
  assert.ok(h.$('engine-ytdlp').title.includes(OFFLINE_TEXT), 'the tooltip keeps the fetcher\'s own words');
  assert.equal(h.text('library-count'), '1', 'the library is still listed');
  assert.deepEqual(h.consoleWarn.mock.calls.map((c) => c.arguments), [['yt-dlp auto-download notice:', OFFLINE]]);
  assert.equal(h.alerts.length, 0);

  await h.click('engine-ytdlp');
  assert.equal(bridge.callsOf('download_ytdlp').length, 2);
  assert.deepEqual(look(h, 'engine-ytdlp'), { text: 'yt-dlp Lỗi', dot: RED });
  assert.equal(h.text('status-text'),
    'Không tải được yt-dlp: máy chủ phát hành trả lời bằng mã lỗi HTTP. Nhấn "yt-dlp Lỗi" để thử lại.');
  assert.ok(h.$('engine-ytdlp').title.endsWith('\nDownload failed with status: 503 Service Unavailable'));

  // Third time lucky; clicks while it runs start nothing more.
  const fetch = deferred();
  bridge.handlers.download_ytdlp = () => fetch.promise;
  await h.click('engine-ytdlp');
  assert.deepEqual(look(h, 'engine-ytdlp'), { text: 'yt-dlp Đang tải...', dot: AMBER });
  assert.equal(h.text('status-text'), 'Đang thử tải lại engine yt-dlp...');
  await h.click('engine-ytdlp');
  assert.equal(bridge.callsOf('download_ytdlp').length, 3);
  bridge.handlers.check_binaries = engines({});
  fetch.resolve('/t/yt-dlp');
  await settle();
  assert.deepEqual(look(h, 'engine-ytdlp'), { text: 'yt-dlp Ready', dot: GREEN });
  assert.equal(h.text('status-text'), 'Engine yt-dlp đã sẵn sàng!');
});

test('a ready yt-dlp says where it is from and offers the update', async (t) => {
  const bridge = fakeBridge({
    check_binaries: engines({ ytdlp_path: '/usr/bin/yt-dlp', ytdlp_source: 'path', ytdlp_version: '2023.03.04' }),
  });
  const h = await openPage(t, { bridge });
  assert.equal(h.$('engine-ytdlp').title, 'yt-dlp 2023.03.04\ntừ PATH: /usr/bin/yt-dlp\n'
    + 'Bản cập nhật được cài vào thư mục công cụ và được dùng thay bản này.\nNhấn để cập nhật yt-dlp.');

  await h.click('engine-ytdlp');
  const menu = h.$('engine-ytdlp-menu');
  assert.ok(menu);
  assert.equal(h.$('btn-update-ytdlp').textContent, 'Cập nhật yt-dlp');
  assert.ok(menu.textContent.includes('yt-dlp 2023.03.04') && menu.textContent.includes('từ PATH: /usr/bin/yt-dlp'));
  // A click elsewhere closes it without updating.
  await h.click(h.$('status-text'));
  assert.equal(h.$('engine-ytdlp-menu'), null);
  assert.equal(bridge.callsOf('download_ytdlp').length, 0);

  const fetch = deferred();
  bridge.handlers.download_ytdlp = () => fetch.promise;
  await h.click('engine-ytdlp');
  await h.click('btn-update-ytdlp');
  assert.equal(h.$('engine-ytdlp-menu'), null);
  assert.deepEqual(look(h, 'engine-ytdlp'), { text: 'yt-dlp Đang cập nhật...', dot: AMBER });
  assert.equal(h.text('status-text'), 'Đang cập nhật yt-dlp...');

  bridge.handlers.check_binaries = engines({ ytdlp_version: '2025.12.01' });
  fetch.resolve('/t/yt-dlp');
  await settle();
  assert.deepEqual(look(h, 'engine-ytdlp'), { text: 'yt-dlp Ready', dot: GREEN });
  assert.equal(h.text('status-text'), 'Đã cập nhật yt-dlp (bản 2025.12.01).');
  assert.match(h.$('engine-ytdlp').title, /^yt-dlp 2025\.12\.01\ntrong thư mục công cụ: \/t\/yt-dlp\nNhấn/);
});

test('a failed update leaves the working yt-dlp green and says why', async (t) => {
  const bridge = fakeBridge({
    download_ytdlp: () => Promise.reject(failure('Failed to verify yt-dlp: checksum mismatch', 'checksum_mismatch')),
  });
  const h = await openPage(t, { bridge });
  await h.click('engine-ytdlp');
  await h.click('btn-update-ytdlp');

  assert.deepEqual(look(h, 'engine-ytdlp'), { text: 'yt-dlp Ready', dot: GREEN });
  assert.equal(h.text('status-text'),
    'Cập nhật yt-dlp thất bại: tệp tải về không khớp mã kiểm tra SHA-256 nên đã bị bỏ. Bản đang có vẫn dùng được.');
  assert.ok(h.$('engine-ytdlp').title.includes('Lần cập nhật trước thất bại: tệp tải về không khớp'));
  assert.equal(h.consoleError.mock.callCount(), 0);
});

test('the JS indicator shows the runtime found, green with its name and version', async (t) => {
  const cases = [
    [{}, 'JS deno 2.4.1', /deno 2\.4\.1 trong thư mục công cụ: \/t\/deno$/],
    [{ js_name: 'node', js_version: '22.3.0', js_path: '/usr/bin/node', js_source: 'path' }, 'JS node 22.3.0',
      /node 22\.3\.0 từ PATH: \/usr\/bin\/node$/],
  ];
  for (const [changes, text, tooltip] of cases) {
    await t.test(text, async (t2) => {
      const bridge = fakeBridge({ check_binaries: engines(changes) });
      const h = await openPage(t2, { bridge });
      assert.deepEqual(look(h, 'engine-js'), { text, dot: GREEN });
      assert.match(h.$('engine-js').title, /^Môi trường JavaScript mà yt-dlp cần để đọc YouTube/);
      assert.match(h.$('engine-js').title, tooltip);
      assert.equal(bridge.callsOf('download_deno').length, 0);
    });
  }
});

test('without a runtime deno is fetched after yt-dlp, without holding up the library', async (t) => {
  const ytdlp = deferred();
  const deno = deferred();
  const bridge = fakeBridge({
    check_binaries: engines({ ...NO_YTDLP, ...NO_JS }),
    download_ytdlp: () => ytdlp.promise,
    download_deno: () => deno.promise,
  });
  const h = await openPage(t, { bridge });
  assert.deepEqual(bridge.names(), ['get_preferences', 'check_binaries', 'download_ytdlp']);
  assert.deepEqual(look(h, 'engine-js'), { text: 'JS N/A', dot: AMBER });

  ytdlp.resolve('/t/yt-dlp');
  await settle();
  assert.deepEqual(bridge.names(), ['get_preferences', 'check_binaries', 'download_ytdlp', 'check_binaries', 'download_deno',
    'get_downloads_list']);
  assert.deepEqual(look(h, 'engine-js'), { text: 'JS Đang tải...', dot: AMBER });
  assert.equal(h.text('status-text'), 'Engine yt-dlp đã sẵn sàng!', 'the start-up fetch of deno is quiet');

  bridge.handlers.check_binaries = engines({});
  deno.resolve('/t/deno');
  await settle();
  assert.deepEqual(look(h, 'engine-js'), { text: 'JS deno 2.4.1', dot: GREEN });
  assert.equal(h.text('status-text'), 'Engine yt-dlp đã sẵn sàng!');
});

test('a failed deno fetch leaves JS amber with the reason; a click fetches again', async (t) => {
  const bridge = fakeBridge({
    check_binaries: engines(NO_JS),
    download_deno: () => Promise.reject(failure('Failed to unpack deno: the archive holds no deno', 'unpack_failed')),
  });
  const h = await openPage(t, { bridge });
  assert.deepEqual(look(h, 'engine-js'), { text: 'JS N/A', dot: AMBER });
  assert.match(h.$('engine-js').title, /Tải deno thất bại: không giải nén được tệp tải về\.\nNhấn để tải deno\.$/);
  assert.equal(h.consoleError.mock.callCount(), 0);

  bridge.handlers.download_deno = () => '/t/deno';
  bridge.handlers.check_binaries = engines({});
  await h.click('engine-js');
  assert.equal(bridge.callsOf('download_deno').length, 2);
  assert.deepEqual(look(h, 'engine-js'), { text: 'JS deno 2.4.1', dot: GREEN });
  assert.equal(h.text('status-text'), 'Đã cài deno 2.4.1 cho yt-dlp.');

  // Ready: a click does nothing.
  await h.click('engine-js');
  assert.equal(bridge.callsOf('download_deno').length, 2);
});

test('a deno that was saved but does not run is not shown as ready', async (t) => {
  const bridge = fakeBridge({ check_binaries: engines(NO_JS) });
  const h = await openPage(t, { bridge });
  assert.equal(bridge.callsOf('download_deno').length, 1);
  assert.deepEqual(look(h, 'engine-js'), { text: 'JS N/A', dot: AMBER });
  assert.match(h.$('engine-js').title, /Tải deno thất bại: /);
});

test('ffmpeg missing: red, how to install it, and the studio says why it cannot start', async (t) => {
  const bridge = fakeBridge({
    check_binaries: engines({ ffmpeg_ready: false, ffmpeg_path: '', ffmpeg_source: '',
      ffmpeg_install: 'sudo apt install ffmpeg' }),
  });
  const h = await openPage(t, { bridge });
  const missing = 'Chưa tìm thấy ffmpeg, công cụ để ghép video và lồng tiếng. Cài đặt bằng lệnh: sudo apt install ffmpeg';

  assert.deepEqual(look(h, 'engine-ffmpeg'), { text: 'ffmpeg N/A', dot: RED });
  assert.equal(h.$('engine-ffmpeg').title, `${missing}\nNhấn để kiểm tra lại sau khi cài.`);
  const notes = [...h.document.querySelectorAll('.studio-engine-note')].map((n) => n.textContent);
  assert.deepEqual(notes, [`Chưa thể ghép video: ${missing}`, `Chưa thể xử lý âm thanh: ${missing}`]);
  assert.equal(h.$('btn-start-concat').title, `Chưa thể ghép video: ${missing}`);
  assert.equal(h.$('btn-start-mux').title, `Chưa thể xử lý âm thanh: ${missing}`);
  assert.deepEqual(bridge.names(), ['get_preferences', 'check_binaries', 'get_downloads_list']);

  // Installed meanwhile: a click on the indicator checks again.
  bridge.handlers.check_binaries = engines({});
  await h.click('engine-ffmpeg');
  assert.deepEqual(look(h, 'engine-ffmpeg'), { text: 'ffmpeg Ready', dot: GREEN });
  assert.equal(h.document.querySelectorAll('.studio-engine-note').length, 0);
  assert.equal(h.$('btn-start-concat').title, '');
});

test('ffmpeg missing on a system whose package tool is unknown', async (t) => {
  const bridge = fakeBridge({ check_binaries: engines({ ffmpeg_ready: false, ffmpeg_install: null }) });
  const h = await openPage(t, { bridge });
  assert.match(h.$('engine-ffmpeg').title, /Hãy cài ffmpeg bằng trình quản lý gói của hệ thống\./);
});
