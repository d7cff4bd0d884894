// Renders the project's explanation of reports (doc/reports.md) into a page
// that ships with the playground, so that a report code links to its
// explanation offline as well. Only the Markdown that document uses is known:
// headings, paragraphs, lists, fenced code, tables, inline code, emphasis and
// links. Every character of the source is escaped: no HTML passes through.

const kEscapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export const escapeHtml = (s) => s.replace(/[&<>"']/g, (c) => kEscapes[c]);

// The anchor of a heading, as common Markdown hosts make it: "F16a" gives
// "f16a", "Reading a report" gives "reading-a-report".
export function slug(text) {
  return text.trim().toLowerCase().replace(/[^\p{L}\p{N}\s_-]/gu, '').replace(/\s/g, '-');
}

function inline(text, links) {
  const parts = text.split(/(`[^`]*`)/);
  return parts.map((part) => {
    if (part.startsWith('`') && part.endsWith('`') && part.length >= 2) return `<code>${escapeHtml(part.slice(1, -1))}</code>`;
    return escapeHtml(part)
      .replace(/\[([^\]]+)\]\(([^)\s]+)\)/g, (all, label, href) => {
        // Only links within the page or to ordinary web addresses.
        const ok = /^(#|https?:\/\/|[\w./-]+(#[\w-]*)?$)/.test(href) && !/^javascript:/i.test(href);
        const [file, anchor] = href.split('#');
        const target = links.has(file) ? links.get(file) + (anchor !== undefined ? `#${anchor}` : '') : href;
        return ok ? `<a href="${target}">${label}</a>` : label;
      })
      .replace(/\*\*([^*]+)\*\*/g, '<strong>$1</strong>')
      .replace(/(^|[^\w*])\*([^*\s][^*]*)\*/g, '$1<em>$2</em>');
  }).join('');
}

const kCodeHeading = /^((?:FX|F|I|P|R)\d+[a-z]?)\b/;

const cells = (row) => row.trim().replace(/^\|/, '').replace(/\|$/, '').split('|').map((c) => c.trim());

// colour(code, language): the HTML of a fenced block, or null for plain text.
// links: relative .md targets to rewrite ("guide.md" to "guide.html").
export function renderMarkdown(md, { colour = () => null, links = new Map() } = {}) {
  const lines = md.replace(/\r\n?/g, '\n').split('\n');
  const out = [];
  let para = [];
  const endPara = () => {
    if (para.length) out.push(`<p>${inline(para.join(' '), links)}</p>`);
    para = [];
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const fence = /^(```|~~~)\s*([\w-]*)/.exec(line);
    if (fence) {
      endPara();
      const body = [];
      for (i++; i < lines.length && !lines[i].startsWith(fence[1]); i++) body.push(lines[i]);
      const code = body.join('\n');
      const lang = fence[2] ? ` class="language-${fence[2]}"` : '';
      out.push(`<pre><code${lang}>${colour(code, fence[2]) ?? escapeHtml(code)}</code></pre>`);
      continue;
    }
    const heading = /^(#{1,6})\s+(.*?)\s*#*\s*$/.exec(line);
    if (heading) {
      endPara();
      const level = heading[1].length;
      // A heading that names a report code is anchored by the code alone,
      // whatever follows it: the page links #f11 for F11.
      const code = kCodeHeading.exec(heading[2]);
      const id = code ? code[1].toLowerCase() : slug(heading[2]);
      out.push(`<h${level} id="${escapeHtml(id)}">${inline(heading[2], links)}</h${level}>`);
      continue;
    }
    if (/^\s*\|/.test(line) && i + 1 < lines.length && /^\s*\|?\s*:?-+/.test(lines[i + 1])) {
      endPara();
      const head = cells(line).map((c) => `<th>${inline(c, links)}</th>`).join('');
      const rows = [];
      for (i += 2; i < lines.length && /^\s*\|/.test(lines[i]); i++) {
        rows.push(`<tr>${cells(lines[i]).map((c) => `<td>${inline(c, links)}</td>`).join('')}</tr>`);
      }
      i--;
      out.push(`<table><thead><tr>${head}</tr></thead><tbody>${rows.join('')}</tbody></table>`);
      continue;
    }
    const item = /^\s*(?:[-*+]|\d+\.)\s+(.*)$/.exec(line);
    if (item) {
      endPara();
      const ordered = /^\s*\d+\./.test(line);
      const items = [];
      for (; i < lines.length; i++) {
        const m = /^\s*(?:[-*+]|\d+\.)\s+(.*)$/.exec(lines[i]);
        if (m) items.push(m[1]);
        else if (/^\s+\S/.test(lines[i]) && items.length) items[items.length - 1] += ' ' + lines[i].trim();
        else break;
      }
      i--;
      const tag = ordered ? 'ol' : 'ul';
      out.push(`<${tag}>${items.map((t) => `<li>${inline(t, links)}</li>`).join('')}</${tag}>`);
      continue;
    }
    if (!line.trim()) endPara();
    else para.push(line.trim());
  }
  endPara();
  return out.join('\n');
}

// The anchors of the headings that name a report code (## F11, ## R02 ...).
export function reportAnchors(md) {
  const codes = [];
  for (const m of md.matchAll(/^#{1,6}\s+(.*)$/gm)) {
    const code = kCodeHeading.exec(m[1]);
    if (code) codes.push(code[1]);
  }
  return codes;
}
