// puppeteer-core's bare "Accessibility.getFullAXTree" round trip (JSON parse included) on a page
// of an already running Chromium.
//   node puppeteer_ax.js BROWSER_WS_URL TARGET_ID ROUNDS
// Prints the round trips in milliseconds as one JSON array.
const path = require('path');
const puppeteer = require(path.resolve(__dirname, '../../tools/node/node_modules/puppeteer-core'));

const [endpoint, targetId, roundsText] = process.argv.slice(2);

(async () => {
  const browser = await puppeteer.connect({browserWSEndpoint: endpoint, defaultViewport: null});
  const target = browser.targets().find((t) => t._targetId === targetId);
  if (!target) throw new Error(`no target ${targetId}`);
  const cdp = await target.createCDPSession();
  const times = [];
  await cdp.send('Accessibility.getFullAXTree', {});  // warm-up, as ours has
  for (let i = 0; i < Number(roundsText); ++i) {
    const start = process.hrtime.bigint();
    await cdp.send('Accessibility.getFullAXTree', {});
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  await cdp.detach();
  browser.disconnect();
  console.log(JSON.stringify(times));
})().catch((error) => { console.error(error); process.exit(1); });
