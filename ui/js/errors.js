// @ts-check
// How the page reads a failure from the native side. The one place that
// knows what the native error texts look like: when replies carry a machine
// code, the table below is all that has to learn it.

/**
 * The text of a rejection. The bridge rejects with the error text itself;
 * anything else is a bug somewhere, but the user should still see something
 * readable.
 * @param {unknown} err
 */
export function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err === 'object' && 'message' in err && typeof err.message === 'string') return err.message;
  return String(err);
}

/**
 * The machine code a rejection carries, or "" (a plain text has none).
 * @param {unknown} err
 */
export function errorCode(err) {
  if (err && typeof err === 'object' && 'code' in err && typeof err.code === 'string') return err.code;
  return '';
}

const HTTP_STATUS_PREFIX = 'Download failed with status: ';

/**
 * A fetch failure's Vietnamese reason, by the error code the native side
 * sends. `text` is the native text, for the reasons that quote it.
 * @type {Record<string, (text: string) => string>}
 */
const FETCH_REASONS_BY_CODE = {
  connect_timeout: () => 'không kết nối được máy chủ (hết thời gian chờ)',
  slow_body: () => 'mạng quá chậm hoặc máy chủ ngừng trả lời',
  too_large: () => 'tệp tải về lớn bất thường nên đã bị bỏ',
  http_status: (text) => `máy chủ trả lời lỗi ${text.startsWith(HTTP_STATUS_PREFIX)
    ? text.slice(HTTP_STATUS_PREFIX.length) : text}`,
  read_failed: () => 'kết nối bị ngắt khi đang tải',
  checksum_mismatch: () => 'tệp tải về không khớp mã kiểm tra SHA-256 nên đã bị bỏ',
  unpack_failed: () => 'không giải nén được tệp tải về',
  write_failed: () => 'không ghi được vào thư mục công cụ',
  network_failed: () => 'không kết nối được máy chủ phát hành (kiểm tra kết nối mạng)',
};

/**
 * The code of a fetch failure that carries none, from the fetcher's texts.
 * @param {string} text
 */
function fetchCodeFromText(text) {
  if (text.includes('no connection within')) return 'connect_timeout';
  if (/less than .* for /.test(text)) return 'slow_body';
  if (text.includes('larger than')) return 'too_large';
  if (text.startsWith(HTTP_STATUS_PREFIX)) return 'http_status';
  if (text.startsWith('Failed reading bytes: ')) return 'read_failed';
  if (text.startsWith('Failed to verify ')) return 'checksum_mismatch';
  if (text.startsWith('Failed to unpack ')) return 'unpack_failed';
  if (text.startsWith('Failed writing binary: ')) return 'write_failed';
  if (text.startsWith('Failed to download ')) return 'network_failed';
  return '';
}

/**
 * The Vietnamese reason for a fetch's failure (yt-dlp or deno).
 * @param {unknown} error a rejection, or the text kept from one
 */
export function fetchFailureReason(error) {
  const text = errorText(error);
  const given = errorCode(error);
  const code = Object.hasOwn(FETCH_REASONS_BY_CODE, given) ? given : fetchCodeFromText(text);
  return code ? FETCH_REASONS_BY_CODE[code](text) : 'lỗi không xác định';
}
