// @ts-check
// Small DOM builders. Outside text (titles, links, file names, paths) only
// ever reaches the page through textContent or attributes set on nodes, and
// every button gets a listener, never handler text: a file called
// `<img onerror=...>` stays a file name.

/**
 * @typedef {{ className?: string, id?: string, text?: string, title?: string,
 *   style?: Partial<CSSStyleDeclaration> }} ElementOptions
 */

/** @param {Document} document */
export function createDom(document) {
  /**
   * @template {keyof HTMLElementTagNameMap} K
   * @param {K} tag
   * @param {ElementOptions} [options]
   * @param {(Node | string)[]} [children]
   * @returns {HTMLElementTagNameMap[K]}
   */
  function el(tag, { className, id, text, title, style } = {}, children = []) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (id) node.id = id;
    if (text !== undefined) node.textContent = text;
    if (title !== undefined) node.title = title;
    if (style) Object.assign(node.style, style);
    for (const child of children) node.append(child);
    return node;
  }

  /**
   * @param {string} name a Phosphor icon name
   * @param {Partial<CSSStyleDeclaration>} [style]
   */
  function icon(name, style) {
    return el('i', { className: `ph-bold ph-${name}`, style });
  }

  /**
   * @param {string} className
   * @param {string} iconName
   * @param {string} label "" for an icon alone
   * @param {(event: MouseEvent) => void} onClick
   * @param {string} [title]
   */
  function iconButton(className, iconName, label, onClick, title) {
    const button = el('button', { className, title }, [icon(iconName)]);
    if (label) button.append(el('span', { text: label }));
    button.addEventListener('click', onClick);
    return button;
  }

  /**
   * @param {string} className
   * @param {string} text
   * @param {(event: MouseEvent) => void} onClick
   */
  function textButton(className, text, onClick) {
    const button = el('button', { className, text });
    button.addEventListener('click', onClick);
    return button;
  }

  return { el, icon, iconButton, textButton };
}

/** @typedef {ReturnType<typeof createDom>} Dom */

/**
 * A new card goes to the top of its list, which on a short window can be
 * below the fold: scroll just enough to show it whole.
 * @param {Element} node
 */
export function bringIntoView(node) {
  node.scrollIntoView?.({ block: 'nearest' });
}

export const COLOR_GREEN = '#2ea043';
export const COLOR_RED = '#f85149';
export const COLOR_AMBER = '#e3b341';
export const COLOR_BLUE = '#58a6ff';
export const COLOR_GREY = '#8b949e';
