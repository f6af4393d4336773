// Links meant for a new window (target "_blank", or Ctrl/Shift held) open
// in the desktop's default handler rather than in the program's window.
// Only web, mail and telephone addresses; every other click is left alone.
(() => {
  'use strict';
  const bridge = window.tovira;
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);

  function linkOf(event) {
    for (const node of event.composedPath()) {
      if (node instanceof HTMLAnchorElement) return node;
    }
    return null;
  }

  function targetOf(link) {
    if (link.hasAttribute('target')) return link.target;
    const base = document.querySelector('base[target]');
    return base ? base.target : '';
  }

  // Listening on the window in the bubbling phase runs after the page's own
  // handlers, so a click that the page cancelled is seen as cancelled.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = linkOf(event);
    if (!link || !link.href) return;
    if (targetOf(link) !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    bridge.invoke('open_url', { url: url.href }).catch((error) => console.error('open_url:', error));
  });
})();
