// @ts-check
// One page: every part made for one window and joined to the others. Each
// call makes a page of its own, with its own state; nothing is shared
// between two pages but the modules' code.

import { createActions } from './actions.js';
import { createBridge } from './bridge.js';
import { createDom } from './dom.js';
import { createCards } from './downloads/cards.js';
import { createClipboard } from './downloads/clipboard.js';
import { createDownloader } from './downloads/downloader.js';
import { findElements } from './elements.js';
import { createEngines } from './engines.js';
import { createLibrary } from './library/library.js';
import { createNavigation } from './navigation.js';
import { createStatus } from './status.js';
import { createStudio } from './studio.js';

/**
 * Makes the page of `window`, whose document has been parsed. Nothing
 * reaches the native side before `start`.
 * @param {Window} window
 */
export function createApp(window) {
  const els = findElements(window.document);
  const dom = createDom(window.document);
  const bridge = createBridge(window);
  const status = createStatus(els.statusText);
  const actions = createActions({ bridge, status });
  const base = { window, els, dom, bridge, status };

  const refreshLibrary = () => {
    library.refreshLibrary();
  };

  // The parts that call each other are joined through functions, so each
  // can be made before the one it calls.
  const cards = createCards({ ...base, actions, onLibraryChanged: refreshLibrary });
  const downloader = createDownloader({ window, els, bridge, status, cards, onStarted: (url) => clipboard.started(url) });
  const clipboard = createClipboard({ window, els, dom, onDownload: () => downloader.startDownloadFlow() });
  const studio = createStudio({
    ...base, actions, onLibraryChanged: refreshLibrary, showStudioTab: () => navigation.switchTab('studio'),
  });
  const library = createLibrary({ ...base, actions, sendToStudio: studio.sendToStudio });
  const navigation = createNavigation({ window, els, actions, onLibraryTab: () => library.showTab() });
  const engines = createEngines({ ...base, onFfmpeg: studio.showEngineNotes });

  async function start() {
    navigation.wire();
    downloader.wire();
    clipboard.wire();
    studio.wire();
    library.wire();
    engines.wire();
    clipboard.startWatching();

    bridge.listen('download_progress', cards.handleDownloadProgress);
    bridge.listen('download_completed', cards.handleDownloadCompleted);
    bridge.listen('studio_progress', studio.handleStudioProgress);

    await engines.checkEngines();
    await library.refreshLibrary();
  }

  return {
    start,
    switchTab: navigation.switchTab,
    sendToStudio: studio.sendToStudio,
    moveConcatItem: studio.moveConcatItem,
    removeConcatItem: studio.removeConcatItem,
    refreshLibrary: library.refreshLibrary,
    startDownloadFlow: downloader.startDownloadFlow,
    createDownloadCard: cards.createDownloadCard,
  };
}
