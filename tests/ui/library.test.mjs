import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, fakeBridge } from './harness.mjs';

const DIR = '/home/user/Downloads/Tovira';
const entry = (name, ext, extra = {}) => ({
  name,
  path: `${DIR}/${name}`,
  size_bytes: 1024,
  size_formatted: '1.0 KB',
  modified: '5 phút trước',
  ext,
  ...extra,
});

const FILES = [
  entry('Holiday Trip.mp4', 'mp4'),
  entry('podcast.mp3', 'mp3'),
  entry('Voice Memo.M4A', 'm4a'),
  entry('ambience.wav', 'wav'),
  entry('Concert HOLIDAY.mkv', 'mkv'),
  entry('clip.webm', 'webm', { path: '/holiday/folder/clip.webm' }),
];

function cards(h) {
  return [...h.$('library-list').querySelectorAll('.download-card')].map((card) => {
    const title = card.querySelector('.download-title');
    return {
      card,
      name: title.textContent,
      tooltip: title.title,
      meta: card.querySelector('.download-meta').textContent,
      thumb: card.querySelector('.download-thumb i'),
      buttons: [...card.querySelectorAll('button')],
    };
  });
}

const names = (h) => cards(h).map((c) => c.name);

async function libraryPage(t, files = FILES, handlers = {}) {
  let listing = files;
  const bridge = fakeBridge({ get_downloads_list: () => listing, ...handlers });
  const h = await openPage(t, { bridge });
  h.setListing = (next) => {
    listing = next;
  };
  return h;
}

test('the listing fills the badge and draws one card per entry in the listing order', async (t) => {
  const h = await libraryPage(t);
  assert.equal(h.text('library-count'), '6');
  assert.equal(h.shown('library-empty'), false);
  assert.deepEqual(names(h), FILES.map((f) => f.name));
  const [first] = cards(h);
  assert.equal(first.tooltip, 'Holiday Trip.mp4');
  assert.equal(first.meta, '1.0 KB•MP4•5 phút trước');
});

test('audio entries get a green waveform and no "Ghép"; every other entry a blue film strip and "Ghép"', async (t) => {
  const h = await libraryPage(t);
  for (const [i, c] of cards(h).entries()) {
    const audio = ['mp3', 'm4a', 'wav'].includes(FILES[i].ext);
    const labels = c.buttons.map((b) => b.textContent);
    if (audio) {
      assert.ok(c.thumb.classList.contains('ph-waveform'), c.name);
      assert.equal(c.thumb.style.color, 'rgb(46, 160, 67)');
      assert.deepEqual(labels, ['Mở', ''], c.name);
    } else {
      assert.ok(c.thumb.classList.contains('ph-film-strip'), c.name);
      assert.equal(c.thumb.style.color, 'rgb(88, 166, 255)');
      assert.deepEqual(labels, ['Mở', '', 'Ghép'], c.name);
      assert.equal(c.buttons[2].title, 'Ghép video này trong Studio');
    }
    assert.equal(c.buttons[1].title, 'Xem trong Explorer');
    assert.ok(c.buttons[1].querySelector('i.ph-folder'));
  }
});

test('the extension is shown upper-cased, whatever its case in the listing', async (t) => {
  const h = await libraryPage(t, [entry('a.Mp4', 'Mp4'), entry('b.webm', 'webm')]);
  assert.deepEqual(cards(h).map((c) => c.meta.split('•')[1]), ['MP4', 'WEBM']);
});

test('"Mở", the folder button and "Ghép" pass the entry path on unchanged', async (t) => {
  const h = await libraryPage(t);
  const clip = cards(h).find((c) => c.name === 'clip.webm');
  h.bridge.calls.length = 0;
  await h.click(clip.buttons[0]);
  await h.click(clip.buttons[1]);
  assert.deepEqual(h.bridge.calls, [
    { name: 'open_file', args: { path: '/holiday/folder/clip.webm' } },
    { name: 'reveal_in_folder', args: { path: '/holiday/folder/clip.webm' } },
  ]);

  await h.click(clip.buttons[2]);
  await h.click(clip.buttons[2]);
  assert.ok(h.$('tab-studio').classList.contains('active'));
  const concat = [...h.$('concat-file-list').querySelectorAll('.concat-path')].map((n) => n.textContent);
  assert.deepEqual(concat, ['/holiday/folder/clip.webm'], 'added once, even when sent twice');
});

test('search: case-insensitive, on the name only, blanks count, the badge keeps the full count', async (t) => {
  const h = await libraryPage(t);
  const cases = [
    ['holiday', ['Holiday Trip.mp4', 'Concert HOLIDAY.mkv']], // not clip.webm, whose path has "holiday"
    ['HOLIDAY TRIP', ['Holiday Trip.mp4']],
    ['.m4a', ['Voice Memo.M4A']],
    ['clip ', []], // trailing blank is part of the query
    ['nothing like this', []],
    ['', FILES.map((f) => f.name)],
  ];
  for (const [query, expected] of cases) {
    await h.type('library-search', query);
    assert.deepEqual(names(h), expected, JSON.stringify(query));
    assert.equal(h.shown('library-empty'), expected.length === 0, `empty message for ${JSON.stringify(query)}`);
    assert.equal(h.text('library-count'), '6');
  }
});

test('an empty download folder shows the empty message and a zero badge', async (t) => {
  const h = await libraryPage(t, []);
  assert.equal(h.$('library-empty').style.display, 'block');
  assert.equal(h.text('library-empty').trim(), 'Chưa có video nào trong thư mục tải về.');
  assert.equal(h.text('library-count'), '0');
  assert.equal(h.$('library-list').children.length, 0);
});

test('a refresh draws every entry even while the search field holds text', async (t) => {
  const h = await libraryPage(t);
  await h.type('library-search', 'podcast');
  assert.deepEqual(names(h), ['podcast.mp3']);
  h.setListing([...FILES, entry('new.mp4', 'mp4')]);
  await h.click('btn-refresh-library');
  assert.equal(names(h).length, 7);
  assert.equal(h.text('library-count'), '7');
  assert.equal(h.$('library-search').value, 'podcast');
});

test('a failed listing keeps the previous list and badge and goes to the console', async (t) => {
  const outcomes = [];
  const h = await libraryPage(t, FILES, {
    get_downloads_list: () => (outcomes.length ? Promise.reject(outcomes.shift()) : FILES),
  });
  outcomes.push('không đọc được thư mục');
  await h.click('btn-refresh-library');
  assert.equal(h.text('library-count'), '6');
  assert.equal(names(h).length, 6);
  assert.deepEqual(h.consoleError.mock.calls.at(-1).arguments, ['Failed to load library:', 'không đọc được thư mục']);
  assert.equal(h.alerts.length, 0);
});

test('a listing that answers nothing counts as an empty folder', async (t) => {
  const h = await libraryPage(t);
  h.setListing(null);
  await h.click('btn-refresh-library');
  assert.equal(h.text('library-count'), '0');
  assert.ok(h.shown('library-empty'));
});
