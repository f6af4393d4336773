// @ts-check
// How the page reads a failure from the native side: the text to show, and
// the machine code that decides what the page says.

/**
 * The text of a rejection. The bridge rejects with an Error of the native
 * text carrying its code; anything else is a bug somewhere, but the user should still see something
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

/**
 * A fetch failure's Vietnamese reason, by the error code the native side
 * sends (the table of codes is in ARCHITECTURE.md); the native text stays in
 * the tooltips. The page never reads the text to choose.
 * @type {Readonly<Record<string, string>>}
 */
export const FETCH_FAILURE_REASONS = Object.freeze({
  connect_timeout: 'không kết nối được máy chủ (hết thời gian chờ)',
  slow_body: 'mạng quá chậm hoặc máy chủ ngừng trả lời',
  too_large: 'tệp tải về lớn bất thường nên đã bị bỏ',
  network_failed: 'không kết nối được máy chủ phát hành (kiểm tra kết nối mạng)',
  http_status: 'máy chủ phát hành trả lời bằng mã lỗi HTTP',
  read_failed: 'kết nối bị ngắt khi đang tải',
  checksum_unavailable: 'không tải được danh sách mã kiểm tra SHA-256 nên tệp tải về đã bị bỏ',
  checksum_mismatch: 'tệp tải về không khớp mã kiểm tra SHA-256 nên đã bị bỏ',
  unpack_failed: 'không giải nén được tệp tải về',
  write_failed: 'không ghi được vào thư mục công cụ',
});

/**
 * The Vietnamese reason for a fetch's failure (yt-dlp or deno), by its code.
 * @param {unknown} error a rejection of the bridge
 */
export function fetchFailureReason(error) {
  const code = errorCode(error);
  return Object.hasOwn(FETCH_FAILURE_REASONS, code) ? FETCH_FAILURE_REASONS[code] : 'lỗi không xác định';
}
