// The page: gathers the data sets and the fields, hands them to the engine (torvanew.js, the
// command line's library compiled to WebAssembly) on every change, and shows what it gives back.
// Nothing leaves the page: the downloads are made here, from the engine's texts.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  let engine = null;
  let dropped = [];            // {name, text} of files dropped or opened, beyond the text box
  let excluded = [];           // the lines left out as the engine read the field ("4,0,0")
  const urls = [];             // object URLs of the last result, revoked on the next

  // ---- input ------------------------------------------------------------------------------

  function typedcsv() {
    const rows = [...$('typed').tBodies[0].rows];
    const lines = rows
      .map((tr) => [...tr.querySelectorAll('input')].map((i) => i.value.trim()))
      .filter((v) => v.slice(0, 4).every((x) => x !== ''));
    if (lines.length === 0) return null;
    return 'h,k,l,two_theta,sigma\n' + lines.map((v) => v.join(',')).join('\n') + '\n';
  }

  function knowntext() {
    if (!$('known-on').checked) return '';
    const parts = [];
    for (const [id, key] of [['k-zero', 'zero'], ['k-displacement', 'displacement'], ['k-mu', 'mu'],
      ['k-thickness', 'thickness'], ['k-slit', 'slit']]) {
      const v = $(id).value.trim();
      if (v !== '') parts.push(key + '=' + v);
    }
    return parts.join(',');
  }

  function termstext() {
    if ($('known-on').checked) return '';
    const mode = document.querySelector('input[name=mode]:checked').value;
    if (mode !== 'listed') return mode;
    const terms = [...document.querySelectorAll('input[name=term]:checked')].map((c) => c.value);
    return terms.length ? terms.join(',') : 'none';
  }

  function request() {
    const files = [];
    const text = $('text').value;
    if (text.trim() !== '') files.push({ name: $('name').value.trim() || 'pasted', text });
    for (const f of dropped) files.push(f);
    const typed = typedcsv();
    if (typed) files.push({ name: 'typed', text: typed });
    return {
      files,
      format: $('format').value,
      terms: termstext(),
      known: knowntext(),
      wavelength: $('wavelength').value.trim(),
      system: $('system').value,
      cell: $('cell').value.trim(),
      radius: $('radius').value.trim(),
      sigma: $('sigma').checked,
      sigmaFloor: $('sigma-floor').value.trim(),
      // The mode's own choices go with the mode: not while known corrections stand for it.
      rejectOutliers: $('reject-outliers').checked && !$('reject-outliers').matches(':disabled'),
      level: $('level').matches(':disabled') ? '' : $('level').value.trim(),
      exclude: $('exclude').value,
    };
  }

  // ---- output -----------------------------------------------------------------------------

  function el(tag, attrs, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (k === 'class') e.className = v;
      else if (k === 'text') e.textContent = v;
      else e.setAttribute(k, v);
    }
    for (const c of children) if (c != null) e.append(c);
    return e;
  }

  function blobUrl(text, type) {
    const url = URL.createObjectURL(new Blob([text], { type }));
    urls.push(url);
    return url;
  }

  function download(label, filename, text, type) {
    window.torvanewPage.downloads[filename] = text;
    return el('a', { class: 'button', href: blobUrl(text, type), download: filename, 'data-kind': filename }, label);
  }

  function image(svg, alt) {
    return el('img', { src: blobUrl(svg, 'image/svg+xml'), alt, class: 'plot' });
  }

  const columns = ['h', 'k', 'l', '2θ obs', '2θ corr', '2θ calc', 'Δ2θ', 'd obs (Å)', 'd calc (Å)', 'Δd (Å)',
    'leverage', 't'];

  // The field of the lines left out, with one triple more or one less: the engine reads it, as
  // --exclude once for each.
  function setexcluded(list) {
    $('exclude').value = list.join(' ');
    refresh();
  }

  function linetable(set) {
    const head = el('tr', {}, ...columns.map((c) => el('th', { scope: 'col', text: c })),
      el('th', { scope: 'col', text: 'flag' }),
      el('th', { scope: 'col' }, el('span', { class: 'visually-hidden', text: 'Exclude or include' })));
    const body = el('tbody');
    for (const line of set.lines) {
      const hkl = line.fields.slice(0, 3).join(',');
      const what = line.fields.slice(0, 3).join(' ') + ' at ' + line.fields[3];
      const flag = line.excluded ? 'excluded' : line.rejected ? 'rejected' : line.outlier ? 'outlier'
        : line.highLeverage ? 'high leverage' : '';
      const button = line.excluded
        ? el('button', { type: 'button', class: 'include', 'aria-label': 'Include line ' + what + ' again' }, 'Include')
        : el('button', { type: 'button', class: 'exclude', 'aria-label': 'Exclude line ' + what }, 'Exclude');
      button.addEventListener('click', () =>
        setexcluded(line.excluded ? excluded.filter((x) => x !== hkl) : [...excluded, hkl]));
      const tr = el('tr', { class: flag.replace(' ', '-'), 'data-hkl': hkl },
        ...line.fields.map((f) => el('td', { text: f })),
        el('td', { text: line.leverage }), el('td', { text: line.rstudent }),
        el('td', { text: flag }), el('td', {}, button));
      body.append(tr);
    }
    return el('div', { class: 'scroll' },
      el('table', { class: 'lines' },
        el('caption', { text: 'Lines (the report\'s d-spacing table); an outlier or a high-leverage line is ' +
          'marked; Exclude leaves a line out of every data set as the field above does and refines again, ' +
          'Include brings it back' }),
        el('thead', {}, head), body));
  }

  // RFC 4180 records, as the series table writes them.
  function csvrecords(text) {
    const rows = [];
    let row = [], field = '', quoted = false;
    for (let i = 0; i < text.length; ++i) {
      const c = text[i];
      if (quoted) {
        if (c === '"' && text[i + 1] === '"') { field += '"'; ++i; }
        else if (c === '"') quoted = false;
        else field += c;
      } else if (c === '"') quoted = true;
      else if (c === ',') { row.push(field); field = ''; }
      else if (c === '\r') { /* ended by the \n */ }
      else if (c === '\n') { row.push(field); rows.push(row); row = []; field = ''; }
      else field += c;
    }
    return rows;
  }

  function seriestable(csv) {
    const rows = csvrecords(csv);
    const keep = ['file', 'status', 'mode', 'lines', 'a', 'a_esd', 'b', 'b_esd', 'c', 'c_esd', 'alpha', 'beta', 'gamma',
      'volume', 'volume_esd'];
    const at = keep.map((k) => rows[0].indexOf(k)).filter((i) => i >= 0);
    const head = el('tr', {}, ...at.map((i) => el('th', { scope: 'col', text: rows[0][i] })));
    const body = el('tbody', {}, ...rows.slice(1).map((r) => el('tr', {}, ...at.map((i) => el('td', { text: r[i] })))));
    return el('div', { class: 'scroll' },
      el('table', { class: 'series' }, el('caption', { text: 'The series (the CSV table\'s main columns; full precision)' }),
        el('thead', {}, head), body));
  }

  function show(r) {
    while (urls.length) URL.revokeObjectURL(urls.pop());
    const errors = $('errors');
    errors.replaceChildren();
    const complaints = [];
    if (r.usage) complaints.push(...r.usage.trimEnd().split('\n'));
    for (const s of r.sets) if (s.complaint) complaints.push('torvanew: ' + s.complaint);
    for (const c of complaints) errors.append(el('p', { text: c }));

    const results = $('results');
    const downloads = $('downloads');
    const series = $('series');
    results.replaceChildren();
    downloads.replaceChildren();
    series.replaceChildren();
    window.torvanewPage.downloads = {};
    if (r.status !== 2) excluded = r.excluded;
    const refined = r.sets.filter((s) => !s.complaint);
    $('status').textContent = r.status === 2 ? 'Not refined: see the error beside the input.'
      : r.sets.length === 0 ? 'Paste, drop or type a line list.'
        : refined.length + ' of ' + r.sets.length + (r.sets.length === 1 ? ' data set' : ' data sets') + ' refined' +
          (r.status === 0 ? '.' : '; the errors are beside the input.');
    if (r.status === 2 || r.sets.length === 0) return;

    for (const s of r.sets) {
      const article = el('article', { class: 'set', 'data-name': s.name }, el('h3', { text: s.name }));
      for (const n of s.notes) article.append(el('p', { class: 'note', text: n }));
      if (s.complaint) {
        article.append(el('p', { class: 'error', text: 'torvanew: ' + s.complaint }));
      } else {
        article.append(el('pre', { class: 'block', tabindex: '0', 'aria-label': 'Result of ' + s.name, text: s.block }));
        article.append(image(s.plot, 'Residual plot of ' + s.name + ': corrected minus calculated two-theta against two-theta'));
        article.append(linetable(s));
      }
      results.append(article);
    }
    if (refined.length) {
      downloads.append(download('CIF', 'torvanew.cif', r.cif, 'chemical/x-cif'),
        download('JSON', 'torvanew.json', r.json, 'application/json'),
        download('CSV table', 'torvanew.csv', r.table, 'text/csv'),
        download('Report', 'torvanew.out', r.report, 'text/plain'));
    }
    if (r.sets.length > 1) {
      series.append(el('h2', { text: 'Series' }), seriestable(r.table),
        image(r.seriesPlot, 'The cell parameters of the data sets, one panel each, in the order of the data sets'));
    }
  }

  let pending = 0;
  function refresh() {
    if (!engine) return;
    clearTimeout(pending);
    pending = setTimeout(() => {
      const r = engine.refine(request());
      show(r);
      document.body.dataset.refined = String(Number(document.body.dataset.refined || 0) + 1);
    }, 0);
  }

  // ---- events -----------------------------------------------------------------------------

  function newdata() {
    refresh();
  }

  function listdropped() {
    const box = $('dropped');
    box.replaceChildren();
    if (dropped.length === 0) return;
    const list = el('ul', { class: 'files', 'aria-label': 'Files dropped or opened' });
    dropped.forEach((f, i) => {
      const b = el('button', { type: 'button', 'aria-label': 'Remove ' + f.name }, '×');
      b.addEventListener('click', () => {
        dropped.splice(i, 1);
        listdropped();
        newdata();
      });
      list.append(el('li', {}, f.name + ' ', b));
    });
    box.append(list);
  }

  async function takefiles(fileList) {
    const files = await Promise.all([...fileList].map(async (f) => ({ name: f.name, text: await f.text() })));
    if (files.length === 1 && dropped.length === 0) {
      $('text').value = files[0].text;
      $('name').value = files[0].name;
    } else {
      dropped.push(...files);
    }
    listdropped();
    newdata();
  }

  function addline(values) {
    const tr = document.createElement('tr');
    ['h', 'k', 'l', '2θ', 'σ'].forEach((what, i) => {
      const input = el('input', { type: 'text', inputmode: 'decimal', size: i < 3 ? '3' : '9', 'aria-label': what });
      input.value = values ? values[i] ?? '' : '';
      input.addEventListener('input', newdata);
      tr.append(el('td', {}, input));
    });
    const b = el('button', { type: 'button', 'aria-label': 'Remove this line' }, '×');
    b.addEventListener('click', () => {
      tr.remove();
      newdata();
    });
    tr.append(el('td', {}, b));
    $('typed').tBodies[0].append(tr);
    return tr;
  }

  function wire() {
    $('text').addEventListener('input', newdata);
    $('name').addEventListener('input', newdata);
    $('files').addEventListener('change', (e) => takefiles(e.target.files));
    const drop = $('drop');
    drop.addEventListener('dragover', (e) => {
      e.preventDefault();
      drop.classList.add('over');
    });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    drop.addEventListener('drop', (e) => {
      e.preventDefault();
      drop.classList.remove('over');
      if (e.dataTransfer.files.length) takefiles(e.dataTransfer.files);
    });
    $('example').addEventListener('click', () => {
      $('text').value = document.getElementById('example-data').textContent.replace(/^\n/, '');
      $('name').value = 'TORVA.TVA';
      newdata();
    });
    $('clear').addEventListener('click', () => {
      $('text').value = '';
      dropped = [];
      listdropped();
      newdata();
    });
    $('add-line').addEventListener('click', () => addline().querySelector('input').focus());
    for (const id of ['wavelength', 'system', 'cell', 'radius', 'format', 'known-on', 'k-zero', 'k-displacement',
      'k-mu', 'k-thickness', 'k-slit', 'sigma', 'sigma-floor', 'reject-outliers', 'level', 'exclude']) {
      $(id).addEventListener('input', refresh);
    }
    for (const e of document.querySelectorAll('input[name=mode], input[name=term]')) {
      e.addEventListener('change', () => {
        if (e.name === 'term') document.querySelector('input[name=mode][value=listed]').checked = true;
        refresh();
      });
    }
    $('known-on').addEventListener('change', () => {
      $('mode-box').disabled = $('known-on').checked;
      refresh();
    });
  }

  // The page's hooks for its tests and for scripts: the data sets to refine, and the texts that
  // the download links offer (a page opened from disk cannot fetch its own blob: addresses).
  window.torvanewPage = {
    downloads: {},
    setFiles(files) {
      $('text').value = '';
      dropped = files.slice();
      listdropped();
      newdata();
    },
  };

  wire();
  // The command line's defaults and anode names, from the engine.
  function takedefaults(d) {
    $('sigma-floor').placeholder = 'default ' + d.sigmaFloor;
    $('level').placeholder = d.level;
    $('anodes').replaceChildren(...d.anodes.map((a) => el('option', { value: a })));
  }

  createTorvanew().then((m) => {
    engine = m;
    takedefaults(engine.defaults());
    document.body.dataset.ready = 'true';
    refresh();
  }, (e) => {
    $('status').textContent = 'The engine did not load: ' + e;
  });
})();
