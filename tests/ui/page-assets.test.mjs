// The page is served from the executable with the icon font beside it; these
// checks tie the markup to the files that are actually shipped.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { openPage, fakeBridge, UI_DIR } from './harness.mjs';

// The folder the build copies to vendor/phosphor/bold/ of the served page.
const PHOSPHOR_CSS = path.resolve(UI_DIR, '../node_modules/@phosphor-icons/web/src/bold/style.css');

// The page's security policy comes with every response of the program's
// scheme (tests/desktop/test_page.py), not from the markup.
test('the head loads the local icon style sheet before styles.css, and the module script', async (t) => {
  const { document } = await openPage(t, { start: false });
  const sheets = [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href'));
  assert.deepEqual(sheets, ['vendor/phosphor/bold/style.css', 'styles.css']);
  const script = document.querySelector('script[src="main.js"]');
  assert.equal(script.type, 'module');
});

test('every icon the page shows exists in the shipped Phosphor bold set', async (t) => {
  const css = readFileSync(PHOSPHOR_CSS, 'utf8');
  const files = [
    { name: 'a.mp4', path: '/d/a.mp4', ext: 'mp4', size_formatted: '1 B', modified: 'x', kind: 'video' },
    { name: 'b.mp3', path: '/d/b.mp3', ext: 'mp3', size_formatted: '1 B', modified: 'x', kind: 'audio' },
  ];
  const h = await openPage(t, { bridge: fakeBridge({ get_downloads_list: () => files }) });
  // Draw everything that carries icons: running, finished and failed
  // download cards and the library cards.
  for (let i = 0; i < 3; i += 1) {
    h.$('url-input').value = 'https://youtu.be/a';
    await h.click('btn-start-dl');
  }
  h.bridge.emit('download_completed', { id: '1700000000000', title: 't', file_path: '/d/t.mp4', success: true, error: null });
  h.bridge.emit('download_completed', { id: '1700000000001', title: 't', file_path: '', success: false, error: 'x' });

  const iconClasses = new Set();
  for (const i of h.document.querySelectorAll('i')) {
    assert.ok(i.classList.contains('ph-bold'), `icon without ph-bold: ${i.className}`);
    for (const cls of i.classList) if (cls.startsWith('ph-') && cls !== 'ph-bold') iconClasses.add(cls);
  }
  assert.ok(iconClasses.size >= 20, `found only ${iconClasses.size} icons`);
  const missing = [...iconClasses].filter((cls) => !css.includes(`.ph-bold.${cls}:before`));
  assert.deepEqual(missing, []);
});

test('the avatar is a square PNG', () => {
  const png = readFileSync(path.join(UI_DIR, 'assets', 'app_avatar.png'));
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.equal(png.toString('latin1', 12, 16), 'IHDR');
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  assert.equal(width, height);
  assert.ok(width >= 64, `${width}px is too small to stay sharp on HiDPI screens`);
});
