import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, fakeBridge, DOWNLOAD_DIR } from './harness.mjs';

function engineLook(h, id) {
  const indicator = h.$(id);
  const dot = indicator.querySelector('.engine-dot');
  return { text: indicator.textContent, dot: dot.style.background };
}

const GREEN = 'rgb(46, 160, 67)';
const GREY = 'rgb(139, 148, 158)';

test('the page opens in its documented state before any command answers', async (t) => {
  const h = await openPage(t, { start: false });
  const { $, document } = h;

  assert.equal(document.documentElement.lang, 'vi');
  assert.equal(document.title, 'Tovira - Video Downloader & Media Studio');
  assert.deepEqual(
    [...document.querySelectorAll('.nav-tab.active[data-tab]')].map((b) => b.dataset.tab),
    ['downloader'],
  );
  assert.deepEqual([...document.querySelectorAll('.tab-pane.active')].map((p) => p.id), ['tab-downloader']);
  assert.equal(document.querySelector('.studio-subtabs .nav-tab.active').dataset.subtab, 'concat');
  assert.ok(h.shown('subtab-concat-panel'));
  for (const id of ['subtab-mux-panel', 'clipboard-banner', 'concat-progress-box', 'mux-progress-box', 'library-empty']) {
    assert.equal(h.shown(id), false, `${id} hidden`);
  }
  assert.equal($('btn-start-concat').disabled, true);
  assert.equal($('btn-start-mux').disabled, true);
  assert.equal($('queue-container').children.length, 0);
  assert.deepEqual([...$('concat-file-list').children].map((c) => c.id), ['concat-empty-placeholder']);
  assert.equal($('library-list').children.length, 0);
  assert.equal(h.text('library-count'), '0');
  assert.equal(h.text('status-text'), 'Sẵn sàng nhận link');
  assert.equal(h.text('toggle-autocapture'), '⚡ Tự bắt link: Bật');
  assert.deepEqual(engineLook(h, 'engine-ytdlp'), { text: 'yt-dlp Ready', dot: GREEN });
  assert.deepEqual(engineLook(h, 'engine-ffmpeg'), { text: 'ffmpeg Ready', dot: GREEN });
  assert.deepEqual(engineLook(h, 'engine-js'), { text: 'JS ...', dot: GREY });
  assert.equal($('format-select').value, 'best');
  assert.equal($('concat-mode-select').value, 'standard_1080p');
  assert.equal(document.querySelector('input[name="mux-mode"]:checked').value, 'replace');
  // Nothing reaches the native side before the document reports it is loaded.
  assert.deepEqual(h.bridge.calls, []);
});

test('start-up asks for the remembered choices, subscribes to the three events, checks engines, then lists the library', async (t) => {
  const h = await openPage(t);
  for (const name of ['download_progress', 'download_completed', 'studio_progress']) {
    assert.equal(h.bridge.listenerCount(name), 1, name);
  }
  assert.deepEqual(h.bridge.names(), ['get_preferences', 'check_binaries', 'get_downloads_list']);
  assert.deepEqual(h.bridge.callsOf('get_downloads_list')[0].args, { downloadDir: null });
  assert.equal(h.text('status-text'), 'Sẵn sàng nhận link');
});

// The engine states, fetches, retries and updates: engines.test.mjs.

test('a failed engine check leaves the indicators alone and still lists the library', async (t) => {
  const bridge = fakeBridge({ check_binaries: () => Promise.reject('boom') });
  const h = await openPage(t, { bridge });
  assert.deepEqual(engineLook(h, 'engine-ytdlp'), { text: 'yt-dlp Ready', dot: GREEN });
  assert.deepEqual(engineLook(h, 'engine-ffmpeg'), { text: 'ffmpeg Ready', dot: GREEN });
  assert.deepEqual(bridge.names(), ['get_preferences', 'check_binaries', 'get_downloads_list']);
  assert.deepEqual(h.consoleError.mock.calls[0].arguments, ['Binary check failed:', 'boom']);
});

test('without the desktop shell the page still starts and shows an empty library', async (t) => {
  const h = await openPage(t, { bridge: null });
  assert.ok(h.shown('library-empty'));
  assert.equal(h.text('library-count'), '0');
  // Every command answers {} here; the page must not turn that into errors.
  assert.equal(h.consoleError.mock.callCount(), 0);
  await h.click(h.document.querySelector('[data-tab="library"]'));
  assert.ok(h.$('tab-library').classList.contains('active'));
});

