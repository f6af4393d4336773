// @ts-check
// The page's entry: the page of this window, started once the document is
// parsed. The parts are in js/ (see js/app.js).

import { createApp } from './js/app.js';

document.addEventListener('DOMContentLoaded', () => createApp(window).start(), { once: true });
