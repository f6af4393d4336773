// @ts-check
// Texts the page makes from numbers and paths. Pure: no page, no state.

/** @param {unknown} value @returns {value is number} */
export const isNumber = (value) => typeof value === 'number' && Number.isFinite(value);

/**
 * The last part of a path, or the whole text when it ends in "/".
 * @param {unknown} path
 */
export function fileName(path) {
  const text = String(path ?? '');
  return text.slice(text.lastIndexOf('/') + 1) || text;
}

/**
 * Sizes as yt-dlp writes them (binary units, two decimals), so that sizes
 * the page works out read like the ones yt-dlp reported.
 * @param {unknown} bytes
 */
export function formatBytes(bytes) {
  if (!isNumber(bytes) || bytes < 0) return '';
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${value}B` : `${value.toFixed(2)}${units[unit]}`;
}

/**
 * 75 -> "1:15", 3725 -> "1:02:05".
 * @param {number} seconds
 */
export function formatTimeLeft(seconds) {
  const total = Math.max(0, Math.round(seconds));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

/**
 * Where a tool was found, for the indicators' tooltips.
 * @param {string | null | undefined} source
 * @param {string} path
 */
export function sourceText(source, path) {
  if (source === 'tools_dir') return `trong thư mục công cụ: ${path}`;
  if (source === 'path') return `từ PATH: ${path}`;
  return path;
}
