// @ts-check
// The page's fixed elements, looked up once when a page is made (after the
// document has been parsed).

/**
 * @param {Document} document
 */
export function findElements(document) {
  /** @param {string} id */
  const byId = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
  /** @param {string} id */
  const input = (id) => /** @type {HTMLInputElement} */ (document.getElementById(id));
  /** @param {string} id */
  const select = (id) => /** @type {HTMLSelectElement} */ (document.getElementById(id));
  /** @param {string} id */
  const button = (id) => /** @type {HTMLButtonElement} */ (document.getElementById(id));
  /** @param {string} selector */
  const all = (selector) => /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll(selector));

  return {
    libraryCount: byId('library-count'),
    btnOpenFolder: button('btn-open-folder'),
    btnVisitWeb: button('btn-visit-web'),
    navTabs: all('.nav-tab[data-tab]'),
    panes: all('.tab-pane'),
    mainContent: /** @type {HTMLElement} */ (document.querySelector('.main-content')),
    tabLibrary: byId('tab-library'),

    clipboardBanner: byId('clipboard-banner'),
    clipboardUrl: byId('clipboard-url'),
    btnClipboardDl: button('btn-clipboard-dl'),
    btnClipboardDismiss: button('btn-clipboard-dismiss'),
    dropZone: byId('drop-zone'),
    urlInput: input('url-input'),
    btnPaste: button('btn-paste'),
    formatSelect: select('format-select'),
    btnStartDl: button('btn-start-dl'),
    queue: byId('queue-container'),

    subtabs: all('.studio-subtabs .nav-tab'),
    concatPanel: byId('subtab-concat-panel'),
    muxPanel: byId('subtab-mux-panel'),
    concatList: byId('concat-file-list'),
    concatPlaceholder: byId('concat-empty-placeholder'),
    btnAddConcat: button('btn-add-concat-video'),
    concatMode: select('concat-mode-select'),
    btnStartConcat: button('btn-start-concat'),
    concatProgressBox: byId('concat-progress-box'),
    concatStatus: byId('concat-status-text'),
    concatPercent: byId('concat-percent-text'),
    concatFill: byId('concat-progress-fill'),
    concatEta: byId('concat-eta-text'),
    btnCancelConcat: button('btn-cancel-concat'),
    muxVideoInput: input('mux-video-input'),
    muxAudioInput: input('mux-audio-input'),
    btnPickMuxVideo: button('btn-pick-mux-video'),
    btnPickMuxAudio: button('btn-pick-mux-audio'),
    btnStartMux: button('btn-start-mux'),
    muxProgressBox: byId('mux-progress-box'),
    muxStatus: byId('mux-status-text'),
    muxPercent: byId('mux-percent-text'),
    muxFill: byId('mux-progress-fill'),
    muxEta: byId('mux-eta-text'),
    btnCancelMux: button('btn-cancel-mux'),

    librarySearch: input('library-search'),
    librarySort: select('library-sort'),
    btnRefreshLibrary: button('btn-refresh-library'),
    btnLibraryOpenFolder: button('btn-library-open-folder'),
    libraryList: byId('library-list'),
    libraryEmpty: byId('library-empty'),
    libraryEmptyText: byId('library-empty-text'),

    statusText: byId('status-text'),
    toggleAutocapture: byId('toggle-autocapture'),
    engineYtdlp: byId('engine-ytdlp'),
    engineFfmpeg: byId('engine-ffmpeg'),
    engineJs: byId('engine-js'),
    linkMediaStudio: byId('link-media-studio'),
    linkReportBug: /** @type {HTMLAnchorElement} */ (byId('link-report-bug')),
  };
}

/** @typedef {ReturnType<typeof findElements>} Elements */
