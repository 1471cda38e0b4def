// Records a Chrome performance trace of a local test page, the way the performance tools do
// (Tracing.start with Chrome's default categories, events gathered from Tracing.dataCollected),
// and writes the events as one compact JSON array.
//   [TRACE_CATEGORIES=...] node record_trace.js PAGE OUT.json      PAGE: delayed-image | plain
// The delayed-image page paints a heading at once; its large image arrives IMAGE_DELAY_MS
// later, so the Largest Contentful Paint lands just after that delay.
const http = require('http');
const fs = require('fs');
const puppeteer = require(process.env.PUPPETEER_CORE ||
                          '/work/main/tools/node/node_modules/puppeteer-core');

const IMAGE_DELAY_MS = 1500;
const [pageName, outPath] = process.argv.slice(2);

const pages = {
  'delayed-image': `<!doctype html><html><head><title>Delayed image</title>
<link rel="stylesheet" href="/style.css"></head><body>
<h1>Delayed image</h1><p>The picture below arrives late.</p>
<img id="hero" src="/hero.svg">
<p>Text below the image moves when it loads.</p>
<script>const until = performance.now() + 120; while (performance.now() < until) {}</script>
</body></html>`,
  'plain': `<!doctype html><html><head><title>Plain</title></head>
<body><h1>Hello</h1><p>A small page.</p></body></html>`,
};

// Chrome ignores low-detail images as LCP candidates, so the picture carries many shapes.
let seed = 7;
const random = (n) => (seed = (seed * 48271) % 2147483647) % n;
const hero = `<svg xmlns="http://www.w3.org/2000/svg" width="900" height="600">` +
  Array.from({length: 400}, () =>
    `<rect x="${random(900)}" y="${random(600)}" width="${random(200)}" height="${random(200)}" ` +
    `fill="#${random(0xffffff).toString(16).padStart(6, '0')}"/>`).join('') + '</svg>';

function serve(req, res) {
  const path = req.url.split('?')[0];
  if (path === '/style.css') {
    res.writeHead(200, {'Content-Type': 'text/css'});
    return res.end('body { font-family: sans-serif; }');
  }
  if (path === '/hero.svg') {
    return setTimeout(() => {
      res.writeHead(200, {'Content-Type': 'image/svg+xml'});
      res.end(hero);
    }, IMAGE_DELAY_MS);
  }
  const html = pages[path.slice(1)];
  if (!html) { res.writeHead(404); return res.end(); }
  res.writeHead(200, {'Content-Type': 'text/html'});
  res.end(html);
}

(async () => {
  const server = http.createServer(serve).listen(0, '127.0.0.1');
  await new Promise(r => server.once('listening', r));
  const url = `http://127.0.0.1:${server.address().port}/${pageName}`;

  const browser = await puppeteer.launch({
    executablePath: '/usr/lib/chromium/chromium',
    headless: true,
    args: ['--no-sandbox'],
  });
  const page = await browser.newPage();
  // Let the browser finish its own start-up work so that the trace shows mostly the page.
  await new Promise(r => setTimeout(r, 3000));
  const cdp = await page.createCDPSession();
  const events = [];
  cdp.on('Tracing.dataCollected', ({value}) => events.push(...value));
  const complete = new Promise(r => cdp.once('Tracing.tracingComplete', r));

  const start = {bufferUsageReportingInterval: 500};
  if (process.env.TRACE_CATEGORIES !== undefined) start.categories = process.env.TRACE_CATEGORIES;
  await cdp.send('Tracing.start', start);
  await page.goto(url, {waitUntil: 'load'});
  await new Promise(r => setTimeout(r, 1000));
  await cdp.send('Tracing.end');
  await complete;

  fs.writeFileSync(outPath, JSON.stringify(events));
  console.log(`${events.length} events from ${url} -> ${outPath}`);
  await browser.close();
  server.close();
})();
