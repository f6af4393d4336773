// The page's modules as the program serves them: each checked by the type
// checker, and each reached from main.js (a module nothing imports is dead).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../ui');
const modules = ['main.js', ...readdirSync(path.join(UI_DIR, 'js'), { recursive: true })
  .filter((name) => name.endsWith('.js'))
  .map((name) => path.join('js', name))];

test('every module of the page asks for type checking on its first line', () => {
  for (const name of modules) {
    assert.equal(readFileSync(path.join(UI_DIR, name), 'utf8').split('\n')[0], '// @ts-check', name);
  }
});

test('every module is imported, from main.js on, by a relative path that exists', () => {
  const reached = new Set();
  const visit = (name) => {
    if (reached.has(name)) return;
    reached.add(name);
    const text = readFileSync(path.join(UI_DIR, name), 'utf8');
    for (const [, target] of text.matchAll(/^(?:import|export) [^'"]*?from '([^']+)';$/gm)) {
      assert.match(target, /^\.\.?\/.*\.js$/, `${name} imports ${target}`);
      visit(path.join(path.dirname(name), target));
    }
  };
  visit('main.js');
  // types.js holds only types, named in comments.
  const unreached = modules.filter((name) => !reached.has(name) && name !== path.join('js', 'types.js'));
  assert.deepEqual(unreached, []);
});
