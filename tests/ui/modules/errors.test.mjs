// The one place that reads the native side's failures, without a page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { errorCode, errorText, FETCH_FAILURE_REASONS, fetchFailureReason } from '../../../ui/js/errors.js';

/** A rejection as a bridge that passes codes on would make it. */
const coded = (message, code) => Object.assign(new Error(message), { code });

test('errorText and errorCode read strings, errors and anything else', () => {
  const cases = [
    ['plain text', 'plain text', ''],
    [new Error('an error'), 'an error', ''],
    [coded('with code', 'connect_timeout'), 'with code', 'connect_timeout'],
    [{ message: 42, code: 7 }, '[object Object]', ''],
    [null, 'null', ''],
    [undefined, 'undefined', ''],
  ];
  for (const [err, text, code] of cases) {
    assert.equal(errorText(err), text, String(text));
    assert.equal(errorCode(err), code, String(text));
  }
});

test('the code alone decides the reason; a text without a known code is no reason', () => {
  const cases = [
    [coded('Failed to download yt-dlp: no connection within 15 s', 'checksum_mismatch'),
      'tệp tải về không khớp mã kiểm tra SHA-256 nên đã bị bỏ'],
    [coded('anything', 'connect_timeout'), 'không kết nối được máy chủ (hết thời gian chờ)'],
    [coded('Download failed with status: 503 Service Unavailable', 'http_status'),
      'máy chủ phát hành trả lời bằng mã lỗi HTTP'],
    [coded('x', 'checksum_unavailable'), 'không tải được danh sách mã kiểm tra SHA-256 nên tệp tải về đã bị bỏ'],
    [coded('Failed to unpack deno: bad zip', 'not_a_known_code'), 'lỗi không xác định'],
    [coded('Failed to unpack deno: bad zip', undefined), 'lỗi không xác định'],
    // A code that names an object's own property is no reason.
    [coded('x', 'toString'), 'lỗi không xác định'],
  ];
  for (const [err, reason] of cases) assert.equal(fetchFailureReason(err), reason, `${err.code}: ${err.message}`);
  assert.equal(fetchFailureReason('Failed to verify deno: checksum mismatch'), 'lỗi không xác định');
});

test('the page has a reason for every fetch code, and only codes the native side sends', () => {
  const architecture = readFileSync(new URL('../../../ARCHITECTURE.md', import.meta.url), 'utf8');
  const documented = new Set([...architecture.matchAll(/^\| `([a-z_]+)` \|/gm)].map((m) => m[1]));
  const mapped = Object.keys(FETCH_FAILURE_REASONS);
  for (const code of mapped) assert.ok(documented.has(code), `${code} is no code of the native side`);
  for (const code of ['connect_timeout', 'slow_body', 'too_large', 'network_failed', 'http_status', 'read_failed',
    'checksum_unavailable', 'checksum_mismatch', 'unpack_failed', 'write_failed']) {
    assert.ok(mapped.includes(code), `no reason for ${code}`);
  }
});
