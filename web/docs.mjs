// The documents shipped with the page (the guide, the explanation of the
// report codes), rendered at build time by markdown-it with HTML off: every
// character of the source is escaped, no HTML passes through. Headings get
// the anchors common Markdown hosts give them, a report code's heading the
// code itself ("## F16a: ..." is #f16a). Each example of the guide carries a
// link that opens it in the playground: its program, input and data files.
import MarkdownIt from 'markdown-it';
import { encodeProgram } from './share.mjs';

const kCodeHeading = /^((?:FX|F|I|P|R)\d+[a-z]?)\b/;
const kInputs = new Set(['tamrel', 'data', 'stdin', 'args', 'generate']);
const kResults = new Set(['output', 'stderr', 'file']);

// "F16a" gives "f16a", "Reading a report" gives "reading-a-report".
export function slug(text) {
  return text.trim().toLowerCase().replace(/[^\p{L}\p{N}\s_-]/gu, '').replace(/\s/g, '-');
}

const headingId = (text) => {
  const code = kCodeHeading.exec(text);
  return code ? code[1].toLowerCase() : slug(text);
};

// The codes that have an entry of their own.
export function reportAnchors(md) {
  return [...md.matchAll(/^#{2,}\s+((?:FX|F|I|P|R)\d+[a-z]?)\b/gm)].map((m) => m[1]);
}

const kind = (token) => token.info.trim().split(/\s+/)[0] || '';
const argOf = (token) => token.info.trim().split(/\s+/).slice(1).join(' ');

// The examples of a document, as the document tests read them: a run of
// fenced blocks, inputs first, results after; an input after a result, or a
// heading, starts the next one. Returns [{ last: the last input token,
// program: { main, files, stdin }, options: the command line's options,
// results: [{ kind, arg, text }] }] for the examples with a program.
export function examplesOf(tokens) {
  const examples = [];
  let current = null;
  for (const t of tokens) {
    if (t.type === 'heading_open') current = null;
    if (t.type !== 'fence') continue;
    const k = kind(t);
    if (kInputs.has(k)) {
      if (!current || current.results.length) {
        current = { blocks: [], results: [] };
        examples.push(current);
      }
      current.blocks.push(t);
    } else if (kResults.has(k) && current) {
      current.results.push({ kind: k, arg: argOf(t), text: t.content });
    }
  }
  return examples.map(({ blocks, results }) => ({
    last: blocks[blocks.length - 1], program: programOf(blocks), options: optionsOf(blocks), results,
  })).filter((e) => e.program);
}

const optionsOf = (blocks) => blocks.filter((b) => kind(b) === 'args')
  .flatMap((b) => b.content.split('\n').filter((a) => a.startsWith('-')));

// The examples of a Markdown text, as above.
export function documentExamples(md) {
  return examplesOf(new MarkdownIt({ html: false }).parse(md, {}));
}

function programOf(blocks) {
  const files = [];
  let stdin = '';
  let main = null;
  for (const b of blocks) {
    const k = kind(b);
    if (k === 'tamrel') files.push([argOf(b) || 'prog.tam', b.content]);
    else if (k === 'data') files.push([argOf(b), b.content]);
    else if (k === 'stdin') stdin = b.content;
    else if (k === 'args') {
      const name = b.content.split('\n').find((a) => a && !a.startsWith('-'));
      if (name) main = /\.\w+$/.test(name) ? name : `${name}.tam`;
    }
  }
  if (!files.some(([name]) => name.endsWith('.tam'))) return null;
  if (!main || !files.some(([name]) => name === main)) main = files.find(([name]) => name.endsWith('.tam'))[0];
  return { main, files, stdin };
}

// colour(code, language): the HTML of a fenced block's text, or null.
// links: Map of .md files to the pages they become. playground: the page's
// address, for the examples' links (none when null).
export async function renderDoc(md, { colour = () => null, links = new Map(), playground = null } = {}) {
  const it = new MarkdownIt({ html: false, highlight: (code, lang) => colour(code, lang) || '' });
  const tokens = it.parse(md, {});
  tokens.forEach((t, i) => {
    if (t.type === 'heading_open') t.attrSet('id', headingId(tokens[i + 1].content));
    for (const link of (t.children || []).filter((c) => c.type === 'link_open')) {
      const [file, anchor] = link.attrGet('href').split('#');
      if (links.has(file)) link.attrSet('href', links.get(file) + (anchor !== undefined ? `#${anchor}` : ''));
    }
  });
  const opens = new Map();
  if (playground) {
    for (const { last, program } of examplesOf(tokens)) opens.set(last, playground + await encodeProgram(program));
  }
  const fence = it.renderer.rules.fence;
  it.renderer.rules.fence = (list, at, options, env, self) => {
    const html = fence(list, at, options, env, self);
    const open = opens.get(list[at]);
    return open ? `${html}<p class="open-example"><a href="${it.utils.escapeHtml(open)}">Open in the playground</a></p>\n` : html;
  };
  return it.renderer.render(tokens, it.options, {});
}
