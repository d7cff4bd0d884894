// The shipped programs every colouring test walks: the examples, the kit's
// starters and solutions, and the ```tamrel blocks of doc/*.md. Each is
// [name, text, folder to compile it in (for its includes)].
'use strict';
const fs = require('fs');
const path = require('path');

function shippedPrograms(sourceDir) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.name.endsWith('.tam')) found.push([path.relative(sourceDir, full), fs.readFileSync(full, 'latin1'), dir]);
    }
  };
  walk(path.join(sourceDir, 'examples'));
  walk(path.join(sourceDir, 'exercises'));
  const docDir = path.join(sourceDir, 'doc');
  if (fs.existsSync(docDir)) {
    for (const name of fs.readdirSync(docDir).filter((n) => n.endsWith('.md'))) {
      const text = fs.readFileSync(path.join(docDir, name), 'latin1');
      let n = 0;
      for (const m of text.matchAll(/^```tamrel[^\n]*\n([\s\S]*?)^```/gm)) {
        found.push([`doc/${name} block ${++n}`, m[1], path.join(sourceDir, 'examples')]);
      }
    }
  }
  return found;
}

module.exports = { shippedPrograms };
