// @ts-check
// The library tab: the media files of the download folder, searched and
// sorted, with open, reveal and "send to the studio" on each card. The
// chosen sort is remembered by the native side.

import { COLOR_BLUE, COLOR_GREEN } from '../dom.js';
import { LIBRARY_SORTS, isAudio, libraryRows, matchingRows, sortLibraryRows } from './rows.js';
import { createVirtualList } from './virtual-list.js';

/** @typedef {import('./rows.js').LibraryRow} LibraryRow */

const LIBRARY_SORT_PREFERENCE = 'librarySort';
const LIBRARY_OVERSCAN = 3;
// Used until a card on screen has been measured (and where nothing is laid out).
const LIBRARY_CARD_HEIGHT = 74;
const LIBRARY_EMPTY_FOLDER = 'Chưa có video nào trong thư mục tải về.';

/**
 * @param {{
 *   window: Window,
 *   els: import('../elements.js').Elements,
 *   dom: import('../dom.js').Dom,
 *   bridge: import('../bridge.js').Bridge,
 *   status: import('../status.js').Status,
 *   actions: import('../actions.js').Actions,
 *   sendToStudio: (path: string) => void,
 * }} deps
 */
export function createLibrary({ window, els, dom, bridge, status, actions, sendToStudio }) {
  const { el, icon, iconButton } = dom;
  const { invoke } = bridge;

  /** @type {LibraryRow[]} the last listing, in listing order */
  let libraryListing = [];
  let librarySort = 'default';
  let librarySortChosen = false;
  /** @type {LibraryRow[]} */
  let librarySorted = [];

  /** @param {LibraryRow} row */
  function libraryCard({ file }) {
    const name = String(file.name ?? '');
    const path = file.path;
    const audio = isAudio(file);
    const thumbIcon = audio
      ? icon('waveform', { fontSize: '26px', color: COLOR_GREEN })
      : icon('film-strip', { fontSize: '26px', color: COLOR_BLUE });

    const actionsNode = el('div', { className: 'library-actions' }, [
      iconButton('paste-btn', 'play', 'Mở', () => actions.openMediaFile(path)),
      iconButton('icon-btn', 'folder', '', () => actions.revealMediaFile(path), 'Xem trong Explorer'),
    ]);
    if (!audio) {
      actionsNode.append(iconButton('paste-btn', 'film-slate', 'Ghép', () => sendToStudio(path),
        'Ghép video này trong Studio'));
    }

    return el('div', { className: 'download-card library-card' }, [
      el('div', { className: 'download-thumb' }, [thumbIcon]),
      el('div', { className: 'download-info' }, [
        el('div', { className: 'download-title', text: name, title: name }),
        el('div', { className: 'download-meta' }, [
          el('span', { text: String(file.size_formatted ?? '') }),
          el('span', { text: '•' }),
          el('span', { text: String(file.ext ?? '').toUpperCase() }),
          el('span', { text: '•' }),
          el('span', { text: String(file.modified ?? '') }),
        ]),
      ]),
      actionsNode,
    ]);
  }

  /** @type {ReturnType<typeof createVirtualList<LibraryRow>>} */
  const list = createVirtualList({
    window,
    list: els.libraryList,
    scroller: els.mainContent,
    makeCard: libraryCard,
    cardHeight: LIBRARY_CARD_HEIGHT,
    overscan: LIBRARY_OVERSCAN,
  });

  /**
   * @param {LibraryRow[]} rows
   * @param {string} query
   */
  function drawLibrary(rows, query) {
    if (rows.length === 0) {
      els.libraryEmptyText.textContent = libraryListing.length > 0 && query
        ? `Không tìm thấy file nào khớp với “${query}”.`
        : LIBRARY_EMPTY_FOLDER;
    }
    els.libraryEmpty.style.display = rows.length === 0 ? 'block' : 'none';
    list.show(rows);
  }

  /**
   * The name, lower-cased, contains the query, lower-cased and not trimmed.
   * @param {string} query
   */
  function filterLibrary(query) {
    drawLibrary(matchingRows(librarySorted, query), query);
  }

  function redrawLibrary() {
    filterLibrary(els.librarySearch.value);
  }

  // A new listing is drawn in the chosen order and through the search that
  // the field holds, so what the field says and what the list shows agree.
  async function refreshLibrary() {
    let files;
    try {
      files = await invoke('get_downloads_list', { downloadDir: null });
    } catch (err) {
      console.error('Failed to load library:', err);
      return false;
    }
    libraryListing = libraryRows(files);
    list.clear();
    librarySorted = sortLibraryRows(libraryListing, librarySort);
    els.libraryCount.textContent = String(libraryListing.length);
    redrawLibrary();
    return true;
  }

  /** @param {string} order */
  function setLibrarySort(order) {
    librarySort = order;
    els.librarySort.value = order;
    librarySorted = sortLibraryRows(libraryListing, order);
    redrawLibrary();
  }

  async function loadLibrarySort() {
    let stored;
    try {
      stored = await invoke('get_preferences');
    } catch (err) {
      console.error('Failed to load preferences:', err);
      return;
    }
    const order = stored?.[LIBRARY_SORT_PREFERENCE];
    // A choice made while the answer was on its way wins.
    if (!librarySortChosen && LIBRARY_SORTS.includes(order) && order !== librarySort) setLibrarySort(order);
  }

  async function chooseLibrarySort() {
    const order = els.librarySort.value;
    if (!LIBRARY_SORTS.includes(order)) return;
    librarySortChosen = true;
    setLibrarySort(order);
    try {
      await invoke('set_preference', { name: LIBRARY_SORT_PREFERENCE, value: order });
    } catch (err) {
      console.error('Failed to save preference:', err);
    }
  }

  function libraryVisible() {
    return els.tabLibrary.classList.contains('active');
  }

  // Drawn at once for where the list now stands, then listed afresh.
  function showTab() {
    list.draw();
    refreshLibrary();
  }

  function wire() {
    els.librarySearch.addEventListener('input', () => filterLibrary(els.librarySearch.value));
    els.librarySort.addEventListener('change', chooseLibrarySort);
    els.btnRefreshLibrary.addEventListener('click', async () => {
      if (await refreshLibrary()) status.setStatus(`Đã làm mới thư viện: ${libraryListing.length} file.`);
    });
    const follow = () => {
      if (libraryVisible()) list.draw();
    };
    els.mainContent.addEventListener('scroll', follow, { passive: true });
    window.addEventListener('resize', follow);
    loadLibrarySort();
  }

  return { wire, refreshLibrary, showTab };
}
