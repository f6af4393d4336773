// The texts the page makes from numbers and paths, without a page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileName, formatBytes, formatTimeLeft, sourceText } from '../../../ui/js/format.js';

test('formatBytes writes binary units with two decimals, as yt-dlp does', () => {
  const cases = [
    [0, '0B'], [1023, '1023B'], [1024, '1.00KiB'], [1536, '1.50KiB'], [5 * 1024 ** 2, '5.00MiB'],
    [1024 ** 5 * 2, '2048.00TiB'], [-1, ''], [Number.NaN, ''], [Infinity, ''], ['12', ''], [null, ''],
  ];
  for (const [bytes, text] of cases) assert.equal(formatBytes(bytes), text, String(bytes));
});

test('formatTimeLeft: minutes and seconds, hours once there are any', () => {
  const cases = [[0, '0:00'], [5.4, '0:05'], [59.6, '1:00'], [75, '1:15'], [3599, '59:59'], [3600, '1:00:00'],
    [3725, '1:02:05'], [-3, '0:00']];
  for (const [seconds, text] of cases) assert.equal(formatTimeLeft(seconds), text, String(seconds));
});

test('fileName is the last part of a path; sourceText says where a tool is', () => {
  assert.equal(fileName('/a/b/c.mp4'), 'c.mp4');
  assert.equal(fileName('c.mp4'), 'c.mp4');
  assert.equal(fileName('/a/b/'), '/a/b/');
  assert.equal(fileName(undefined), '');
  assert.equal(sourceText('tools_dir', '/t/x'), 'trong thư mục công cụ: /t/x');
  assert.equal(sourceText('path', '/usr/bin/x'), 'từ PATH: /usr/bin/x');
  assert.equal(sourceText(null, '/x'), '/x');
});
