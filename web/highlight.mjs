// Syntax colouring for the editor, driven by the TextMate grammar of
// editors/textmate: the build flattens the grammar into plain rules
// (flattenGrammar, under node) and the page splits a program into coloured
// runs with them (tokenize). The language's lexical rules stay in that one
// grammar; nothing here knows a keyword.

// The grammar's regular expressions are written for Oniguruma; the few
// constructs that JavaScript spells differently are rewritten, and a pattern
// that still does not compile is left out with a warning.
export function toJsRegex(source) {
  let flags = 'gd';
  let src = source;
  const inline = /^\(\?([imx]+)\)/.exec(src);
  if (inline) {
    src = src.slice(inline[0].length);
    if (inline[1].includes('i')) flags += 'i';
    if (inline[1].includes('x')) src = src.replace(/\\#/g, '\u0000').replace(/#.*$/gm, '').replace(/\s+/g, '').replace(/\u0000/g, '\\#');
  }
  src = src
    .replace(/\\h/g, '[0-9A-Fa-f]')
    .replace(/\\A/g, '^')
    .replace(/\\[zZ]/g, '$')
    .replace(/\\G/g, '')
    .replace(/\(\?>/g, '(?:')
    .replace(/([*+?}])\+/g, '$1');
  return new RegExp(onlyLineFeedEndsLines(src), flags);
}

// For Oniguruma only a line feed ends a line: `.` takes a CR and `$` does not
// stop before one, where JavaScript's multiline mode would. Outside
// character classes the three are spelled out.
function onlyLineFeedEndsLines(src) {
  let out = '';
  let inClass = false;
  for (let i = 0; i < src.length; i++) {
    const c = src[i];
    if (c === '\\') {
      out += c + (src[i + 1] ?? '');
      i++;
    } else if (inClass) {
      if (c === ']') inClass = false;
      out += c;
    } else if (c === '[') {
      inClass = true;
      out += c;
      if (src[i + 1] === ']') out += src[++i];  // a ] first in a class is a character
    } else {
      out += c === '.' ? '[^\n]' : c === '$' ? '(?=\n|(?![\\s\\S]))' : c === '^' ? '(?<![^\n])' : c;
    }
  }
  return out;
}

// Rules: { re, scope, captures } for a match, { re, end, scope, content,
// beginCaptures, endCaptures, patterns } for a region. The result is plain
// data (regex sources), so the build can write it as JSON.
export function flattenGrammar(tm, warn = () => {}) {
  const repo = tm.repository || {};
  const captureScopes = (caps) => {
    const out = {};
    for (const [group, cap] of Object.entries(caps || {})) if (cap && cap.name) out[group] = cap.name;
    return out;
  };
  const check = (src, where) => {
    try {
      toJsRegex(src);
      return true;
    } catch (e) {
      warn(`${where}: ${e.message}`);
      return false;
    }
  };
  const expand = (patterns, seen) => {
    const out = [];
    for (const p of patterns || []) {
      if (p.include) {
        const key = p.include === '$self' || p.include === '$base' ? '$self' : p.include.replace(/^#/, '');
        if (seen.has(key)) continue;
        const target = key === '$self' ? tm : repo[key];
        if (!target) { warn(`unknown include ${p.include}`); continue; }
        // A repository entry is one rule, or a list of rules under "patterns".
        const rules = target.match || target.begin ? [target] : target.patterns || [];
        out.push(...expand(rules, new Set([...seen, key])));
      } else if (p.match) {
        if (check(p.match, p.name || 'match')) out.push({ match: p.match, scope: p.name || '', captures: captureScopes(p.captures) });
      } else if (p.begin && p.end) {
        if (!check(p.begin, p.name || 'begin') || !check(p.end, p.name || 'end')) continue;
        out.push({
          begin: p.begin, end: p.end, scope: p.name || '', content: p.contentName || p.name || '',
          beginCaptures: captureScopes(p.beginCaptures || p.captures),
          endCaptures: captureScopes(p.endCaptures || p.captures),
          patterns: expand(p.patterns, seen),
        });
      } else if (p.patterns) {
        out.push(...expand(p.patterns, seen));
      }
    }
    return out;
  };
  return { scopeName: tm.scopeName || '', patterns: expand(tm.patterns, new Set(['$self'])) };
}

function compileRules(rules) {
  return rules.map((r) => (r.begin
    ? { ...r, re: toJsRegex(r.begin), endRe: toJsRegex(r.end), patterns: compileRules(r.patterns) }
    : { ...r, re: toJsRegex(r.match) }));
}

export function compileGrammar(flat) {
  return { patterns: compileRules(flat.patterns || []) };
}

// Splits text into runs [{ text, scope }] that cover it exactly, in order;
// a scope is a path of names, outermost first ("string.quoted
// constant.character.escape"). Regions (comments, texts) may span lines.
export function tokenize(text, grammar) {
  const runs = [];
  const emit = (s, scope) => {
    if (!s) return;
    const last = runs[runs.length - 1];
    if (last && last.scope === scope) last.text += s;
    else runs.push({ text: s, scope });
  };
  // A match with coloured groups: the groups in order, the rest in `scope`.
  // A group's scope is nested in the match's, as a path of names.
  const within = (outer, inner) => (outer && inner ? `${outer} ${inner}` : outer || inner || '');
  const emitMatch = (m, caps, scope) => {
    let at = m.index;
    const end = m.index + m[0].length;
    const groups = [];
    for (const [g, name] of Object.entries(caps || {})) {
      const span = m.indices && m.indices[Number(g)];
      if (span && Number(g) > 0) groups.push([span[0], span[1], name]);
    }
    groups.sort((a, b) => a[0] - b[0]);
    const whole = within(scope, caps && caps['0']);
    for (const [s, e, name] of groups) {
      if (s < at) continue;
      emit(text.slice(at, s), whole);
      emit(text.slice(s, e), within(whole, name));
      at = e;
    }
    emit(text.slice(at, end), whole);
  };
  const stack = [];
  let pos = 0;
  let stuckAt = -1;
  // The next match of each pattern, kept while it lies ahead: searching again
  // from further on would find the same one, and a rare pattern would
  // otherwise scan the rest of the text at every step.
  const ahead = new Map();
  const next = (re) => {
    const known = ahead.get(re);
    if (known !== undefined && (known === null || known.index >= pos)) return known;
    re.lastIndex = pos;
    const m = re.exec(text);
    ahead.set(re, m);
    return m;
  };
  while (pos < text.length) {
    const region = stack[stack.length - 1];
    const base = region ? region.content : '';
    let best = null;
    const consider = (re, rule, isEnd) => {
      const m = next(re);
      if (m && (!best || m.index < best.m.index)) best = { m, rule, isEnd };
    };
    if (region) consider(region.endRe, region, true);
    for (const rule of region ? region.patterns : grammar.patterns) consider(rule.re, rule, false);
    if (!best) {
      emit(text.slice(pos), base);
      break;
    }
    const { m, rule, isEnd } = best;
    emit(text.slice(pos, m.index), base);
    if (m[0].length === 0 && (m.index === stuckAt || !rule.begin || isEnd)) {
      // An empty match would not move on: take one character as it is.
      emit(text[m.index] || '', base);
      pos = m.index + 1;
      continue;
    }
    stuckAt = m[0].length === 0 ? m.index : -1;
    if (isEnd) {
      emitMatch(m, rule.endCaptures, rule.scope);
      stack.pop();
    } else if (rule.begin) {
      emitMatch(m, rule.beginCaptures, rule.scope);
      stack.push(rule);
    } else {
      emitMatch(m, rule.captures, within(base, rule.scope));
    }
    pos = m.index + m[0].length;
  }
  return runs;
}

// The CSS classes of a scope path: "keyword.control.tamrel" gives
// "tm-keyword tm-keyword-control"; each name of a path adds its own.
export function scopeClass(scope) {
  const classes = new Set();
  for (const name of scope.split(' ').filter(Boolean)) {
    const parts = name.split('.');
    classes.add(`tm-${parts[0]}`);
    if (parts.length > 1) classes.add(`tm-${parts[0]}-${parts[1]}`);
  }
  return [...classes].join(' ');
}
