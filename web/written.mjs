// The files a run wrote: listed with their sizes, each to view as text, to
// download as a plain file, or to keep as a file of the program. Names and
// contents enter the page as text, never as HTML.
import { textOrNull } from './files.mjs';

const $ = (id) => document.getElementById(id);

function download(name, bytes) {
  // Offered as a plain file, never opened as a page of this site.
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name.split('/').pop();
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

function viewFile(name, bytes) {
  const fileView = $('file-view');
  const text = textOrNull(bytes);
  fileView.textContent = text === null ? `${name}: ${bytes.length} bytes that are not UTF-8 text.` : text;
  fileView.dataset.name = name;
  fileView.hidden = false;
}


function button(label, action) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = label;
  b.addEventListener('click', action);
  return b;
}

// keep(name, bytes): the learner keeps a written file as one of the program's.
export function showWritten(files, listing, keep) {
  const shown = files.filter(([name]) => name !== listing);
  $('written').replaceChildren(...shown.map(([name, bytes]) => {
    const item = document.createElement('li');
    const label = document.createElement('span');
    label.className = 'file-name';
    label.textContent = name;
    item.append(label, ` (${bytes.length} bytes) `,
      button('View', () => viewFile(name, bytes)),
      button('Download', () => download(name, bytes)),
      button('Keep as a file', () => keep(name, bytes)));
    return item;
  }));
  $('files-panel').hidden = shown.length === 0;
}
