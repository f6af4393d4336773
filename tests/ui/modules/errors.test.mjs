// The one place that reads the native side's failures, without a page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { errorCode, errorText, fetchFailureReason } from '../../../ui/js/errors.js';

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

test('a known code decides the reason, whatever the text says; an unknown code falls back to the text', () => {
  const cases = [
    [coded('Failed to download yt-dlp: no connection within 15 s', 'checksum_mismatch'),
      'tệp tải về không khớp mã kiểm tra SHA-256 nên đã bị bỏ'],
    [coded('anything', 'connect_timeout'), 'không kết nối được máy chủ (hết thời gian chờ)'],
    [coded('Download failed with status: 503 Service Unavailable', 'http_status'),
      'máy chủ trả lời lỗi 503 Service Unavailable'],
    [coded('Failed to unpack deno: bad zip', 'not_a_known_code'), 'không giải nén được tệp tải về'],
    [coded('still nothing known', 'not_a_known_code'), 'lỗi không xác định'],
    // A code that names an object's own property is no reason.
    [coded('x', 'toString'), 'lỗi không xác định'],
  ];
  for (const [err, reason] of cases) assert.equal(fetchFailureReason(err), reason, `${err.code}: ${err.message}`);
});
