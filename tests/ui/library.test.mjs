import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, fakeBridge, deferred, settle } from './harness.mjs';

const DIR = '/home/user/Downloads/Tovira';
const entry = (name, ext, extra = {}) => ({
  name,
  path: `${DIR}/${name}`,
  size_bytes: 1024,
  size_formatted: '1.0 KB',
  modified: '5 phút trước',
  ext,
  kind: ['mp3', 'm4a', 'wav'].includes(ext) ? 'audio' : 'video',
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
    const audio = FILES[i].kind === 'audio';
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

test('the kind the listing gives decides the picture, not the extension', async (t) => {
  const h = await libraryPage(t, [
    entry('talk.opus', 'opus', { kind: 'audio' }),
    entry('x.mp3', 'mp3', { kind: 'video' }),
  ]);
  const [talk, x] = cards(h);
  assert.ok(talk.thumb.classList.contains('ph-waveform'));
  assert.ok(x.thumb.classList.contains('ph-film-strip'));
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
  assert.equal(h.text('status-text'), 'Đã mở: clip.webm');
  await h.click(clip.buttons[1]);
  assert.equal(h.text('status-text'), 'Đã mở thư mục chứa: clip.webm');
  assert.deepEqual(h.bridge.calls, [
    { name: 'open_file', args: { path: '/holiday/folder/clip.webm' } },
    { name: 'reveal_in_folder', args: { path: '/holiday/folder/clip.webm' } },
  ]);
  h.bridge.handlers.open_file = () => Promise.reject('No application is registered as handling this file');
  await h.click(clip.buttons[0]);
  assert.equal(h.text('status-text'), 'Không mở được clip.webm: No application is registered as handling this file');
  assert.equal(h.alerts.length, 0);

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

test('a search that matches nothing says so with the query; an empty folder keeps its own message', async (t) => {
  const h = await libraryPage(t);
  await h.type('library-search', 'clip ');
  assert.equal(h.text('library-empty-text'), 'Không tìm thấy file nào khớp với “clip ”.');
  await h.type('library-search', '<b>x</b>');
  assert.equal(h.text('library-empty-text'), 'Không tìm thấy file nào khớp với “<b>x</b>”.');
  assert.equal(h.$('library-empty').querySelector('b'), null, 'the query stays text');

  h.setListing([]);
  await h.click('btn-refresh-library');
  assert.ok(h.shown('library-empty'));
  assert.equal(h.text('library-empty-text'), 'Chưa có video nào trong thư mục tải về.');
});

test('an empty download folder shows the empty message and a zero badge', async (t) => {
  const h = await libraryPage(t, []);
  assert.equal(h.$('library-empty').style.display, 'block');
  assert.equal(h.text('library-empty').trim(), 'Chưa có video nào trong thư mục tải về.');
  assert.equal(h.text('library-count'), '0');
  assert.equal(h.$('library-list').children.length, 0);
});

test('a refresh draws the new listing through the search that the field still holds', async (t) => {
  const h = await libraryPage(t);
  await h.type('library-search', 'podcast');
  assert.deepEqual(names(h), ['podcast.mp3']);
  h.setListing([...FILES, entry('podcast 2.mp3', 'mp3')]);
  await h.click('btn-refresh-library');
  assert.deepEqual(names(h), ['podcast.mp3', 'podcast 2.mp3']);
  assert.equal(h.text('library-count'), '7');
  assert.equal(h.text('status-text'), 'Đã làm mới thư viện: 7 file.');
  await h.type('library-search', '');
  assert.equal(names(h).length, 7);
});

const DATED = [
  entry('video 10.mp4', 'mp4', { modified_ms: 3000 }),
  entry('video 9.mp4', 'mp4', { modified_ms: 5000 }),
  entry('Ảnh.webm', 'webm', { modified_ms: 1000 }),
  entry('anh.mkv', 'mkv', { modified_ms: 5000 }),
  entry('bài hát.mp3', 'mp3', {}),
];

test('the sort select: listing order by default, newest first, or by name; ties keep the listing order', async (t) => {
  const h = await libraryPage(t, DATED);
  const select = h.$('library-sort');
  assert.deepEqual([...select.options].map((o) => [o.value, o.textContent]),
    [['default', 'Mặc định'], ['newest', 'Mới nhất'], ['name', 'Tên']]);
  assert.equal(select.value, 'default');
  const cases = [
    ['newest', ['video 9.mp4', 'anh.mkv', 'video 10.mp4', 'Ảnh.webm', 'bài hát.mp3']],
    // Vietnamese order, letters before accents, numbers as numbers.
    ['name', ['anh.mkv', 'Ảnh.webm', 'bài hát.mp3', 'video 9.mp4', 'video 10.mp4']],
    ['default', DATED.map((f) => f.name)],
  ];
  for (const [order, expected] of cases) {
    select.value = order;
    select.dispatchEvent(new h.window.Event('change', { bubbles: true }));
    await h.tick(0);
    assert.deepEqual(names(h), expected, order);
  }
  assert.deepEqual(h.bridge.callsOf('set_preference').map((c) => c.args),
    ['newest', 'name', 'default'].map((value) => ({ name: 'librarySort', value })));

  // The search works within the chosen order, and a refresh keeps both.
  select.value = 'newest';
  select.dispatchEvent(new h.window.Event('change', { bubbles: true }));
  await h.type('library-search', 'video');
  assert.deepEqual(names(h), ['video 9.mp4', 'video 10.mp4']);
  h.setListing([...DATED, entry('video 11.mp4', 'mp4', { modified_ms: 9000 })]);
  await h.click('btn-refresh-library');
  assert.deepEqual(names(h), ['video 11.mp4', 'video 9.mp4', 'video 10.mp4']);
});

test('the remembered sort is applied at start; an unknown one, or one that answers after a choice, is not', async (t) => {
  const cases = [
    ['name', false, 'name'],
    ['sideways', false, 'default'],
    ['name', true, 'newest'],
  ];
  for (const [stored, chooseFirst, shown] of cases) {
    await t.test(`${stored}${chooseFirst ? ', after a choice' : ''}`, async (t2) => {
      const answer = deferred();
      const h = await libraryPage(t2, DATED, { get_preferences: () => answer.promise });
      if (chooseFirst) {
        h.$('library-sort').value = 'newest';
        h.$('library-sort').dispatchEvent(new h.window.Event('change', { bubbles: true }));
      }
      answer.resolve({ librarySort: stored });
      await settle();
      assert.equal(h.$('library-sort').value, shown);
      assert.equal(names(h)[0], { name: 'anh.mkv', default: 'video 10.mp4', newest: 'video 9.mp4' }[shown]);
    });
  }
});

test('a big folder: only a screenful of cards exists, and the search still reaches every entry', async (t) => {
  const many = Array.from({ length: 10000 }, (_, i) => entry(`clip ${String(9999 - i).padStart(5, '0')}.mp4`, 'mp4'));
  const h = await libraryPage(t, many);
  assert.equal(h.text('library-count'), '10000');
  const drawn = names(h);
  assert.ok(drawn.length > 0 && drawn.length < 40, `${drawn.length} cards drawn`);
  assert.deepEqual(drawn, many.slice(0, drawn.length).map((f) => f.name));
  const list = h.$('library-list');
  const pitch = (parseFloat(list.style.paddingBottom)) / (10000 - drawn.length);
  assert.ok(pitch > 0);
  assert.equal(parseFloat(list.style.paddingTop), 0);

  await h.type('library-search', 'clip 00000');
  assert.deepEqual(names(h), ['clip 00000.mp4']);
  assert.equal(parseFloat(list.style.paddingBottom), 0);
  await h.type('library-search', 'clip 0001');
  assert.deepEqual(names(h), Array.from({ length: 10 }, (_, i) => `clip 0001${9 - i}.mp4`));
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