test('tab buttons select exactly one tab and pane; the library tab lists again on every click', async (t) => {
  const h = await openPage(t);
  const tabButton = (name) => h.document.querySelector(`.nav-tab[data-tab="${name}"]`);
  const activeTabs = () => [...h.document.querySelectorAll('.nav-tab.active[data-tab]')].map((b) => b.dataset.tab);
  const activePanes = () => [...h.document.querySelectorAll('.tab-pane.active')].map((p) => p.id);

  for (const name of ['studio', 'library', 'downloader']) {
    await h.click(tabButton(name));
    assert.deepEqual(activeTabs(), [name]);
    assert.deepEqual(activePanes(), [`tab-${name}`]);
  }

  const listings = () => h.bridge.callsOf('get_downloads_list').length;
  const before = listings();
  await h.click(tabButton('library'));
  await h.click(tabButton('library'));
  assert.equal(listings(), before + 2);
});

test('the status-bar studio link selects the studio tab without navigating', async (t) => {
  const h = await openPage(t);
  const link = h.$('link-media-studio');
  const click = new h.window.MouseEvent('click', { bubbles: true, cancelable: true });
  link.dispatchEvent(click);
  assert.equal(click.defaultPrevented, true);
  assert.ok(h.$('tab-studio').classList.contains('active'));
  assert.equal(h.window.location.href, 'tovira://app/index.html');
});

test('both folder buttons open the download folder itself', async (t) => {
  for (const id of ['btn-open-folder', 'btn-library-open-folder']) {
    await t.test(id, async (t2) => {
      const h = await openPage(t2);
      h.bridge.calls.length = 0;
      await h.click(id);
      assert.deepEqual(h.bridge.calls, [
        { name: 'get_download_dir', args: {} },
        { name: 'open_file', args: { path: DOWNLOAD_DIR } },
      ]);
      assert.equal(h.text('status-text'), 'Đã mở thư mục tải về.');
    });
  }
});

test('a folder that cannot be opened is told in the status text and the console, never in an alert', async (t) => {
  const bridge = fakeBridge({ open_file: () => Promise.reject('no application for folders') });
  const h = await openPage(t, { bridge });
  await h.click('btn-open-folder');
  assert.equal(h.alerts.length, 0);
  assert.equal(h.consoleError.mock.calls.at(-1).arguments.at(-1), 'no application for folders');
  assert.equal(h.text('status-text'), 'Không mở được thư mục tải về: no application for folders');
});

test('the product web page is one address, used by the header button and the report link', async (t) => {
  const h = await openPage(t);
  const { PRODUCT_URL } = h.page;
  const host = new URL(PRODUCT_URL).host;

  assert.equal(h.$('btn-visit-web').title, `Trang chủ ${host}`);
  await h.click('btn-visit-web');
  assert.deepEqual(h.opened, [[PRODUCT_URL, '_blank']]);

  const report = h.$('link-report-bug');
  assert.equal(report.href, PRODUCT_URL);
  assert.equal(report.target, '_blank');
  assert.match(report.rel, /noopener/);
  assert.equal(report.textContent, 'Báo lỗi');
});

test('turning auto-capture off and on again restores the opening look', async (t) => {
  const h = await openPage(t);
  const toggle = h.$('toggle-autocapture');
  const look = () => ({ html: toggle.innerHTML, color: toggle.style.color });
  const opening = look();

  await h.click(toggle);
  assert.equal(toggle.textContent, '⚡ Tự bắt link: Tắt');
  assert.equal(toggle.querySelector('b').textContent, 'Tắt');
  assert.equal(toggle.style.color, 'var(--text-secondary)');

  await h.click(toggle);
  assert.deepEqual(look(), opening);
  assert.equal(toggle.querySelector('b').textContent, 'Bật');
});

test('the auto-capture toggle is reached by Tab and flips with Enter or Space', async (t) => {
  const h = await openPage(t);
  const toggle = h.$('toggle-autocapture');
  assert.equal(toggle.tabIndex, 0);
  const press = (key) => {
    const event = new h.window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    toggle.dispatchEvent(event);
    return event.defaultPrevented;
  };
  assert.equal(press(' '), true, 'Space does not scroll the page');
  assert.equal(toggle.getAttribute('aria-checked'), 'false');
  assert.equal(toggle.querySelector('b').textContent, 'Tắt');
  press('Enter');
  assert.equal(toggle.getAttribute('aria-checked'), 'true');
  assert.equal(toggle.querySelector('b').textContent, 'Bật');
  assert.equal(press('a'), false);
  assert.equal(toggle.getAttribute('aria-checked'), 'true');
});
