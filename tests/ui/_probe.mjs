import { launchBrowser, startProgram } from './harness.mjs';
const program = await startProgram('/work/wt-pages/build/quillory');
const browser = await launchBrowser();
const page = await browser.newPage();
await page.goto(program.url);
await page.waitForSelector('#status.ok');
const r = await page.evaluate(async () => {
  const { call } = await import('/js/quillory.js');
  const rows = Array.from({length: 10000}, (_, i) => ({ name: 'Контрагент ' + i, inn: String(7700000000 + i) }));
  // seed faster through parallel
  let next = 0;
  await Promise.all(Array.from({ length: 8 }, async () => { while (next < rows.length) { const i = next++; await call('create_company', rows[i]); } }));
  const out = [];
  for (let k = 0; k < 5; k++) { const t0 = performance.now(); const l = await call('get_companies'); out.push([performance.now() - t0, l.length]); }
  const t1 = performance.now(); const resp = await fetch('/index_new.html'); await resp.text(); out.push(['page', performance.now() - t1]);
  return out;
});
console.log(JSON.stringify(r));
await page.reload(); await page.waitForSelector('#status.ok');
console.log(await page.evaluate(() => JSON.stringify(performance.getEntriesByType('resource').map(e => [e.name.split('/').pop(), Math.round(e.startTime), Math.round(e.duration)]))));
console.log(await page.evaluate(() => performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd));
await browser.close(); await program.stop();
