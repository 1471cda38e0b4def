// The same measurements as cdp_client_bench, through puppeteer-core, on the same Chromium.
//   node puppeteer_bench.js CHROME_BINARY ROUNDS LAUNCHES ARGS_JSON
// Prints one JSON object.
const path = require('path');
const puppeteer = require(path.resolve(__dirname, '../../tools/node/node_modules/puppeteer-core'));

const [chrome, roundsText, launchesText, argsJson] = process.argv.slice(2);
const rounds = Number(roundsText);
const launches = Number(launchesText);
const args = JSON.parse(argsJson);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const now = () => Number(process.hrtime.bigint()) / 1e3;  // microseconds

async function launch() {
  return puppeteer.launch({executablePath: chrome, headless: true, ignoreDefaultArgs: true, args, pipe: false});
}

(async () => {
  const launchTimes = [];
  for (let i = -1; i < launches; ++i) {  // the first, unmeasured, warms the disk caches
    const start = now();
    const browser = await launch();
    await browser.version();
    if (i >= 0) launchTimes.push(now() - start);
    await browser.close();
  }

  const browser = await launch();
  const page = await browser.newPage();
  const cdp = await page.createCDPSession();
  const latencies = [];
  for (let i = 0; i < 200; ++i) await cdp.send('Runtime.evaluate', {expression: '1+1'});
  for (let i = 0; i < rounds; ++i) {
    const start = now();
    await cdp.send('Runtime.evaluate', {expression: '1+1'});
    latencies.push(now() - start);
  }

  const total = rounds * 4;
  let sent = 0;
  const start = now();
  await Promise.all(Array.from({length: 64}, async () => {
    while (sent < total) {
      ++sent;
      await cdp.send('Runtime.evaluate', {expression: '1+1'});
    }
  }));
  const throughput = total / ((now() - start) / 1e6);

  await cdp.send('Runtime.evaluate', {expression: `
    document.body.innerHTML = Array.from({length: 10000}, (_, i) =>
      '<button>Item ' + i + '</button>').join('');`});
  const axTimes = [];
  for (let i = 0; i < 5; ++i) {
    const t = now();
    await cdp.send('Accessibility.getFullAXTree', {});
    axTimes.push(now() - t);
  }
  await browser.close();
  console.log(JSON.stringify({
    launch_ms: median(launchTimes) / 1e3,
    evaluate_p50_us: median(latencies),
    throughput_per_s: throughput,
    ax_round_trip_ms: median(axTimes) / 1e3,
  }));
})().catch((error) => { console.error(error); process.exit(1); });
