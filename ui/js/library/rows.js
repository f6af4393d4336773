// @ts-check
// The library's rows: the listing's files as the search and the sorts see
// them. Pure: no page, no state.

/** @typedef {import('../types.js').LibraryFile} LibraryFile */
/** @typedef {{ file: LibraryFile, lower: string }} LibraryRow */

export const LIBRARY_SORTS = ['default', 'newest', 'name'];

const nameCollator = new Intl.Collator('vi', { numeric: true, sensitivity: 'base' });

/**
 * The native side says what each file is; anything else shows as a video.
 * @param {LibraryFile} file
 */
export function isAudio(file) {
  return file.kind === 'audio';
}

/**
 * One row per entry of a listing, in listing order, with the lower-cased
 * name that the search compares against; what is not an object is left out.
 * @param {unknown} files
 * @returns {LibraryRow[]}
 */
export function libraryRows(files) {
  return (Array.isArray(files) ? files : [])
    .filter((file) => file && typeof file === 'object')
    .map((file) => ({ file, lower: String(file.name ?? '').toLowerCase() }));
}

/** @param {LibraryRow} row */
function modifiedTime(row) {
  const ms = row.file.modified_ms;
  return Number.isFinite(ms) ? /** @type {number} */ (ms) : 0;
}

/**
 * The rows in an order of LIBRARY_SORTS. Array sort is stable: equal keys
 * keep the listing's order.
 * @param {LibraryRow[]} rows
 * @param {string} order
 */
export function sortLibraryRows(rows, order) {
  if (order === 'newest') return [...rows].sort((a, b) => modifiedTime(b) - modifiedTime(a));
  if (order === 'name') return [...rows].sort((a, b) => nameCollator.compare(a.file.name, b.file.name));
  return rows;
}

/**
 * The rows whose name, lower-cased, contains the query, lower-cased and
 * not trimmed.
 * @param {LibraryRow[]} rows
 * @param {string} query
 */
export function matchingRows(rows, query) {
  if (!query) return rows;
  const needle = query.toLowerCase();
  return rows.filter((row) => row.lower.includes(needle));
}
