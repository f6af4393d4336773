// @ts-check
// The tabs, the header's buttons and the status bar's links.

export const PRODUCT_URL = 'https://tovira.halvern.com/';

/**
 * @param {{
 *   window: Window,
 *   els: import('./elements.js').Elements,
 *   actions: import('./actions.js').Actions,
 *   onLibraryTab: () => void,
 * }} deps `onLibraryTab` hears each selection of the library tab
 */
export function createNavigation({ window, els, actions, onLibraryTab }) {
  /** @param {string} tabName */
  function switchTab(tabName) {
    for (const tab of els.navTabs) {
      tab.classList.toggle('active', tab.dataset.tab === tabName);
    }
    for (const pane of els.panes) {
      pane.classList.toggle('active', pane.id === `tab-${tabName}`);
    }
    if (tabName === 'library') onLibraryTab();
  }

  function wire() {
    for (const tab of els.navTabs) {
      tab.addEventListener('click', () => switchTab(String(tab.dataset.tab)));
    }
    els.linkMediaStudio.addEventListener('click', (event) => {
      event.preventDefault();
      switchTab('studio');
    });
    els.btnOpenFolder.addEventListener('click', actions.openDownloadFolder);
    els.btnLibraryOpenFolder.addEventListener('click', actions.openDownloadFolder);

    els.btnVisitWeb.title = `Trang chủ ${new URL(PRODUCT_URL).host}`;
    els.btnVisitWeb.addEventListener('click', () => window.open(PRODUCT_URL, '_blank'));
    els.linkReportBug.href = PRODUCT_URL;
  }

  return { wire, switchTab };
}
